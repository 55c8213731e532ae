#pragma once

#include <string_view>

namespace parlavo::core {
class EventSink;
class WindowLookup;
}

// How a sign-in that finishes in the background (browser callback, Google poll) reaches the
// user: failures as "auth-error" to the main window, and the main window brought forward
// once the sign-in is over. "auth-error" is always sent; bringing the window forward is
// skipped, not deferred, while a dictation is in progress, so that a sign-in never takes the
// focus away from the application being dictated into. Any thread.
namespace parlavo::auth {

// {"error": code, "message": message} to "main"; a failure to send is ignored.
void emit_auth_error(core::EventSink& events, std::string_view code, std::string_view message);

// Shows and then focuses the main window, when there is one and no dictation is in
// progress; the results of both requests are ignored.
void bring_main_window_forward(core::WindowLookup& windows);

}
