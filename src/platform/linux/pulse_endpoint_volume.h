#pragma once

#include <chrono>
#include <memory>

#include "platform/endpoint_volume.h"
#include "platform/linux/pulse_connection.h"

namespace parlavo::platform::linux {

// Endpoint volume over the sound server: the default sink and source as the server names
// them, their volume read and set as the loudest channel against the nominal level (so a
// channel balance is kept), their mute switch. Each lookup opens its own connection,
// which the returned handle keeps until it is dropped. Any thread but a libpulse loop
// thread may call it.
//
// At level 0 every channel reads 0, so the server no longer knows a device's channel
// balance. The host remembers the balance of each device it turned down to 0 and gives it
// back when its handles raise that device again: keep one host for the whole process.
class PulseEndpointVolumeHost final : public EndpointVolumeHost {
public:
    explicit PulseEndpointVolumeHost(std::chrono::milliseconds connect_limit = PulseConnection::default_connect_limit);

    tl::expected<std::unique_ptr<EndpointVolume>, EndpointLookupError> default_endpoint(DataFlow flow) override;

    struct ZeroedBalances;

private:
    std::chrono::milliseconds m_connect_limit;
    std::shared_ptr<ZeroedBalances> m_zeroed;
};

}
