/*
 * Reads and edits the focused text field, looking it up anew in every call. Each public method
 * enters an AtspiSession, finds the field through AtspiFocusFinder, refuses password fields and
 * keeps the session until its last libatspi call is done. The three readers share read_field,
 * which turns every failure into an absent value; insert_at_caret instead tells failures from
 * fields that do not qualify. Offsets stay in characters throughout, except that text_with_caret
 * converts the caret to UTF-16 units for its result.
 */
#include "platform/linux/accessibility_helper/atspi_text_fields.h"

#include <algorithm>
#include <utility>

#include "core/result.h"
#include "devlog/log.h"
#include "platform/linux/detail/text_offsets.h"

namespace parlavo::platform::linux::accessibility_helper {

namespace {

using detail::CallError;
using detail::CharsPtr;

constexpr std::string_view log_target = "parlavo_lib::platform::linux::atspi";

// Limits text_with_caret only; whole_text and selection_text read without a cap.
constexpr std::size_t max_text_units = platform::focused_text_max_units;

// Characters [start, end) of the field's text.
OsResult<std::string> text_range(AtspiText* text, int start, int end)
{
    CallError error;
    CharsPtr chars(atspi_text_get_text(text, start, end, error.out()));
    if (error.failed())
        return os_error(error.text("reading the text"));
    // A null string without an error reads as empty text, since std::string must not be built from
    // null.
    return std::string(chars ? chars.get() : "");
}

OsResult<int> character_count(AtspiText* text)
{
    CallError error;
    int const count = atspi_text_get_character_count(text, error.out());
    if (error.failed())
        return os_error(error.text("counting the characters"));
    // Negative counts become 0, so callers can use the result as the end of a range.
    return std::max(count, 0);
}

// The first selection as [start, end) in characters, start <= end; none without a
// selection. A selection made backwards still reads with its lower offset first.
OsResult<std::optional<std::pair<int, int>>> first_selection(AtspiText* text)
{
    CallError error;
    int const selections = atspi_text_get_n_selections(text, error.out());
    if (error.failed())
        return os_error(error.text("counting the selections"));
    if (selections <= 0)
        return std::nullopt;
    detail::RangePtr range(atspi_text_get_selection(text, 0, error.out()));
    if (error.failed() || !range)
        return os_error(error.text("reading the selection"));
    // Offsets 9 and 4 give the pair 4, 9. Negative offsets are raised to 0, so the pair can always
    // be passed on as a range.
    int const start = std::max(std::min(range->start_offset, range->end_offset), 0);
    int const end = std::max(std::max(range->start_offset, range->end_offset), 0);
    return std::pair{start, end};
}

// The start of the first selection, or the caret without one; none when the field has no
// caret (offset -1).
OsResult<std::optional<int>> caret_position(AtspiText* text)
{
    auto selection = first_selection(text);
    // A selection that cannot be read is no error here: the caret offset is tried instead.
    if (selection.has_value() && selection->has_value())
        return (*selection)->first;
    CallError error;
    int const caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed())
        return os_error(error.text("reading the caret"));
    if (caret < 0)
        return std::nullopt;
    return caret;
}

// An empty field gives no value at all, not an empty text with a caret at 0.
std::optional<FocusedText> text_with_caret(AtspiText* text)
{
    auto const count = character_count(text);
    if (!count.has_value() || *count == 0)
        return std::nullopt;
    // max_text_units characters always cover max_text_units UTF-16 units.
    int const wanted = std::min(*count, static_cast<int>(max_text_units));
    auto const read = text_range(text, 0, wanted);
    if (!read.has_value())
        return std::nullopt;
    // A character outside the Basic Multilingual Plane takes two UTF-16 units, so text within the
    // limit in characters can still exceed it in units and has to be cut again.
    std::string_view const kept = linux::detail::prefix_within_utf16_units(*read, max_text_units);
    if (kept.empty())
        return std::nullopt;

    FocusedText focused{std::string(kept), std::nullopt};
    auto const caret = caret_position(text);
    // The caret is optional: when it cannot be read, the text is still returned without one.
    if (caret.has_value() && caret->has_value()) {
        // In "a😀b" a caret after 3 characters stands at unit 4, as the emoji counts twice. The
        // conversion uses the text before the cut, so the minimum keeps a caret beyond the cut at
        // the limit.
        std::size_t const units = linux::detail::utf16_units_of_characters(*read, static_cast<std::size_t>(**caret));
        focused.caret = static_cast<std::uint32_t>(std::min(units, max_text_units));
    }
    return focused;
}

// Unlike text_with_caret, a count of 0 is not turned away, so an empty field can read as a present
// but empty string.
std::optional<std::string> whole_text(AtspiText* text)
{
    auto const count = character_count(text);
    if (!count.has_value())
        return std::nullopt;
    auto read = text_range(text, 0, *count);
    if (!read.has_value())
        return std::nullopt;
    return std::move(*read);
}

std::optional<std::string> selection_text(AtspiText* text)
{
    auto const selection = first_selection(text);
    // Some fields report a selection whose ends coincide, which is just a caret; it counts as no
    // selection.
    if (!selection.has_value() || !selection->has_value() || (*selection)->first == (*selection)->second)
        return std::nullopt;
    auto read = text_range(text, (*selection)->first, (*selection)->second);
    if (!read.has_value() || read->empty())
        return std::nullopt;
    return std::move(*read);
}

}

// Keeps the element next to its Text interface because insert_at_caret asks the element for its
// process, states and EditableText interface.
struct AtspiTextFields::FocusedField {
    detail::AccessiblePtr element;
    detail::TextPtr text;
    // focused_field only sets this flag and returns the field all the same; whoever uses the field
    // must check it before reading or editing.
    bool password = false;
};

