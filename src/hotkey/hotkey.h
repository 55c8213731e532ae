#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/app_handle.h"
#include "platform/global_shortcuts.h"

namespace parlavo::auth {
class AuthManager;
class CredentialManager;
}

namespace parlavo::injection {
class ActiveApp;
}

namespace parlavo::pipeline {
class PipelineOrchestrator;
}

// The hold-to-talk hotkey: the one global shortcut whose press starts a dictation and whose
// release stops it. Registered from the stored settings at start-up and again after a
// settings change; each press and release is forwarded to the pipeline, which owns the
// dictation's phase. Also holds the re-warm of the speech connection after the network came
// back.
//
// Threads: the shortcut facility reports on its own thread; the controller hands each event
// to the UI thread (on_hotkey_event), which forwards it to the pipeline.
// change_hotkey may be called from any thread.
namespace parlavo::hotkey {

struct HotkeyLinks {
    core::AppHandle const& app;
    platform::GlobalShortcuts& shortcuts;
    injection::ActiveApp& active_app;
    auth::AuthManager& auth;
    auth::CredentialManager& credentials;
    pipeline::PipelineOrchestrator& pipeline;
    boost::asio::thread_pool::executor_type blocking;
    // Runs a function on the shell's UI thread, later.
    std::function<void(std::function<void()>)> post_to_ui_thread;
};

class HotkeyController {
public:
    explicit HotkeyController(HotkeyLinks links);
    ~HotkeyController();
    HotkeyController(HotkeyController const&) = delete;
    HotkeyController& operator=(HotkeyController const&) = delete;

    // Start-up: registers the stored hotkey (blocking settings read; UI thread).
    void setup_hotkey();
    // Applies a changed hotkey text (the stored one is already the new one).
    void change_hotkey(std::string_view old_text, std::string_view new_text);
    // Warms the speech connection again once the network is back.
    boost::asio::awaitable<void> rewarm_after_reconnect();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
