/*
 * Out-of-line destructors give the playback interfaces' vtables a single home.
 */
#include "platform/audio_output.h"

namespace parlavo::platform {

SampleSource::~SampleSource() = default;

PlaybackSink::~PlaybackSink() = default;

OutputStream::~OutputStream() = default;

AudioOutput::~AudioOutput() = default;

}
