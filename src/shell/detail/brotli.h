#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Brotli streams of the embedded web files: compressed once by the build, decompressed when
// a web view asks for a file. Pure functions; any thread.
namespace parlavo::shell::detail {

// At the highest quality: the build pays once, and every start-up and request profits.
std::vector<std::uint8_t> brotli_compress(std::string_view bytes);

// None when the stream is corrupt or ends before its last block.
std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> stream);

}
