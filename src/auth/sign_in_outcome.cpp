/*
 * Sends sign-in errors to the main window and raises that window; both functions discard the
 * results of their calls, so a caller learns nothing of a failed send, show or focus.
 */
#include "auth/sign_in_outcome.h"

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "core/recording_guard.h"

namespace parlavo::auth {
namespace {

constexpr std::string_view main_window = "main";

}

void emit_auth_error(core::EventSink& events, std::string_view code, std::string_view message)
{
    nlohmann::json const payload = {{"error", code}, {"message", message}};
    (void)events.emit_event_to(main_window, "auth-error", payload);
}

void bring_main_window_forward(core::WindowLookup& windows)
{
    if (core::dictation_in_progress())
        return;
    if (!windows.has_window(main_window))
        return;
    (void)windows.show_window(main_window);
    (void)windows.focus_window(main_window);
}

}
