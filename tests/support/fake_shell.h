#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.h"
#include "shell/tray_facility.h"
#include "support/recording_event_sink.h"

// The desktop shell and its tray for tests, without a display. Events and window requests are
// recorded as RecordingEventSink records them; functions posted to the UI thread wait until
// the test runs them (run_posted), so a test decides when "the UI thread" runs; the command
// bridge is driven with `invoke`, whose answer the test reads from the returned reply.
// Safe from any thread.
namespace parlavo::testing {

// A page's pending call: remembers its one answer.
class RecordedReply final : public shell::CommandReply {
public:
    struct Answer {
        bool resolved = false;
        nlohmann::json value;
    };

    std::optional<Answer> answer() const;
    // Waits up to `limit` for the answer, running nothing else meanwhile.
    std::optional<Answer> wait(std::chrono::milliseconds limit) const;

protected:
    void deliver(bool resolved, nlohmann::json value) override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    std::optional<Answer> m_answer;
};

class FakeShell final : public shell::Shell {
public:
    explicit FakeShell(std::set<std::string, std::less<>> windows = {"main"});

    // The window and event records (and failure switches) behind this shell.
    RecordingEventSink& recorder() { return m_recorder; }

    // core::EventSink and core::WindowLookup: recorded; events also reach listen_event
    // listeners, on the calling thread.
    core::ShellResult emit_event(std::string_view event, nlohmann::json const& payload) override;
    core::ShellResult emit_event_to(std::string_view window, std::string_view event,
                                    nlohmann::json const& payload) override;
    bool has_window(std::string_view label) const override { return m_recorder.has_window(label); }
    core::ShellResult show_window(std::string_view label) override { return m_recorder.show_window(label); }
    core::ShellResult focus_window(std::string_view label) override { return m_recorder.focus_window(label); }
    core::ShellValue<bool> window_is_visible(std::string_view label) override
    {
        return m_recorder.window_is_visible(label);
    }
    core::ShellResult window_set_position(std::string_view label, core::LogicalPosition position) override
    {
        return m_recorder.window_set_position(label, position);
    }
    core::ShellResult window_hide(std::string_view label) override { return m_recorder.window_hide(label); }

    void set_invoke_handler(shell::InvokeHandler handler) override;
    void add_facility_command(std::string facility, std::string command, shell::FacilityHandler handler) override;
    void listen_event(std::string event, shell::EventListener listener) override;
    core::ShellResult create_window(shell::WindowSpec const& spec) override;
    void on_close_requested(std::string label, std::function<shell::CloseRequest()> handler) override;
    core::ShellResult window_unminimize(std::string_view label) override;
    void post_to_ui_thread(std::function<void()> fn) override;
    void exit_app(int code) override;
    void restart_process() override;
    int run() override;
    bool restart_requested() const override;

    // A page of `window` calls `command` with `args` through the bridge, as the real shell
    // hands it on: to the dispatcher, or "Command {} not found" when it declines.
    std::shared_ptr<RecordedReply> invoke(std::string command, nlohmann::json args, std::string window = "main");
    // A page emits `event` with `payload`: the in-process listeners get it.
    void page_emits(std::string const& event, nlohmann::json const& payload);
    // A close request of `label`, as the window manager sends it; what the handlers decided.
    shell::CloseRequest request_close(std::string const& label);

    // Runs the functions posted to the UI thread so far (and those they post), in order.
    std::size_t run_posted();

    std::vector<shell::WindowSpec> created_windows() const;
    std::vector<std::string> unminimized() const;
    std::optional<int> exit_code() const;
    // Fails create_window with `message`; nullopt heals.
    void fail_create_window_with(std::optional<std::string> message);

private:
    void notify_listeners(std::string const& event, nlohmann::json const& payload);

    RecordingEventSink m_recorder;
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_windows;
    shell::InvokeHandler m_invoke;
    std::map<std::string, shell::FacilityHandler> m_facility_commands;
    std::multimap<std::string, shell::EventListener> m_listeners;
    std::map<std::string, std::vector<std::function<shell::CloseRequest()>>> m_close_handlers;
    std::deque<std::function<void()>> m_posted;
    std::vector<shell::WindowSpec> m_created;
    std::vector<std::string> m_unminimized;
    std::optional<int> m_exit_code;
    bool m_restart = false;
    std::optional<std::string> m_create_failure;
};

// The tray for tests: keeps each icon's menu and visibility, fails on request, and lets the
// test click a menu item.
class FakeTray final : public shell::TrayFacility {
public:
    struct Icon {
        std::string tooltip;
        std::vector<shell::MenuItem> menu;
        bool visible = true;
        shell::MenuHandler on_menu;
    };

    core::ShellResult decode_png_image(std::vector<std::uint8_t> const& png) override;
    core::ShellResult create_tray_icon(shell::TrayIconSpec spec) override;
    bool has_tray(std::string_view id) const override;
    core::ShellResult set_tray_menu(std::string_view id, std::vector<shell::MenuItem> menu) override;
    core::ShellResult set_tray_visible(std::string_view id, bool visible) override;

    std::optional<Icon> icon(std::string_view id) const;
    // The user picks `item_id` in the menu of icon `id`.
    void click(std::string_view id, std::string const& item_id);
    // Every later call of that operation fails with `message`; nullopt heals.
    void fail_create_with(std::optional<std::string> message);
    void fail_set_menu_with(std::optional<std::string> message);
    void fail_set_visible_with(std::optional<std::string> message);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Icon, std::less<>> m_icons;
    std::optional<std::string> m_create_failure;
    std::optional<std::string> m_set_menu_failure;
    std::optional<std::string> m_set_visible_failure;
};

}
