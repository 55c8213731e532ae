/*
 * Keeps windows, keys, clipboard, focused field and screens in plain memory, so code written
 * against the platform interfaces runs without a desktop. A test plants state or an error text
 * through the setters; the overridden methods then answer from it, and the query methods return
 * copies that stay stable while worker threads go on. The objects are independent of each other: a
 * key sent to the keyboard changes neither clipboard nor field. Synthesisers keep their own list
 * of held keys but log into the keyboard that made them, under its mutex, so that keyboard must
 * outlive them.
 */
#include "support/fake_desktop.h"

#include <algorithm>

namespace parlavo::testing {

using platform::os_error;

// ---- FakeForegroundWindows

std::optional<platform::WindowId> FakeForegroundWindows::active_window()
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

// A pid of 0, the default of `Window`, counts as unknown, so such a window answers like an id that
// was never added.
std::optional<std::int64_t> FakeForegroundWindows::process_id(platform::WindowId window)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window.value);
    if (it == m_windows.end() || it->second.pid == 0)
        return std::nullopt;
    return it->second.pid;
}

std::optional<std::string> FakeForegroundWindows::executable_path(platform::WindowId window)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window.value);
    return it == m_windows.end() ? std::nullopt : it->second.executable;
}

std::optional<std::string> FakeForegroundWindows::window_class(platform::WindowId window)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window.value);
    return it == m_windows.end() ? std::nullopt : it->second.window_class;
}

bool FakeForegroundWindows::activate(platform::WindowId window)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the refusal check, so activations() lists attempts, including refused ones
    // and those for unknown windows.
    m_activations.push_back(window);
    if (m_refuse_activation || !m_windows.contains(window.value))
        return false;
    m_active = window;
    return true;
}

std::optional<std::string> FakeForegroundWindows::own_executable_path()
{
    std::lock_guard lock(m_mutex);
    return m_own_executable;
}

void FakeForegroundWindows::add_window(platform::WindowId id, Window window)
{
    std::lock_guard lock(m_mutex);
    // Adding an id again replaces the whole entry; the active window stays as it was.
    m_windows[id.value] = std::move(window);
}

void FakeForegroundWindows::set_active(std::optional<platform::WindowId> window)
{
    std::lock_guard lock(m_mutex);
    // The id is not looked up, so a test can put an unknown window in front: active_window() then
    // returns it while the other queries answer nullopt. Nothing is added to activations().
    m_active = window;
}

void FakeForegroundWindows::set_own_executable(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_own_executable = std::move(path);
}

void FakeForegroundWindows::set_refuse_activation(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse_activation = refuse;
}

std::vector<platform::WindowId> FakeForegroundWindows::activations() const
{
    std::lock_guard lock(m_mutex);
    return m_activations;
}

// ---- FakeKeyboard

class FakeKeyboard::Synthesizer final : public platform::KeyboardSynthesizer {
public:
    explicit Synthesizer(FakeKeyboard& owner)
        : m_owner(owner)
    {
    }

    // Takes the keyboard's mutex, so a synthesiser must not be destroyed by a thread that holds
    // it. The releases follow the order of the presses and bypass send_key, so they neither
    // advance the call count nor meet the planted failure.
    ~Synthesizer() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        for (auto key : m_held)
            m_owner.m_events.push_back({key, platform::KeyDirection::Release});
    }

    platform::OsResult<void> send_key(platform::Key key, platform::KeyDirection direction) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        // The count advances on a failing call too, so one planted index fails once: with
        // fail_at(1), call 0 is logged, call 1 fails and call 2 is logged again. The failing call
        // leaves both the log and the held keys unchanged.
        int call = m_owner.m_calls++;
        if (m_owner.m_fail_at == call)
            return os_error("synthesised key refused");
        m_owner.m_events.push_back({key, direction});
        // A key pressed repeatedly is listed once per press, and one release erases all its
        // entries.
        if (direction == platform::KeyDirection::Press)
            m_held.push_back(key);
        else
            std::erase(m_held, key);
        return {};
    }

private:
    FakeKeyboard& m_owner;
    std::vector<platform::Key> m_held;
};

platform::OsResult<std::unique_ptr<platform::KeyboardSynthesizer>> FakeKeyboard::create_synthesizer()
{
    std::lock_guard lock(m_mutex);
    if (m_fail_creation)
        return os_error(*m_fail_creation);
    // Runs under the lock, which works because the constructor only stores the reference and does
    // not lock.
    return std::make_unique<Synthesizer>(*this);
}

