/*
 * Runs the microphone's thread: it opens the default input device, starts a stream whose callbacks
 * feed one shared InputCallback, and then keeps that stream until it is told to stop or the stream
 * is lost. Each way out of the start-up answers the promise once, with the first failure or with
 * success. Whatever happens later is visible to others only through the shared cells and the log.
 */
#include "audio/capture_thread.h"

#include <chrono>
#include <thread>

#include "audio/input_callback.h"
#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view capture_thread_log_target = "parlavo_lib::audio::warm_capture";

// How soon the thread notices that it should release the microphone.
constexpr auto running_poll = std::chrono::milliseconds(100);

Result<void> audio_error(std::string text) { return make_error(AppError::audio(std::move(text))); }

// The returned callback holds its own reference to the InputCallback, which therefore lives as
// long as the stream can call it. Any format other than I16 is taken for F32, so the caller must
// reject unsupported formats first.
platform::DataCallback data_callback_for(platform::SampleFormat format, std::shared_ptr<InputCallback> callback)
{
    if (format == platform::SampleFormat::I16)
        return platform::I16DataCallback(
            [callback](std::span<std::int16_t const> samples) { callback->on_i16(samples); });
    return platform::F32DataCallback([callback](std::span<float const> samples) { callback->on_f32(samples); });
}

}

void capture_thread_main(CaptureThreadInputs inputs, std::promise<Result<void>> result)
{
    platform::AudioHost& host = *inputs.host;
    CaptureCells& cells = *inputs.cells;

    auto device = host.default_input_device();
    if (!device) {
        result.set_value(audio_error("No input device found"));
        return;
    }
    // The device is asked for its name only when the line will really be logged; a failed lookup
    // logs an empty name and does not stop the start.
    if (devlog::enabled(devlog::Level::Info, capture_thread_log_target)) {
        auto name = host.device_name(*device);
        PLOG_INFO(capture_thread_log_target, "WarmAudioCapture: using input device: {}", name.has_value() ? *name : "");
    }

    auto config = host.default_input_config(*device);
    if (!config.has_value()) {
        result.set_value(audio_error(fmt::format("No suitable input config: {}", config.error())));
        return;
    }
    // Buffers could not be mixed down without channels.
    if (config->channels == 0) {
        result.set_value(audio_error("No suitable input config: the device reports no channels"));
        return;
    }
    PLOG_INFO(capture_thread_log_target, "WarmAudioCapture: audio config: {}Hz, {} channels, {}", config->sample_rate,
              config->channels, platform::sample_format_name(config->sample_format));
    // Stored before the stream is built, so the rate is in place before the first buffer can
    // arrive.
    cells.source_rate.store(config->sample_rate);

    if (config->sample_format != platform::SampleFormat::I16 && config->sample_format != platform::SampleFormat::F32) {
        result.set_value(audio_error(
            fmt::format("Unsupported sample format: {}", platform::sample_format_name(config->sample_format))));
        return;
    }

    // Stays null unless the device runs at exactly the denoiser's rate, since nothing here
    // resamples.
    std::unique_ptr<NoiseReducer> denoiser;
    if (config->sample_rate == denoise_sample_rate) {
        PLOG_INFO(capture_thread_log_target, "RNNoise denoiser enabled (48kHz source)");
        denoiser = inputs.make_denoiser();
    } else {
        PLOG_INFO(capture_thread_log_target, "RNNoise denoiser skipped (source_rate={}Hz, requires 48kHz)",
                  config->sample_rate);
    }
    auto callback =
        std::make_shared<InputCallback>(inputs.cells, config->channels, config->sample_rate, std::move(denoiser));
    PLOG_INFO(capture_thread_log_target, "Audio will be sent at native {}Hz (no resampling)", config->sample_rate);

    platform::StreamConfig const stream_config{config->channels, config->sample_rate};
    // The data and the error callback share the same InputCallback, so a failure is reported to
    // the object that handles the samples.
    auto stream = host.build_input_stream(*device, stream_config, data_callback_for(config->sample_format, callback),
                                          [callback](std::string_view text, platform::StreamFailure failure) {
                                              callback->on_stream_error(text, failure);
                                          });
    if (!stream.has_value()) {
        result.set_value(audio_error(fmt::format("Failed to build stream: {}", stream.error())));
        return;
    }
    auto played = host.play_stream(**stream);
    if (!played.has_value()) {
        result.set_value(audio_error(fmt::format("Failed to start stream: {}", played.error())));
        return;
    }
    // Success is reported only now that the stream plays; whoever waits on the future would
    // otherwise take a stream that was merely built for a working one.
    result.set_value({});

    // The local `stream` is what keeps the microphone open. The flags are looked at once per poll,
    // so a stop can take about 100 ms to be noticed.
    while (cells.running.load() && !cells.stream_lost.load())
        std::this_thread::sleep_for(running_poll);

    // The stream goes before the cells are cleared, as a callback still at work could put an old
    // level or chunk back. After an ordinary stop the cells are left as they are.
    stream->reset();
    if (cells.stream_lost.load()) {
        // What the lost stream measured and kept is stale: the meter must not show its
        // last level, nor the next dictation start with its old audio.
        cells.rms.store(0.0f);
        cells.peak.store(0.0f);
        // If the lock yields no value, the clearing is skipped and the thread still ends normally.
        if (auto ring = cells.pre_roll.lock(); ring.has_value())
            (*ring)->clear();
        PLOG_WARN(capture_thread_log_target,
                  "WarmAudioCapture: input stream lost; the next dictation opens the microphone again");
    }
    PLOG_INFO(capture_thread_log_target, "WarmAudioCapture: thread exiting");
}

}
