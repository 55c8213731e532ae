/*
 * Implements core::EventSink and core::WindowLookup by storing calls in vectors that a test reads
 * back as copies. Events pass through record, and show, focus and hide through request; both
 * append first and then let outcome turn m_failure into the result. One mutex guards the state: a
 * public method either takes it or calls a helper that does. Existing windows and shown windows
 * are separate sets, so showing a label that has_window denies still marks it as shown.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/events.h"

// The shell's event and window interfaces for tests: records every call in order, answers
// window lookups from a set of labels, keeps which windows are shown (a show shows, a hide
// hides), and fails calls on request. Safe from any thread.
namespace parlavo::testing {

// Equality covers the three members and compares the payload as a JSON value, so the order in
// which object keys were written does not matter.
struct EmittedEvent {
    std::optional<std::string> window;  // empty: sent to every window (emit_event)
    std::string event;
    nlohmann::json payload;
    bool operator==(EmittedEvent const&) const = default;
};

enum class WindowAction { Show, Focus, SetPosition, Hide };

// The position stays empty for the other actions, so {"main", WindowAction::Show} equals the
// recorded show of that window.
struct WindowRequest {
    std::string label;
    WindowAction action;
    std::optional<core::LogicalPosition> position = std::nullopt;  // of SetPosition
    bool operator==(WindowRequest const&) const = default;
};

class RecordingEventSink final : public core::EventSink, public core::WindowLookup {
public:
    // The transparent std::less<> lets the sets be searched with a string_view without building a
    // string.
    explicit RecordingEventSink(std::set<std::string, std::less<>> windows = {"main"})
        : m_windows(std::move(windows))
    {
    }

    core::ShellResult emit_event(std::string_view event, nlohmann::json const& payload) override
    {
        return record({std::nullopt, std::string(event), payload});
    }

    core::ShellResult emit_event_to(std::string_view window, std::string_view event,
                                    nlohmann::json const& payload) override
    {
        return record({std::string(window), std::string(event), payload});
    }

    // Looks only at the configured labels: neither a hidden window nor a failure set by fail_with
    // changes the answer.
    bool has_window(std::string_view label) const override
    {
        std::lock_guard lock(m_mutex);
        return m_windows.contains(label);
    }

    core::ShellResult show_window(std::string_view label) override { return request(label, WindowAction::Show); }
    core::ShellResult focus_window(std::string_view label) override { return request(label, WindowAction::Focus); }

    // The query is not recorded, and a label that was never shown gives false, not an error.
    core::ShellValue<bool> window_is_visible(std::string_view label) override
    {
        std::lock_guard lock(m_mutex);
        if (m_visibility_failure)
            return tl::unexpected(core::ShellError{*m_visibility_failure});
        return m_visible.contains(label);
    }

    core::ShellResult window_set_position(std::string_view label, core::LogicalPosition position) override
    {
        // Does not go through request, which carries no position. Whether the window is shown
        // stays as it was.
        std::lock_guard lock(m_mutex);
        m_requests.push_back({std::string(label), WindowAction::SetPosition, position});
        return outcome();
    }

    core::ShellResult window_hide(std::string_view label) override { return request(label, WindowAction::Hide); }

    // Whether the window counts as shown (a successful show or hide changes it too).
    void set_visible(std::string_view label, bool visible)
    {
        std::lock_guard lock(m_mutex);
        // The labels form a set, so showing a window twice still takes one hide to undo. Erasing
        // goes through find because erase by key would need a std::string in C++20.
        if (visible)
            m_visible.emplace(label);
        else if (auto found = m_visible.find(label); found != m_visible.end())
            m_visible.erase(found);
    }

    // Unlike window_is_visible, this answers even while a visibility failure is set.
    bool is_visible(std::string_view label) const
    {
        std::lock_guard lock(m_mutex);
        return m_visible.contains(label);
    }

    // window_is_visible fails with `message` (fail_with leaves it answering); nullopt heals.
    void fail_visibility_with(std::optional<std::string> message)
    {
        std::lock_guard lock(m_mutex);
        m_visibility_failure = std::move(message);
    }

    // Every later call fails with `message` (the call is still recorded); nullopt heals.
    void fail_with(std::optional<std::string> message)
    {
        std::lock_guard lock(m_mutex);
        m_failure = std::move(message);
    }

    void set_windows(std::set<std::string, std::less<>> windows)
    {
        // Shown labels are left alone, so a window removed here can still count as visible.
        std::lock_guard lock(m_mutex);
        m_windows = std::move(windows);
    }

    std::vector<EmittedEvent> events() const
    {
        // The copy is made before the lock is released, so the caller can walk it while other
        // threads go on recording.
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The events of one name, in order.
    std::vector<EmittedEvent> events_named(std::string_view event) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<EmittedEvent> found;
        std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found),
                     [&](EmittedEvent const& e) { return e.event == event; });
        return found;
    }

    std::vector<WindowRequest> window_requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    // Forgets only the recorded calls. Windows, visibility and requested failures stay, so a test
    // can clear between two phases.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
        m_requests.clear();
    }

private:
    // The caller must hold m_mutex; std::mutex is not recursive, so locking it here would
    // deadlock.
    core::ShellResult outcome() const
    {
        if (m_failure)
            return tl::unexpected(core::ShellError{*m_failure});
        return {};
    }

    core::ShellResult record(EmittedEvent event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        return outcome();
    }

    core::ShellResult request(std::string_view label, WindowAction action)
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({std::string(label), action});
        // A failed call must not change what is shown: a show during a failure is recorded, yet
        // the window stays hidden.
        if (m_failure)
            return outcome();
        if (action == WindowAction::Show)
            m_visible.emplace(label);
        if (action == WindowAction::Hide) {
            if (auto found = m_visible.find(label); found != m_visible.end())
                m_visible.erase(found);
        }
        return outcome();
    }

    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_windows;
    std::set<std::string, std::less<>> m_visible;
    // Having a value is what makes calls fail, so even an empty message counts as a failure.
    std::optional<std::string> m_failure;
    std::optional<std::string> m_visibility_failure;
    std::vector<EmittedEvent> m_events;
    std::vector<WindowRequest> m_requests;
};

}
