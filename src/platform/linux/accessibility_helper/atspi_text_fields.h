#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/accessibility_helper/atspi_focus_finder.h"

// The focused text field of the desktop, read and edited over AT-SPI (libatspi): its Text
// interface for reading, its EditableText interface for inserting. Only the accessibility
// helper program holds one, for its whole life; the application talks to it through
// AtspiAccessibility.
//
// Threads: calls block, and calls of all instances run one at a time (AtspiSession holds
// libatspi's one lock). Each AT-SPI call waits at most `call_limit`, finding the focused
// element at most `search_limit`, so a hung application delays a call by about
// search_limit plus a few call limits and then reads as "none".
//
// Password fields (role "password text") are never read and never edited. Offsets from
// AT-SPI count characters; the FocusedText caret counts UTF-16 code units.
namespace parlavo::platform::linux::accessibility_helper {

struct AtspiCallLimits {
    std::chrono::milliseconds call_limit{500};
    std::chrono::milliseconds search_limit{1500};
};

class AtspiTextFields final : public platform::Accessibility {
public:
    // The windows of process `served_pid` (the application the helper works for) are never
    // searched for the focus.
    AtspiTextFields(AtspiCallLimits limits, std::int64_t served_pid, FocusSearch search);

    std::optional<FocusedText> focused_text_with_caret() override;
    std::optional<std::string> focused_element_text() override;
    std::optional<std::string> selected_text() override;
    AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t owner_pid) override;

private:
    struct FocusedField;
    // The focused element with its Text interface; none when nothing is focused or the
    // focused element has no text.
    OsResult<std::optional<FocusedField>> focused_field(AtspiSession const& session);
    // What `read` makes of the focused field's Text interface; none when AT-SPI cannot be
    // reached, nothing with text is focused, or the field is a password field.
    template <typename Read> auto read_field(Read read);

    AtspiCallLimits m_limits;
    std::int64_t m_served_pid;
    FocusSearch m_search;
};

}
