#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a path a web view asks for maps onto the keys of the embedded asset table. Pure
// functions; any thread.
namespace parlavo::shell::detail {

// "%XY" sequences become their bytes ("%2E" is "."); a "%" without two hex digits after it
// stays as it is. Bytes that do not form UTF-8 then become U+FFFD, so the result is always
// valid UTF-8.
std::string percent_decode_lossy(std::string_view text);

// The table keys to try for `request_path`, first hit wins: the path itself, with ".html",
// with "/index.html", and finally "/index.html", so the root and every unknown path fall
// back to the main page.
std::vector<std::string> asset_path_candidates(std::string_view request_path);

}
