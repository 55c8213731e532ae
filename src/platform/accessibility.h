#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace parlavo::platform {

// The most UTF-16 code units of a field that a FocusedText holds, and the cap of its caret.
inline constexpr std::uint32_t focused_text_max_units = 4000;

// The focused field's text with the caret: `text` is the field's text from its start, cut
// after focused_text_max_units UTF-16 code units; `caret` counts the UTF-16 code units of
// the field before the start of the first selection (or the caret when nothing is
// selected), at most focused_text_max_units; absent when the field exposes neither.
struct FocusedText {
    std::string text;  // UTF-8, never empty
    std::optional<std::uint32_t> caret;
    bool operator==(FocusedText const&) const = default;
};

// Outcome of putting text into the focused field through accessibility.
struct AccessibilityInserted { };     // the text is in the field at the caret
struct AccessibilityUnsupported { };  // no editable text here (or not the target's): paste instead
struct AccessibilityFailed {          // the accessibility service failed: paste instead
    std::string text;
};
using AccessibilityInsertion = std::variant<AccessibilityInserted, AccessibilityUnsupported, AccessibilityFailed>;

// The focused element of the desktop, read and edited through the accessibility service.
// Calls block (each service call has a short time limit) and must run on a worker thread:
// never the runtime thread, never the GTK main thread (the service may query this very
// process). Password fields are never read. Failures read as "none".
class Accessibility {
public:
    virtual ~Accessibility();

    // Text of the focused field (at most focused_text_max_units UTF-16 units) with the caret.
    virtual std::optional<FocusedText> focused_text_with_caret() = 0;
    // The whole text of the focused field, possibly empty.
    virtual std::optional<std::string> focused_element_text() = 0;
    // The text selected in the focused field; none when nothing is selected.
    virtual std::optional<std::string> selected_text() = 0;
    // Inserts `text` at the caret of the focused field, replacing only the selection, when
    // that field is editable and belongs to process `owner_pid`.
    virtual AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t owner_pid) = 0;
};

}
