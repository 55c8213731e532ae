/*
 * Simulates an audio input host whose devices, failures and callback deliveries are all driven by
 * the test. Code under test picks a device, builds a stream and plays it; playing copies the
 * stream's callbacks into a shared State, and the push methods call them from there. Destroying
 * the playing stream clears them again. One mutex in State guards every step, and both the host
 * and its streams own State, so a stream may outlive the host.
 */
#include "support/fake_audio_host.h"

#include <stdexcept>

namespace parlavo::testing {

using platform::os_error;
using platform::OsResult;

// Shared by the host and each stream it builds. The members are read and written only with `mutex`
// held.
struct FakeAudioHost::State {
    mutable std::mutex mutex;
    std::vector<Device> devices;
    std::optional<std::string> default_id;
    std::optional<std::string> input_devices_failure;
    std::optional<std::string> build_failure;
    std::optional<std::string> play_failure;
    bool throw_on_default_device = false;
    // The one stream that may deliver: built and played, not yet dropped.
    platform::InputStream const* playing = nullptr;
    // Copies of the playing stream's callbacks, reset when that stream is destroyed.
    platform::DataCallback data_callback;
    platform::ErrorCallback error_callback;
    int streams_built = 0;
    std::optional<platform::StreamConfig> last_config;
};

namespace {

// Carries the callbacks from build_input_stream to play_stream; until it is played it receives
// nothing.
class FakeInputStream final : public platform::InputStream {
public:
    explicit FakeInputStream(std::shared_ptr<FakeAudioHost::State> state)
        : m_state(std::move(state))
    {
    }

    ~FakeInputStream() override
    {
        // Waits for a push in progress to finish, so no callback runs once the destructor has
        // returned. For the same reason a callback must not destroy its own stream or call back
        // into the host: its thread already holds this mutex.
        std::lock_guard lock(m_state->mutex);
        // A stream that was never played, or that another one has replaced, must not silence the
        // stream playing now.
        if (m_state->playing == this) {
            m_state->playing = nullptr;
            m_state->data_callback = {};
            m_state->error_callback = {};
        }
    }

    platform::DataCallback data_callback;
    platform::ErrorCallback error_callback;

private:
    std::shared_ptr<FakeAudioHost::State> m_state;
};

}

std::shared_ptr<FakeAudioHost> FakeAudioHost::with_microphone(platform::InputConfig config)
{
    auto host = std::make_shared<FakeAudioHost>();
    // The range has the same lower and upper rate: a config at 48000 supports 48000 to 48000 and
    // nothing else.
    host->add_device(Device{
        .id = "mic",
        .name = "Fake Microphone",
        .default_config = config,
        .configs = std::vector<platform::InputConfigRange>{{config.channels, config.sample_rate, config.sample_rate,
                                                            config.sample_format}},
    });
    host->set_default_device("mic");
    return host;
}

FakeAudioHost::FakeAudioHost()
    : m_state(std::make_shared<State>())
{
}

FakeAudioHost::~FakeAudioHost() = default;

void FakeAudioHost::add_device(Device device)
{
    std::lock_guard lock(m_state->mutex);
    // Ids are not checked for duplicates; lookups return the first device added with a given id.
    m_state->devices.push_back(std::move(device));
}

void FakeAudioHost::set_default_device(std::optional<std::string> id)
{
    std::lock_guard lock(m_state->mutex);
    // The id need not belong to an added device. An unknown one is still handed out as the
    // default, and the queries on it then fail with "No such entity".
    m_state->default_id = std::move(id);
}

void FakeAudioHost::set_input_devices_failure(std::optional<std::string> text)
{
    std::lock_guard lock(m_state->mutex);
    // Stays in force for each later call until cleared with nullopt, as do the build and play
    // failures.
    m_state->input_devices_failure = std::move(text);
}

void FakeAudioHost::set_build_failure(std::optional<std::string> text)
{
    std::lock_guard lock(m_state->mutex);
    m_state->build_failure = std::move(text);
}

void FakeAudioHost::set_play_failure(std::optional<std::string> text)
{
    std::lock_guard lock(m_state->mutex);
    m_state->play_failure = std::move(text);
}

void FakeAudioHost::set_throw_on_default_device(bool enabled)
{
    std::lock_guard lock(m_state->mutex);
    m_state->throw_on_default_device = enabled;
}

bool FakeAudioHost::push_i16(std::span<std::int16_t const> samples)
{
    std::lock_guard lock(m_state->mutex);
    // Null when the stream was built with a callback for another sample format, so pushing i16
    // samples to a float stream returns false.
    auto const* callback = std::get_if<platform::I16DataCallback>(&m_state->data_callback);
    // `playing` has to be tested as well: a reset variant holds its first alternative, so get_if
    // alone can succeed with no stream playing.
    if (!m_state->playing || !callback)
        return false;
    (*callback)(samples);
    return true;
}

bool FakeAudioHost::push_f32(std::span<float const> samples)
{
    std::lock_guard lock(m_state->mutex);
    auto const* callback = std::get_if<platform::F32DataCallback>(&m_state->data_callback);
    if (!m_state->playing || !callback)
        return false;
    (*callback)(samples);
    return true;
}

bool FakeAudioHost::push_error(std::string const& text, platform::StreamFailure failure)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->playing || !m_state->error_callback)
        return false;
    // Runs under the lock like the data callbacks, so the same ban on calling the host applies.
    m_state->error_callback(text, failure);
    return true;
}

