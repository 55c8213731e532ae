#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "platform/os_result.h"

namespace parlavo::platform {

enum class DataFlow { Capture, Render };

// The steps of finding the volume control of a default endpoint, so that callers can say
// which one failed.
enum class EndpointLookupStep {
    Enumerator,       // reaching the system's audio service
    DefaultEndpoint,  // finding its default input or output device
    VolumeControl,    // getting that device's volume control
};

struct EndpointLookupError {
    EndpointLookupStep step;
    std::string text;  // the system's text
};

// The master volume and mute switch of one device. A handle is made for one short
// piece of work and dropped; it may hold a connection to the audio service meanwhile.
// Levels are scalars from 0.0 to 1.0 (a device amplified beyond its nominal level may
// read above 1.0).
class EndpointVolume {
public:
    virtual ~EndpointVolume();

    virtual OsResult<float> master_volume_scalar() = 0;
    virtual OsResult<void> set_master_volume_scalar(float level) = 0;
    virtual OsResult<bool> mute() = 0;
    virtual OsResult<void> set_mute(bool mute) = 0;
};

// Finds the volume control of the current default input or output device. Called from
// any thread; every call looks the device up afresh, so a changed default is followed.
class EndpointVolumeHost {
public:
    virtual ~EndpointVolumeHost();

    virtual tl::expected<std::unique_ptr<EndpointVolume>, EndpointLookupError> default_endpoint(DataFlow flow) = 0;
};

}
