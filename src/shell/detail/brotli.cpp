#include "shell/detail/brotli.h"

#include <array>
#include <memory>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace parlavo::shell::detail {

std::vector<std::uint8_t> brotli_compress(std::string_view bytes)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
    std::size_t size = out.size();
    // The bound of BrotliEncoderMaxCompressedSize always suffices, so this cannot fail for
    // lack of room; an input too large for it gives a bound of 0 instead.
    bool const compressed =
        !out.empty()
        && BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                                 reinterpret_cast<std::uint8_t const*>(bytes.data()), &size, out.data())
               == BROTLI_TRUE;
    if (!compressed)
        return {};
    out.resize(size);
    return out;
}

std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> stream)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::string out;
    std::array<std::uint8_t, 16 * 1024> chunk{};
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        auto const result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<char const*>(chunk.data()), chunk.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // Bytes after the end of the stream mean the entry is not what the build wrote; a
        // stream that wants more input is cut short.
        if (result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0)
            return out;
        return std::nullopt;
    }
}

}
