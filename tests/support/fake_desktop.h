#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/desktop_geometry.h"
#include "platform/foreground_window.h"
#include "platform/keyboard.h"

// Fakes of the desktop facilities. Each keeps its state behind a mutex, since the code under
// test calls them from worker threads while the test reads them.
namespace parlavo::testing {

// Windows with their process, executable and class; `active` is the one in front.
// Activating a window puts it in front unless `refuse_activation` is set.
class FakeForegroundWindows final : public platform::ForegroundWindows {
public:
    struct Window {
        std::int64_t pid = 0;
        std::optional<std::string> executable;
        std::optional<std::string> window_class;
    };

    std::optional<platform::WindowId> active_window() override;
    std::optional<std::int64_t> process_id(platform::WindowId window) override;
    std::optional<std::string> executable_path(platform::WindowId window) override;
    std::optional<std::string> window_class(platform::WindowId window) override;
    bool activate(platform::WindowId window) override;
    std::optional<std::string> own_executable_path() override;

    void add_window(platform::WindowId id, Window window);
    void set_active(std::optional<platform::WindowId> window);
    void set_own_executable(std::optional<std::string> path);
    void set_refuse_activation(bool refuse);
    std::vector<platform::WindowId> activations() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Window> m_windows;
    std::optional<platform::WindowId> m_active;
    std::optional<std::string> m_own_executable = "/usr/bin/parlavo";
    bool m_refuse_activation = false;
    std::vector<platform::WindowId> m_activations;
};

// Records every key event in order. `fail_at` makes the n-th send_key (0-based, counted
// over all synthesisers) fail; `fail_creation` makes create_synthesizer fail. A dropped
// synthesiser records a release of every key it still holds, as the real one sends them.
class FakeKeyboard final : public platform::Keyboard {
public:
    struct Event {
        platform::Key key;
        platform::KeyDirection direction;
        bool operator==(Event const&) const = default;
    };

    platform::OsResult<std::unique_ptr<platform::KeyboardSynthesizer>> create_synthesizer() override;

    void fail_at(std::optional<int> call);
    void fail_creation(std::optional<std::string> text);
    std::vector<Event> events() const;
    // Keys pressed and not released after every synthesiser was dropped.
    std::vector<platform::Key> held_keys() const;

private:
    class Synthesizer;
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    int m_calls = 0;
    std::optional<int> m_fail_at;
    std::optional<std::string> m_fail_creation;
};

// A clipboard of formats, with a primary selection. `paste_target` stands for the
// application that pastes: FakeKeyboard does not deliver keys, so tests read what was on
// the clipboard when they ask.
class FakeClipboard final : public platform::Clipboard {
public:
    platform::OsResult<std::string> read_text() override;
    platform::OsResult<void> write_text(std::string text) override;
    platform::OsResult<platform::ClipboardContent> save() override;
    platform::OsResult<void> restore(platform::ClipboardContent content) override;
    platform::OsResult<std::string> read_selection() override;

    void set_content(platform::ClipboardContent content);
    void set_text(std::string text);
    void set_selection(std::optional<std::string> text);
    void fail_writes(std::optional<std::string> text);
    void fail_reads(std::optional<std::string> text);
    platform::ClipboardContent content() const;
    // Every text written, in order.
    std::vector<std::string> written() const;

private:
    mutable std::mutex m_mutex;
    platform::ClipboardContent m_content;
    std::optional<std::string> m_selection;
    std::optional<std::string> m_write_failure;
    std::optional<std::string> m_read_failure;
    std::vector<std::string> m_written;
};

// One focused field with a caret and a selection (byte offsets into `text`), owned by `pid`.
// insert_at_caret edits it as a real editable field does.
class FakeAccessibility final : public platform::Accessibility {
public:
    struct Field {
        std::string text;
        std::size_t selection_start = 0;  // bytes; equal to selection_end: just a caret
        std::size_t selection_end = 0;
        std::int64_t pid = 0;
        bool editable = true;
        bool exposes_caret = true;
    };

    std::optional<platform::FocusedText> focused_text_with_caret() override;
    std::optional<std::string> focused_element_text() override;
    std::optional<std::string> selected_text() override;
    platform::AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t owner_pid) override;

    void set_focused(std::optional<Field> field);
    void fail_with(std::optional<std::string> text);
    std::optional<Field> focused() const;

private:
    mutable std::mutex m_mutex;
    std::optional<Field> m_field;
    std::optional<std::string> m_failure;
};

class FakeDesktopGeometry final : public platform::DesktopGeometry {
public:
    platform::OsResult<platform::PhysicalPoint> cursor_position() override;
    platform::OsResult<std::vector<platform::Monitor>> available_monitors() override;
    platform::OsResult<std::optional<platform::Monitor>> primary_monitor() override;

    void set_cursor(std::optional<platform::PhysicalPoint> point);  // none: reading fails
    void set_monitors(std::vector<platform::Monitor> monitors);
    void set_primary(std::optional<platform::Monitor> monitor);
    void fail_monitor_list(bool fail);

private:
    mutable std::mutex m_mutex;
    std::optional<platform::PhysicalPoint> m_cursor;
    std::vector<platform::Monitor> m_monitors;
    std::optional<platform::Monitor> m_primary;
    bool m_fail_list = false;
};

}
