#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/accessibility_protocol.h"
#include "platform/os_result.h"

// The focused text field of the desktop, read and edited over AT-SPI by the accessibility
// helper program (parlavo-accessibility), which this object runs as its child process and
// asks one call at a time (accessibility_protocol.h). Held by the application for the life
// of the process; tests make their own.
//
// This process never loads libatspi itself. In a process that runs GTK, libatspi shares one
// bus connection with GTK's accessibility bridge and would run the bridge's handlers on the
// calling worker thread; and libatspi ends the whole process on some failures. In the helper
// neither can touch the application.
//
// The helper starts with the first call and serves every later one. When it does not answer
// within `answer_limit`, ends, or answers something unreadable, it is killed and reaped, the
// call reads as "none" (an insertion as failed), and the next call starts a fresh helper.
//
// Threads: any worker thread may call, and calls block; they run one at a time. Never call
// from the runtime thread or from the GTK main thread: the helper may wait for another
// application's answer, and its own limits (`call_limit` for each AT-SPI call,
// `search_limit` for finding the focused element) keep a call within `answer_limit`.
//
// Password fields (role "password text") are never read and never edited. The windows of
// this process are never searched for the focus.
namespace parlavo::platform::linux {

class HelperProcess;

struct AtspiTimings {
    std::chrono::milliseconds call_limit{500};
    std::chrono::milliseconds search_limit{1500};
    // A little above what the helper's own limits let a call take.
    std::chrono::milliseconds answer_limit{2500};
    // How long the helper may take to leave once its input ends, before it is killed.
    std::chrono::milliseconds exit_limit{1000};
};

class AtspiAccessibility final : public platform::Accessibility {
public:
    using Timings = AtspiTimings;

    // `helper`: the helper program; by default parlavo-accessibility beside this program's
    // own executable.
    explicit AtspiAccessibility(Timings timings = {}, std::filesystem::path helper = {});
    ~AtspiAccessibility() override;

    std::optional<FocusedText> focused_text_with_caret() override;
    std::optional<std::string> focused_element_text() override;
    std::optional<std::string> selected_text() override;
    AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t owner_pid) override;

    // Searches by walking the tree only, as for applications without the Collection query.
    void walk_only_for_testing();

private:
    // Asks the helper (started first when none runs) and reads the answer with `read`.
    template <typename Read>
    auto ask(AccessibilityRequest const& request, Read read) -> decltype(read(std::string_view()));
    OsResult<void> start_helper();

    Timings m_timings;
    std::filesystem::path m_helper_path;
    bool m_walk_only = false;
    std::mutex m_mutex;
    std::unique_ptr<HelperProcess> m_helper;
};

}
