#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/capture_cells.h"
#include "pipeline/active_session.h"
#include "pipeline/orchestrator.h"

namespace parlavo::pipeline {

// What the start gathers step by step for the opening of the speech session.
struct PipelineOrchestrator::StartMaterial {
    std::chrono::steady_clock::time_point started;
    std::optional<std::string> target;
    std::optional<std::string> target_window_class;
    std::optional<std::string> selected_text;
    std::string credential;
    bool proxy_mode = false;
    OwnedTask level_task;
    std::shared_ptr<SessionCells> cells;
    std::optional<audio::ChunkReceiver> pcm;
    // Fixed once the speech session is about to open.
    std::optional<std::string> system_prompt;
    bool code_aware = false;
    float noise_floor = 0.0f;
    std::optional<transcription::SessionStopSender> stt_stop;
};

// A start that cannot go on: what its caller gets once the steps done so far are undone,
// and the notice "main" gets after the overlay is hidden.
struct PipelineOrchestrator::Notice {
    std::string event;
    nlohmann::json payload;
};

struct PipelineOrchestrator::StartFailure {
    Result<void> result;
    std::optional<Notice> notice;
};

}
