#pragma once

#include <chrono>

#include "platform/audio_output.h"
#include "platform/linux/pulse_connection.h"

namespace parlavo::platform::linux {

// Sound output over the sound server: each opened output is a connection of its own and
// each playback sink a stream on the server's default sink, so sounds played at the same
// time are mixed by the server. Sources are pulled on the connection's loop thread as
// the server asks for data.
class PulseAudioOutput final : public AudioOutput {
public:
    struct Limits {
        std::chrono::milliseconds connect{PulseConnection::default_connect_limit};
        // How long a stream may take to become ready, and to play out what was queued.
        std::chrono::milliseconds stream_ready{2000};
        std::chrono::milliseconds play_out{5000};
    };

    PulseAudioOutput() = default;
    explicit PulseAudioOutput(Limits limits);

    OsResult<std::unique_ptr<OutputStream>> open_default_output() override;

private:
    Limits m_limits;
};

}