bool FakeAudioHost::stream_playing() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->playing != nullptr;
}

int FakeAudioHost::streams_built() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->streams_built;
}

std::optional<platform::StreamConfig> FakeAudioHost::last_stream_config() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->last_config;
}

// The caller must hold the mutex and finish with the pointer before releasing it, since add_device
// may reallocate the vector.
FakeAudioHost::Device const* FakeAudioHost::find(std::string const& id) const
{
    for (auto const& device : m_state->devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

std::optional<platform::InputDevice> FakeAudioHost::default_input_device()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->throw_on_default_device) {
        // Cleared before the throw so that exactly one call fails and a retry succeeds. Unwinding
        // releases the lock.
        m_state->throw_on_default_device = false;
        throw std::runtime_error("fake host crashed");
    }
    if (!m_state->default_id)
        return std::nullopt;
    return platform::InputDevice{*m_state->default_id};
}

OsResult<std::string> FakeAudioHost::device_name(platform::InputDevice const& device)
{
    std::lock_guard lock(m_state->mutex);
    auto const* found = find(device.id);
    if (!found)
        return os_error("No such entity");
    return found->name;
}

OsResult<platform::InputConfig> FakeAudioHost::default_input_config(platform::InputDevice const& device)
{
    std::lock_guard lock(m_state->mutex);
    auto const* found = find(device.id);
    if (!found)
        return os_error("No such entity");
    // Passes on the stored result as it is, so a device described with a failure reports that
    // failure here.
    return found->default_config;
}

OsResult<std::vector<platform::InputDevice>> FakeAudioHost::input_devices()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->input_devices_failure)
        return os_error(*m_state->input_devices_failure);
    std::vector<platform::InputDevice> devices;
    // Devices appear in the order they were added, including those whose name or config queries
    // fail.
    for (auto const& device : m_state->devices)
        devices.push_back(platform::InputDevice{device.id});
    return devices;
}

OsResult<std::vector<platform::InputConfigRange>> FakeAudioHost::supported_input_configs(
    platform::InputDevice const& device)
{
    std::lock_guard lock(m_state->mutex);
    auto const* found = find(device.id);
    if (!found)
        return os_error("No such entity");
    return found->configs;
}

OsResult<std::unique_ptr<platform::InputStream>> FakeAudioHost::build_input_stream(
    platform::InputDevice const&, platform::StreamConfig const& config, platform::DataCallback data_callback,
    platform::ErrorCallback error_callback)
{
    std::lock_guard lock(m_state->mutex);
    // Checked before the counter and last_config change, so streams_built() counts successful
    // builds only. The device argument is ignored: an unknown id does not make the build fail.
    if (m_state->build_failure)
        return os_error(*m_state->build_failure);
    ++m_state->streams_built;
    m_state->last_config = config;
    auto stream = std::make_unique<FakeInputStream>(m_state);
    stream->data_callback = std::move(data_callback);
    stream->error_callback = std::move(error_callback);
    return std::unique_ptr<platform::InputStream>(std::move(stream));
}

OsResult<void> FakeAudioHost::play_stream(platform::InputStream& stream)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->play_failure)
        return os_error(*m_state->play_failure);
    // The unchecked cast relies on the stream having come from build_input_stream of this class.
    auto& fake = static_cast<FakeInputStream&>(stream);
    // Playing a second stream takes over from the first, which then gets no more buffers even
    // though it still exists.
    m_state->playing = &fake;
    // Copied rather than moved, so the stream keeps its callbacks and can be played again.
    m_state->data_callback = fake.data_callback;
    m_state->error_callback = fake.error_callback;
    return {};
}

}
