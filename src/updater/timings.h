#pragma once

#include <chrono>

// The fixed durations of the updater, with their shipped values. Tests pass shorter ones.
namespace parlavo::updater {

using namespace std::chrono_literals;

struct Timings {
    // Time limit of one manifest request, from resolving the host to the last byte.
    std::chrono::milliseconds manifest_timeout = 30s;
    // Time limit of the whole artifact download.
    std::chrono::milliseconds download_timeout = 30min;
};

}