AtspiTextFields::AtspiTextFields(AtspiCallLimits limits, std::int64_t served_pid, FocusSearch search)
    : m_limits(limits)
    , m_served_pid(served_pid)
    , m_search(search)
{
}

OsResult<std::optional<AtspiTextFields::FocusedField>> AtspiTextFields::focused_field(AtspiSession const& session)
{
    // The search time starts here, after the session was entered, so waiting for other callers'
    // sessions does not use it up.
    AtspiFocusFinder finder(session, std::chrono::steady_clock::now() + m_limits.search_limit, m_served_pid, m_search);
    ASSIGN_OR_RETURN(detail::AccessiblePtr element, finder.find());
    if (!element)
        return std::nullopt;
    detail::TextPtr text(atspi_accessible_get_text_iface(element.get()));
    if (!text)
        return std::nullopt;
    // A role that cannot be read might be a password field's: treat it as one.
    CallError error;
    AtspiRole const role = atspi_accessible_get_role(element.get(), error.out());
    bool const password = error.failed() || role == ATSPI_ROLE_PASSWORD_TEXT;
    return FocusedField{std::move(element), std::move(text), password};
}

// `Value` is whatever optional type `read` returns, and a default-made one means "none". As the
// return type is deduced, this definition has to stand before the three readers that call it.
template <typename Read> auto AtspiTextFields::read_field(Read read)
{
    using Value = decltype(read(static_cast<AtspiText*>(nullptr)));
    // Declared before `field` and therefore destroyed after it: the field's libatspi references
    // are released while the lock is still held.
    auto session = AtspiSession::enter(m_limits.call_limit);
    if (!session.has_value())
        return Value();
    auto field = focused_field(*session);
    if (!field.has_value() || !field->has_value() || (*field)->password)
        return Value();
    return read((*field)->text.get());
}

std::optional<FocusedText> AtspiTextFields::focused_text_with_caret() { return read_field(text_with_caret); }

std::optional<std::string> AtspiTextFields::focused_element_text() { return read_field(whole_text); }

std::optional<std::string> AtspiTextFields::selected_text() { return read_field(selection_text); }

// Every check on the field comes before the first edit, so an AccessibilityUnsupported result
// means that the field was left unchanged.
AccessibilityInsertion AtspiTextFields::insert_at_caret(std::string const& text, std::int64_t owner_pid)
{
    auto session = AtspiSession::enter(m_limits.call_limit);
    if (!session.has_value())
        return AccessibilityFailed{session.error()};
    auto field = focused_field(*session);
    if (!field.has_value())
        return AccessibilityFailed{field.error()};
    if (!field->has_value() || (*field)->password)
        return AccessibilityUnsupported{};
    AtspiAccessible* element = (*field)->element.get();
    AtspiText* field_text = (*field)->text.get();

    CallError error;
    auto const pid = static_cast<std::int64_t>(atspi_accessible_get_process_id(element, error.out()));
    if (error.failed())
        return AccessibilityFailed{error.text("reading the field's process")};
    // The focus may have moved to another program since the caller chose its target; the text goes
    // only into a field of the process the caller named.
    if (pid != owner_pid)
        return AccessibilityUnsupported{};
    // A read-only field may still offer EditableText and then ignore the edit while
    // reporting success; only the "editable" state says it takes text.
    detail::EditableTextPtr editable(atspi_accessible_get_editable_text_iface(element));
    detail::StateSetPtr states(atspi_accessible_get_state_set(element));
    if (!editable || !states || !atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE))
        return AccessibilityUnsupported{};

    auto const selection = first_selection(field_text);
    // Stricter than caret_position, which falls back to the caret: here an unread selection would
    // remain in the field beside the new text instead of being replaced.
    if (!selection.has_value())
        return AccessibilityFailed{selection.error()};
    int position = 0;
    if (selection->has_value()) {
        auto const [start, end] = **selection;
        // With a selection of [4, 9), characters 4 to 8 are deleted and the text goes in at 4,
        // which deletion leaves in place because only later characters move. An empty selection
        // deletes nothing and serves as the caret.
        if (end > start) {
            gboolean const deleted = atspi_editable_text_delete_text(editable.get(), start, end, error.out());
            // The application can refuse an edit by returning false without setting an error, so
            // both are tested, here and after the insertion.
            if (error.failed() || !deleted)
                return AccessibilityFailed{error.text("deleting the selection")};
        }
        position = start;
    } else {
        int const caret = atspi_text_get_caret_offset(field_text, error.out());
        if (error.failed())
            return AccessibilityFailed{error.text("reading the caret")};
        // A negative offset means that the field has no caret, so there is no position to insert
        // at.
        if (caret < 0)
            return AccessibilityUnsupported{};
        position = caret;
    }

    // D-Bus carries only valid UTF-8 (libdbus aborts the process on anything else), so
    // broken sequences become U+FFFD before the text leaves.
    CharsPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    // Measured on the repaired copy, whose size can differ from that of `text`: one broken byte
    // becomes the three bytes of U+FFFD. This length is in bytes while `position` is in
    // characters.
    auto const length = static_cast<int>(std::char_traits<char>::length(valid.get()));
    gboolean const inserted =
        atspi_editable_text_insert_text(editable.get(), position, valid.get(), length, error.out());
    if (error.failed() || !inserted)
        return AccessibilityFailed{error.text("inserting the text")};
    // Only the size and position are logged, never the inserted text.
    PLOG_DEBUG(log_target, "Inserted {} bytes at character {} through AT-SPI", length, position);
    return AccessibilityInserted{};
}

}
