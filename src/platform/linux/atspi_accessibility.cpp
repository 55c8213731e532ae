#include "platform/linux/atspi_accessibility.h"

#include <system_error>
#include <utility>
#include <vector>

#include "devlog/log.h"
#include "platform/linux/helper_process.h"
#include "runtime/thread_check.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view atspi_accessibility_log_target = "parlavo_lib::platform::linux::atspi";
constexpr std::string_view helper_file_name = "parlavo-accessibility";

}

AtspiAccessibility::AtspiAccessibility(Timings timings, std::filesystem::path helper)
    : m_timings(timings)
    , m_helper_path(helper.empty() ? helper_beside_executable(helper_file_name) : std::move(helper))
{
}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::walk_only_for_testing()
{
    std::lock_guard lock(m_mutex);
    m_walk_only = true;
    m_helper.reset();
}

OsResult<void> AtspiAccessibility::start_helper()
{
    if (m_helper_path.empty())
        return os_error("cannot find this program's executable, beside which the accessibility helper lies");
    std::vector<std::string> argv{m_helper_path.string(), "--call-limit-ms",
                                  std::to_string(m_timings.call_limit.count()), "--search-limit-ms",
                                  std::to_string(m_timings.search_limit.count())};
    if (m_walk_only)
        argv.emplace_back("--walk-only");
    auto started = HelperProcess::start(std::move(argv), m_timings.exit_limit);
    if (!started.has_value())
        return os_error(std::move(started.error()));
    m_helper = std::move(*started);
    return {};
}

template <typename Read>
auto AtspiAccessibility::ask(AccessibilityRequest const& request, Read read) -> decltype(read(std::string_view()))
{
    // The helper may take up to its answer limit; the runtime never waits that long.
    PARLAVO_ASSERT_OFF_RUNTIME();
    std::lock_guard lock(m_mutex);
    if (!m_helper) {
        auto const started = start_helper();
        if (!started.has_value()) {
            PLOG_WARN(atspi_accessibility_log_target, "Accessibility is unavailable: {}", started.error());
            return os_error(started.error());
        }
    }
    using Answer = decltype(read(std::string_view()));
    auto const answer = m_helper->exchange(request_line(request), HelperProcess::Clock::now() + m_timings.answer_limit);
    Answer result = answer.has_value() ? read(*answer) : Answer(os_error(answer.error()));
    if (!result.has_value()) {
        PLOG_WARN(atspi_accessibility_log_target, "The accessibility helper is replaced after a failed call: {}",
                  result.error());
        m_helper->kill();
        m_helper.reset();
    }
    return result;
}

std::optional<FocusedText> AtspiAccessibility::focused_text_with_caret()
{
    return ask({.call = AccessibilityCall::FocusedTextWithCaret}, read_focused_text_answer).value_or(std::nullopt);
}

std::optional<std::string> AtspiAccessibility::focused_element_text()
{
    return ask({.call = AccessibilityCall::FocusedElementText}, read_text_answer).value_or(std::nullopt);
}

std::optional<std::string> AtspiAccessibility::selected_text()
{
    return ask({.call = AccessibilityCall::SelectedText}, read_text_answer).value_or(std::nullopt);
}

AccessibilityInsertion AtspiAccessibility::insert_at_caret(std::string const& text, std::int64_t owner_pid)
{
    auto inserted = ask({AccessibilityCall::InsertAtCaret, text, owner_pid}, read_insertion_answer);
    if (!inserted.has_value())
        return AccessibilityFailed{std::move(inserted.error())};
    return std::move(*inserted);
}

}
