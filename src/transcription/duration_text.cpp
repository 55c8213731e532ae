/*
 * Renders durations for log text with integer arithmetic only, so no digit is lost to rounding.
 */
#include "transcription/duration_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace parlavo::transcription {
namespace {

struct Unit {
    std::int64_t nanoseconds;
    int fraction_digits;
    char const* name;
};

constexpr Unit units[] = {
    {1'000'000'000, 9, "s"},
    {1'000'000, 6, "ms"},
    {1'000, 3, "µs"},
};

}

std::string duration_text(std::chrono::nanoseconds duration)
{
    // A negative duration counts as zero and prints as "0ns".
    auto const ns = duration.count() < 0 ? 0 : duration.count();
    for (auto const& unit : units) {
        if (ns < unit.nanoseconds)
            continue;
        auto text = fmt::format("{}", ns / unit.nanoseconds);
        if (auto const rest = ns % unit.nanoseconds; rest != 0) {
            // The remainder is padded to the unit's full width: 60'001'000'000 ns leaves
            // 1'000'000, padded to 001000000 and trimmed to 001, giving "60.001s".
            auto fraction = fmt::format("{:0{}}", rest, unit.fraction_digits);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            text += "." + fraction;
        }
        return text + unit.name;
    }
    return fmt::format("{}ns", ns);
}

}
