#include "desktop_pipeline.h"

#include <cstdlib>
#include <thread>

#include "platform/linux/atspi_accessibility.h"
#include "runtime/sleep.h"
#include "support/accessibility_helper.h"

namespace parlavo::pipeline::test {

namespace {

using Clock = std::chrono::steady_clock;

// Longer than the shipped limits: the desktop tests run beside others on a busy machine,
// where the target may take more than half a second to answer.
platform::linux::AtspiTimings const atspi_timings =
    testing::test_atspi_timings({.call_limit = std::chrono::seconds(3), .search_limit = std::chrono::seconds(6)});

// The time from the end of the speech until its silence has reached the capture and filled
// the few quiet polls of the audio tail: the sound server's source and the capture's buffers
// take some tens of milliseconds, and a loaded machine more.
constexpr auto silence_reaches_capture = std::chrono::milliseconds(300);

AppError failure(std::string message) { return core::OtherError{"desktop dictation: " + std::move(message), {}}; }

// Accessibility that reads the focused field but cannot edit it, as for an application
// whose text fields do not offer editing: the injector pastes instead.
class ReadOnlyAccessibility final : public platform::Accessibility {
public:
    explicit ReadOnlyAccessibility(std::shared_ptr<platform::Accessibility> reader)
        : m_reader(std::move(reader))
    {
    }

    std::optional<platform::FocusedText> focused_text_with_caret() override
    {
        return m_reader->focused_text_with_caret();
    }
    std::optional<std::string> focused_element_text() override { return m_reader->focused_element_text(); }
    std::optional<std::string> selected_text() override { return m_reader->selected_text(); }
    platform::AccessibilityInsertion insert_at_caret(std::string const&, std::int64_t) override
    {
        return platform::AccessibilityUnsupported{};
    }

private:
    std::shared_ptr<platform::Accessibility> m_reader;
};

}

std::optional<std::string> DesktopPipeline::missing_environment()
{
    for (char const* variable : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"}) {
        if (std::getenv(variable) == nullptr)
            return std::string(variable) + " is not set: run inside scripts/test-env";
    }
    return std::nullopt;
}

Result<std::unique_ptr<DesktopPipeline>> DesktopPipeline::create(Insertion insertion, Timings timings,
                                                                 transcription::Timings speech_timings)
{
    std::unique_ptr<DesktopPipeline> desktop(new DesktopPipeline());
    auto clipboard = platform::linux::X11Clipboard::create();
    if (!clipboard.has_value())
        return make_error(failure("no clipboard: " + clipboard.error()));
    desktop->m_clipboard = std::move(*clipboard);
    auto voice = testing::VoiceMicrophone::plug_in();
    if (!voice.has_value())
        return make_error(failure("no speaking microphone: " + voice.error()));
    desktop->m_voice = std::move(*voice);
    auto accessibility =
        std::make_shared<platform::linux::AtspiAccessibility>(atspi_timings, testing::accessibility_helper_path);
    if (insertion == Insertion::Accessibility)
        desktop->m_accessibility = std::move(accessibility);
    else
        desktop->m_accessibility = std::make_shared<ReadOnlyAccessibility>(std::move(accessibility));

    desktop->harness = std::make_unique<PipelineHarness>(HarnessPlatform{
        .geometry = desktop->m_geometry,
        .foreground = desktop->m_foreground,
        .keyboard = desktop->m_keyboard,
        .clipboard = *desktop->m_clipboard,
        .accessibility = desktop->m_accessibility,
        .microphone = std::make_shared<platform::linux::PulseAudioHost>(),
        .volume = desktop->m_volume,
    });
    desktop->harness->timings = timings;
    desktop->harness->speech_timings = speech_timings;
    desktop->harness->speech_url = desktop->speech.url();
    desktop->harness->api_base = desktop->api.base_url();
    return desktop;
}

DesktopPipeline::~DesktopPipeline() = default;

Result<void> DesktopPipeline::open_target(testing::TextTargetProcess::Options const& options)
{
    ASSIGN_OR_RETURN(m_target, testing::TextTargetProcess::start(options));
    // The target joins the accessibility registry a moment after its window shows.
    auto const pid = m_target->pid();
    auto const deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        auto const front = m_foreground.active_window();
        bool const in_front = front && m_foreground.process_id(*front) == pid;
        if (in_front && m_accessibility->focused_element_text().has_value())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return make_error(failure("the text target is not in front with a readable field"));
}

Result<void> DesktopPipeline::wait_for_entry(std::string const& text, std::chrono::milliseconds limit)
{
    auto const deadline = Clock::now() + limit;
    std::string entry;
    while (Clock::now() < deadline) {
        ASSIGN_OR_RETURN(auto const contents, m_target->contents());
        if (contents.entry == text)
            return {};
        entry = contents.entry;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return make_error(failure("the entry holds \"" + entry + "\", not \"" + text + "\""));
}

asio::awaitable<void> DesktopPipeline::speak(std::chrono::milliseconds length)
{
    m_voice->speak(length);
    co_await runtime::sleep(length + silence_reaches_capture);
}

settings::AppSettings DesktopPipeline::corrected_settings() const
{
    auto settings = harness->signed_in();
    settings.llm_enabled = true;
    return settings;
}

}
