/*
 * Registers the dictation shortcut and routes its key events to the pipeline. Start-up and a
 * settings change both end in register_hotkey, which expects the registration lock to be held
 * already. An event goes from the facility's thread to the UI thread, where on_hotkey_event checks
 * it against the pipeline's holding state: a press counts only while nothing is held, a release
 * only while something is. No copy of that state is kept here, so the two cannot drift apart.
 */
#include "hotkey/hotkey.h"

#include <cstdio>
#include <cstdlib>

#include "devlog/log.h"
#include "hotkey/detail/controller_impl.h"
#include "hotkey/detail/log_target.h"
#include "injection/active_app.h"
#include "pipeline/orchestrator.h"
#include "settings/load_settings.h"
#include "text/debug_form.h"

namespace parlavo::hotkey {
namespace {

using detail::log_target;

// The Fn key is not a key the desktop reports, so the settings' "fn" cannot be listened to.
bool is_fn_key(std::string_view text)
{
    // Matches the whole text in either letter case: "Fn" is caught, while "fn+a" has four
    // characters and goes on to the parser.
    return text.size() == 2 && (text[0] == 'f' || text[0] == 'F') && (text[1] == 'n' || text[1] == 'N');
}

platform::Shortcut default_shortcut()
{
    // This is the last fallback of register_hotkey, with nothing left to try after it, so a
    // failure to parse the literal ends the program.
    auto parsed = platform::parse_shortcut("F9");
    if (!parsed.has_value()) {
        std::fputs("default shortcut must be valid\n", stderr);
        std::abort();
    }
    return *parsed;
}

}

HotkeyController::HotkeyController(HotkeyLinks links)
    : m_impl(std::make_shared<Impl>(std::move(links)))
{
}

// Drops only the controller's own reference; a task still running holds another and keeps the
// state until it ends.
HotkeyController::~HotkeyController() = default;

void HotkeyController::setup_hotkey()
{
    // The blocking read comes before the lock, so a slow store does not hold up a change made on
    // another thread.
    auto const hotkey = settings::load_settings(m_impl->links.app).hotkey;
    if (hotkey.empty()) {
        PLOG_WARN(log_target, "No hotkey configured");
        return;
    }
    if (is_fn_key(hotkey)) {
        PLOG_WARN(log_target, "Fn key listener is only supported on macOS");
        return;
    }
    std::lock_guard lock(m_impl->registration);
    m_impl->register_hotkey(hotkey);
}

void HotkeyController::change_hotkey(std::string_view old_text, std::string_view new_text)
{
    // Swapping the shortcut under a held key would lose its release; the stored text takes
    // effect at the next change or start.
    if (m_impl->links.pipeline.holding()) {
        PLOG_WARN(log_target, "Hotkey change requested while recording is active — skipping");
        return;
    }
    PLOG_INFO(log_target, "Re-registering hotkey: '{}' → '{}'", old_text, new_text);
    std::lock_guard lock(m_impl->registration);
    if (!old_text.empty() && !is_fn_key(old_text)) {
        // Removes everything rather than the old text's shortcut: if the old text did not parse,
        // the live shortcut is F9, which that text does not name. An old text that is empty or
        // "fn" registered nothing, so the step is skipped for it.
        auto const removed = m_impl->links.shortcuts.unregister_all_shortcuts();
        if (!removed.has_value())
            PLOG_WARN(log_target, "Failed to unregister old shortcuts: {}", removed.error());
    }
    if (new_text.empty()) {
        PLOG_WARN(log_target, "New hotkey is empty — no hotkey registered");
        return;
    }
    if (is_fn_key(new_text)) {
        PLOG_WARN(log_target, "Fn key listener is only supported on macOS");
        PLOG_INFO(log_target, "Hotkey switched to Fn (Globe key)");
        return;
    }
    m_impl->register_hotkey(new_text);
    PLOG_INFO(log_target, "Hotkey switched to {}", new_text);
}

boost::asio::awaitable<void> HotkeyController::rewarm_after_reconnect() { return Impl::rewarm_after_reconnect(m_impl); }

void HotkeyController::Impl::register_hotkey(std::string_view text)
{
    auto parsed = platform::parse_shortcut(text);
    if (!parsed.has_value()) {
        PLOG_ERROR(log_target, "Invalid hotkey '{}': {}", text, parsed.error());
        parsed = default_shortcut();
    }
    // The facility reports on its own thread; the pipeline's hold only stays free of races
    // while every key event is handled on one thread.
    std::weak_ptr<Impl> weak = weak_from_this();
    // The reference is locked once on the facility's thread and again on the UI thread, because
    // the controller may go away while the posted function waits its turn. A strong capture would
    // let the registered handler itself keep the state alive.
    auto handler = [weak](platform::ShortcutEvent const& event) {
        auto self = weak.lock();
        if (!self)
            return;
        self->links.post_to_ui_thread([weak, event] {
            if (auto alive = weak.lock())
                alive->on_hotkey_event(event);
        });
    };
    auto const registered = links.shortcuts.register_shortcut(*parsed, std::move(handler));
    if (registered.has_value())
        PLOG_INFO(log_target, "Registered hotkey: {}", text);
    else
        PLOG_ERROR(log_target, "Failed to register hotkey '{}': {}", text, registered.error());
}

void HotkeyController::Impl::on_hotkey_event(platform::ShortcutEvent const& event)
{
    bool const active = links.pipeline.holding();
    auto const shortcut = event.shortcut.text();
    if (event.state == platform::ShortcutState::Pressed) {
        // This check must come before the window query below: a repeated press during a hold would
        // otherwise record a new target window in the middle of a dictation.
        if (active) {
            PLOG_DEBUG(log_target, "Hotkey pressed but already active, ignoring");
            return;
        }
        // The window in front now is where the text goes; anything done first could change it.
        auto target = links.active_app.get_frontmost_app(injection::TargetCapture::Record);
        PLOG_INFO(log_target, "Hotkey pressed: {}, target={}", shortcut, text::debug_optional(target));
        links.pipeline.press(std::move(target), account());
        return;
    }
    if (!active) {
        PLOG_DEBUG(log_target, "Hotkey released but not active, ignoring");
        return;
    }
    PLOG_INFO(log_target, "Hotkey released: {}", shortcut);
    links.pipeline.release(account());
}

}
