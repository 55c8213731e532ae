/*
 * Reduces a set of measurements to four order statistics by sorting its own copy and picking from
 * it, and prints the heading that goes above a benchmark's figures.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <fmt/format.h>

namespace parlavo::bench {

namespace {

// Needs a non-empty list in ascending order. For five values a share of 0.5 gives ceil(2.5) = 3,
// the third value; 0.9 gives ceil(4.5) = 5, the last.
double at_share(std::vector<double> const& sorted, double share)
{
    auto const rank = static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(sorted.size()))));
    return sorted[rank - 1];
}

}

Spread spread_of(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::ranges::sort(values);
    return {values.front(), at_share(values, 0.5), at_share(values, 0.9), values.back()};
}

void print_heading(int argc, char** argv)
{
    std::string command;
    for (int i = 0; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (!command.empty())
            command += ' ';
        // A path of the build is shown from the build folder, as the README's commands run it.
        auto const build = argument.find("/build/");
        command += i == 0 && build != std::string_view::npos ? argument.substr(build + 1) : argument;
    }
    std::ifstream loadavg("/proc/loadavg");
    // These stay zero when the file cannot be opened.
    double one = 0, five = 0, fifteen = 0;
    loadavg >> one >> five >> fifteen;
    fmt::print("command: scripts/test-env {}\n", command);
    fmt::print("load average at the start: {:.2f} {:.2f} {:.2f} (1, 5, 15 min)\n\n", one, five, fifteen);
    std::fflush(stdout);
}

}
