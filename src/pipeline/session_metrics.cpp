/*
 * Builds the JSON object that carries a dictation's figures, keyed by field name, and averages
 * input levels.
 */
#include "pipeline/session_metrics.h"

namespace parlavo::pipeline {

nlohmann::json SessionMetrics::to_json_value() const
{
    return {
        {"total_segments", total_segments},
        {"corrected_segments", corrected_segments},
        {"fallback_segments", fallback_segments},
        {"avg_rms", avg_rms},
        {"noise_floor_at_start", noise_floor_at_start},
        {"duration_ms", duration_ms},
        {"word_count", word_count},
    };
}

float mean_level(std::vector<float> const& levels)
{
    // Without this an empty list would divide 0 by 0 and give NaN.
    if (levels.empty())
        return 0.0f;
    float sum = 0.0f;
    for (auto const level : levels)
        sum += level;
    return sum / static_cast<float>(levels.size());
}

}
