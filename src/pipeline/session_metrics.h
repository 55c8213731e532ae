#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace parlavo::pipeline {

// The figures of one completed dictation, sent to the main window as "session-metrics".
struct SessionMetrics {
    std::uint32_t total_segments = 0;
    std::uint32_t corrected_segments = 0;
    // Correction was asked for and did not change the text (or failed).
    std::uint32_t fallback_segments = 0;
    float avg_rms = 0.0f;
    float noise_floor_at_start = 0.0f;
    std::uint64_t duration_ms = 0;
    std::uint32_t word_count = 0;

    nlohmann::json to_json_value() const;
    bool operator==(SessionMetrics const&) const = default;
};

// The mean of the levels; 0 for none.
float mean_level(std::vector<float> const& levels);

}
