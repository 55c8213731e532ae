#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/os_result.h"

namespace parlavo::platform {

// Playback sources are mono 32-bit float at this rate; the output converts them to the
// device's own format.
inline constexpr std::uint32_t playback_sample_rate = 44100;

// A mono sample source pulled one sample at a time by the output, on the output's own
// thread, until it gives none.
class SampleSource {
public:
    virtual ~SampleSource();
    virtual std::optional<float> next() = 0;
};

// A playback queue on an open output: the sources appended play one after the other.
// One thread uses it; it is released before the output it came from.
class PlaybackSink {
public:
    virtual ~PlaybackSink();

    virtual void append(std::unique_ptr<SampleSource> source) = 0;
    // Blocks until everything appended has been played (or the output failed).
    virtual void wait_end() = 0;
};

// The default output device, opened for one piece of playback.
class OutputStream {
public:
    virtual ~OutputStream();
    virtual OsResult<std::unique_ptr<PlaybackSink>> playback_sink_new() = 0;
};

// The way to the system's sound output. Any thread may open outputs, several at once.
class AudioOutput {
public:
    virtual ~AudioOutput();
    virtual OsResult<std::unique_ptr<OutputStream>> open_default_output() = 0;
};

}
