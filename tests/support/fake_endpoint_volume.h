#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/endpoint_volume.h"

namespace parlavo::testing {

// One device as the fake audio service holds it; tests set its state and failures and
// read back what was done to it.
struct FakeEndpoint {
    float level = 1.0f;
    bool muted = false;

    std::optional<platform::EndpointLookupError> lookup_error = {};  // every lookup fails so
    std::optional<std::string> read_level_error = {};
    std::optional<std::string> set_level_error = {};
    std::optional<std::string> read_mute_error = {};
    std::optional<std::string> set_mute_error = {};

    std::vector<float> levels_set = {};
    std::vector<bool> mutes_set = {};
    int lookups = 0;
};

// Endpoint volume without an audio service, for one test thread.
class FakeEndpointVolumeHost final : public platform::EndpointVolumeHost {
public:
    FakeEndpoint capture;
    FakeEndpoint render;

    tl::expected<std::unique_ptr<platform::EndpointVolume>, platform::EndpointLookupError> default_endpoint(
        platform::DataFlow flow) override;
};

}
