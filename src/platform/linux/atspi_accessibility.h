#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/atspi_focus_finder.h"

// The focused text field of the desktop, read and edited over AT-SPI (libatspi): its Text
// interface for reading, its EditableText interface for inserting. Held by the application
// for the life of the process; tests make their own.
//
// Threads: any worker thread may call, and calls block. Never call from the runtime thread
// or from the GTK main thread: a call may wait for another application's answer, and an
// answer from this very process would need that main loop to run. Calls of all instances
// run one at a time (AtspiSession holds libatspi's one lock). Each AT-SPI call waits at most
// `call_limit`, finding the focused element at most `search_limit`, so a hung application
// delays a call by about search_limit plus a few call limits and then reads as "none".
//
// Password fields (role "password text") are never read and never edited. Offsets from
// AT-SPI count characters; the FocusedText caret counts UTF-16 code units.
namespace parlavo::platform::linux {

struct AtspiTimings {
    std::chrono::milliseconds call_limit{500};
    std::chrono::milliseconds search_limit{1500};
};

class AtspiAccessibility final : public platform::Accessibility {
public:
    using Timings = AtspiTimings;

    explicit AtspiAccessibility(Timings timings = {});

    std::optional<FocusedText> focused_text_with_caret() override;
    std::optional<std::string> focused_element_text() override;
    std::optional<std::string> selected_text() override;
    AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t owner_pid) override;

    // Searches by walking the tree only, as for applications without the Collection query.
    void walk_only_for_testing();

private:
    struct FocusedField;
    // The focused element with its Text interface; none when nothing is focused or the
    // focused element has no text.
    OsResult<std::optional<FocusedField>> focused_field(AtspiSession const& session);
    // What `read` makes of the focused field's Text interface; none when AT-SPI cannot be
    // reached, nothing with text is focused, or the field is a password field.
    template<typename Read>
    auto read_field(Read read);

    Timings m_timings;
    FocusSearch m_search = FocusSearch::CollectionThenWalk;
};

}
