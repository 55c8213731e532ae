#pragma once

#include <cstdint>
#include <string_view>

namespace parlavo::pipeline {

// Where the one dictation pipeline stands. Its name is what the overlay page receives and
// what the web interface's state query answers.
enum class PipelineState : std::uint8_t { Idle = 0, Recording = 1, Processing = 2 };

constexpr std::string_view state_name(PipelineState state)
{
    switch (state) {
    case PipelineState::Idle:
        return "Idle";
    case PipelineState::Recording:
        return "Recording";
    case PipelineState::Processing:
        return "Processing";
    }
    return "Idle";
}

}
