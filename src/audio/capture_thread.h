#pragma once

#include <functional>
#include <future>
#include <memory>

#include "audio/capture_cells.h"
#include "audio/noise_reduce.h"
#include "core/result.h"
#include "platform/audio_input.h"

namespace parlavo::audio {

using DenoiserFactory = std::function<std::unique_ptr<NoiseReducer>()>;

// What the capture thread works with: its own references, never the capture object.
struct CaptureThreadInputs {
    std::shared_ptr<platform::AudioHost> host;
    std::shared_ptr<CaptureCells> cells;
    DenoiserFactory make_denoiser;
};

// The body of the capture thread: opens the default input device with its default
// configuration, reports exactly one outcome through `result` (success once the stream
// plays), then holds the stream until `running` turns false or the stream is lost. The
// stream is released on every way out.
void capture_thread_main(CaptureThreadInputs inputs, std::promise<Result<void>> result);

}
