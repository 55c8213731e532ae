#pragma once

#include <string_view>
#include <vector>

namespace parlavo::text {

// The lines of `text` without their line ends ("\n" or "\r\n"); a line end at the very end
// starts no further line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}
