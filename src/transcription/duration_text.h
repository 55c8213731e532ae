#pragma once

#include <chrono>
#include <string>

namespace parlavo::transcription {

// A duration as the warm connection's log lines show it: in the largest of s, ms, µs and ns
// in which it is at least 1, with the fraction's trailing zeros dropped ("60s", "12.5s",
// "60.001s", "250ms", "0ns").
std::string duration_text(std::chrono::nanoseconds duration);

}