// The index counts from the keyboard's first send_key, not from this call: after three calls, 3
// hits the next one and 2 never fires.
void FakeKeyboard::fail_at(std::optional<int> call)
{
    std::lock_guard lock(m_mutex);
    m_fail_at = call;
}

void FakeKeyboard::fail_creation(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_fail_creation = std::move(text);
}

std::vector<FakeKeyboard::Event> FakeKeyboard::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<platform::Key> FakeKeyboard::held_keys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<platform::Key> held;
    // Replays the log: a release cancels the earliest open press of its key, and a release without
    // a press is ignored. While a synthesiser is alive, the keys it holds down are included.
    for (auto const& event : m_events) {
        if (event.direction == platform::KeyDirection::Press)
            held.push_back(event.key);
        else if (auto it = std::find(held.begin(), held.end(), event.key); it != held.end())
            held.erase(it);
    }
    return held;
}

// ---- FakeClipboard

namespace {

std::optional<std::string> text_of(platform::ClipboardContent const& content)
{
    // The first text format in the content's own order wins, with no preference among the three
    // names: STRING listed before UTF8_STRING is the one returned.
    for (auto const& format : content.formats) {
        if (format.type == "UTF8_STRING" || format.type == "STRING" || format.type == "text/plain;charset=utf-8")
            return format.data;
    }
    return std::nullopt;
}

}

platform::OsResult<std::string> FakeClipboard::read_text()
{
    std::lock_guard lock(m_mutex);
    if (m_read_failure)
        return os_error(*m_read_failure);
    auto text = text_of(m_content);
    if (!text)
        return os_error("the clipboard holds no text");
    return *text;
}

platform::OsResult<void> FakeClipboard::write_text(std::string text)
{
    std::lock_guard lock(m_mutex);
    if (m_write_failure)
        return os_error(*m_write_failure);
    // Logged only once the write is accepted, and copied because `text` is still needed below.
    m_written.push_back(text);
    // Braced initialisers are evaluated left to right, so the copy for the first format is made
    // before `text` is moved into the second.
    m_content = {.formats = {{"UTF8_STRING", text}, {"STRING", std::move(text)}}};
    return {};
}

// Shares the planted failure of read_text but needs no text: an empty clipboard is saved
// successfully.
platform::OsResult<platform::ClipboardContent> FakeClipboard::save()
{
    std::lock_guard lock(m_mutex);
    if (m_read_failure)
        return os_error(*m_read_failure);
    return m_content;
}

platform::OsResult<void> FakeClipboard::restore(platform::ClipboardContent content)
{
    std::lock_guard lock(m_mutex);
    if (m_write_failure)
        return os_error(*m_write_failure);
    // Not added to written(), so a test can tell a restored clipboard from a written text.
    m_content = std::move(content);
    return {};
}

// Independent of the clipboard content and of fail_reads. An empty string counts as a selection;
// only an unset one is an error.
platform::OsResult<std::string> FakeClipboard::read_selection()
{
    std::lock_guard lock(m_mutex);
    if (!m_selection)
        return os_error("nothing is selected");
    return *m_selection;
}

void FakeClipboard::set_content(platform::ClipboardContent content)
{
    std::lock_guard lock(m_mutex);
    m_content = std::move(content);
}

void FakeClipboard::set_text(std::string text)
{
    // Works even while writes are set to fail, and leaves written() alone.
    std::lock_guard lock(m_mutex);
    m_content = {.formats = {{"UTF8_STRING", text}, {"STRING", std::move(text)}}};
}

void FakeClipboard::set_selection(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_selection = std::move(text);
}

void FakeClipboard::fail_writes(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_write_failure = std::move(text);
}

void FakeClipboard::fail_reads(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_read_failure = std::move(text);
}

platform::ClipboardContent FakeClipboard::content() const
{
    std::lock_guard lock(m_mutex);
    return m_content;
}

std::vector<std::string> FakeClipboard::written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

// ---- FakeAccessibility

namespace {

// UTF-16 code units of the UTF-8 bytes in `text`.
std::uint32_t utf16_length(std::string_view text)
{
    std::uint32_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) are skipped, so each character is counted at its lead
        // byte.
        if ((byte & 0xC0) == 0x80)
            continue;
        // A lead byte from 0xF0 starts a four-byte sequence, which takes a surrogate pair in
        // UTF-16. The six bytes C3 A9 F0 9F 98 80 give 1 + 2 = 3 units.
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}

