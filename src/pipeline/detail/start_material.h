#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_cells.h"
#include "pipeline/active_session.h"
#include "pipeline/orchestrator.h"

namespace parlavo::pipeline {

// What the first half of a start hands the second, which opens the speech session.
struct PipelineOrchestrator::StartMaterial {
    std::chrono::steady_clock::time_point started;
    std::optional<std::string> target;
    std::optional<std::string> target_window_class;
    std::optional<std::string> selected_text;
    std::string credential;
    bool proxy_mode = false;
    OwnedTask level_task;
    std::shared_ptr<SessionCells> cells;
    audio::ChunkReceiver pcm;
};

}
