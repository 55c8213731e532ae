/*
 * Hands out volume objects that work directly on the host's `capture` or `render` record, so a
 * test sees a change there at once and a planted error also reaches objects handed out earlier.
 * They hold only a reference, so the host must outlive them.
 */
#include "support/fake_endpoint_volume.h"

namespace parlavo::testing {

namespace {

class FakeEndpointVolume final : public platform::EndpointVolume {
public:
    explicit FakeEndpointVolume(FakeEndpoint& endpoint)
        : m_endpoint(endpoint)
    {
    }

    platform::OsResult<float> master_volume_scalar() override
    {
        if (m_endpoint.read_level_error)
            return platform::os_error(*m_endpoint.read_level_error);
        return m_endpoint.level;
    }

    platform::OsResult<void> set_master_volume_scalar(float level) override
    {
        if (m_endpoint.set_level_error)
            return platform::os_error(*m_endpoint.set_level_error);
        // Stored as given, without clamping. A refused call returns above and leaves both level
        // and history unchanged.
        m_endpoint.levels_set.push_back(level);
        m_endpoint.level = level;
        return {};
    }

    platform::OsResult<bool> mute() override
    {
        if (m_endpoint.read_mute_error)
            return platform::os_error(*m_endpoint.read_mute_error);
        return m_endpoint.muted;
    }

    platform::OsResult<void> set_mute(bool mute) override
    {
        if (m_endpoint.set_mute_error)
            return platform::os_error(*m_endpoint.set_mute_error);
        m_endpoint.mutes_set.push_back(mute);
        m_endpoint.muted = mute;
        return {};
    }

private:
    FakeEndpoint& m_endpoint;
};

}

tl::expected<std::unique_ptr<platform::EndpointVolume>, platform::EndpointLookupError> FakeEndpointVolumeHost::
    default_endpoint(platform::DataFlow flow)
{
    // Any flow other than Capture gets the render device.
    FakeEndpoint& endpoint = flow == platform::DataFlow::Capture ? capture : render;
    // Counted before the error check, so failed lookups count too.
    ++endpoint.lookups;
    if (endpoint.lookup_error)
        return tl::unexpected(*endpoint.lookup_error);
    return std::make_unique<FakeEndpointVolume>(endpoint);
}

}