std::optional<platform::FocusedText> FakeAccessibility::focused_text_with_caret()
{
    std::lock_guard lock(m_mutex);
    // A planted failure looks like a missing field, since this result carries no error. An empty
    // field gives nullopt here but an empty string from focused_element_text().
    if (m_failure || !m_field || m_field->text.empty())
        return std::nullopt;
    platform::FocusedText focused{.text = m_field->text, .caret = std::nullopt};
    // The caret is the start of the selection, converted from bytes to UTF-16 units and capped at
    // 4000; the text is not shortened. With a two-byte character before it, offset 2 becomes caret
    // 1. The offset must not lie past the end of the text, or substr throws.
    if (m_field->exposes_caret)
        focused.caret = std::min<std::uint32_t>(
            utf16_length(std::string_view(m_field->text).substr(0, m_field->selection_start)), 4000);
    return focused;
}

std::optional<std::string> FakeAccessibility::focused_element_text()
{
    std::lock_guard lock(m_mutex);
    if (m_failure || !m_field)
        return std::nullopt;
    return m_field->text;
}

std::optional<std::string> FakeAccessibility::selected_text()
{
    std::lock_guard lock(m_mutex);
    if (m_failure || !m_field || m_field->selection_start == m_field->selection_end)
        return std::nullopt;
    return m_field->text.substr(m_field->selection_start, m_field->selection_end - m_field->selection_start);
}

platform::AccessibilityInsertion FakeAccessibility::insert_at_caret(std::string const& text, std::int64_t owner_pid)
{
    std::lock_guard lock(m_mutex);
    // Checked first, so a planted failure is reported even when no field is focused.
    if (m_failure)
        return platform::AccessibilityFailed{*m_failure};
    if (!m_field || !m_field->editable || m_field->pid != owner_pid)
        return platform::AccessibilityUnsupported{};
    auto& field = *m_field;
    // Replaces the selection, or inserts when both offsets are equal, and leaves a bare caret
    // after the new text: "hello world" with 6 to 11 selected and "you" inserted becomes "hello
    // you" with both offsets at 9.
    field.text.replace(field.selection_start, field.selection_end - field.selection_start, text);
    field.selection_start += text.size();
    field.selection_end = field.selection_start;
    return platform::AccessibilityInserted{};
}

void FakeAccessibility::set_focused(std::optional<Field> field)
{
    std::lock_guard lock(m_mutex);
    m_field = std::move(field);
}

void FakeAccessibility::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

// Includes the edits made by insert_at_caret, so tests check an insertion here.
std::optional<FakeAccessibility::Field> FakeAccessibility::focused() const
{
    std::lock_guard lock(m_mutex);
    return m_field;
}

// ---- FakeDesktopGeometry

platform::OsResult<platform::PhysicalPoint> FakeDesktopGeometry::cursor_position()
{
    std::lock_guard lock(m_mutex);
    if (!m_cursor)
        return os_error("the pointer is on no screen");
    return *m_cursor;
}

platform::OsResult<std::vector<platform::Monitor>> FakeDesktopGeometry::available_monitors()
{
    std::lock_guard lock(m_mutex);
    if (m_fail_list)
        return os_error("monitors cannot be listed");
    return m_monitors;
}

// Having no primary monitor is a success with an empty optional, and fail_monitor_list does not
// affect it.
platform::OsResult<std::optional<platform::Monitor>> FakeDesktopGeometry::primary_monitor()
{
    std::lock_guard lock(m_mutex);
    return m_primary;
}

void FakeDesktopGeometry::set_cursor(std::optional<platform::PhysicalPoint> point)
{
    std::lock_guard lock(m_mutex);
    m_cursor = point;
}

void FakeDesktopGeometry::set_monitors(std::vector<platform::Monitor> monitors)
{
    std::lock_guard lock(m_mutex);
    // The primary monitor is kept separately and does not follow this list.
    m_monitors = std::move(monitors);
}

void FakeDesktopGeometry::set_primary(std::optional<platform::Monitor> monitor)
{
    std::lock_guard lock(m_mutex);
    m_primary = std::move(monitor);
}

void FakeDesktopGeometry::fail_monitor_list(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_fail_list = fail;
}

}
