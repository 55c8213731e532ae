#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/boot_clock.h"

namespace parlavo::runtime {
class Clock;
}

// Decides whether an auth callback may act. Any web page or program can open a callback
// link, so a callback is only acted on while this process is waiting for one: the user was
// sent to the browser to sign in, or the service was asked for a sign-up confirmation or a
// password-reset e-mail whose link comes back as a callback. Such a flow is pending from the
// moment it starts until a callback is admitted or the pending window (Timings) runs out;
// the window counts time the machine spent suspended, so a sign-in begun before a night's
// sleep is no longer pending the next morning.
//
// It also holds the verifier of a pending PKCE sign-in, which the callback that brings the
// code takes (a verifier is used at most once).
//
// Built once at start-up and shared by reference. The commands call `expect` and
// `store_pkce_verifier` on the runtime thread; the callback handler calls the rest on the
// thread that delivers deep links. Every member takes one mutex for an instant.
namespace parlavo::auth {

// What the program started that ends with a callback.
enum class CallbackFlow { BrowserSignIn, SignUpConfirmation, PasswordReset };

std::string_view flow_name(CallbackFlow flow);

class CallbackGate {
public:
    CallbackGate(runtime::Clock& clock, std::chrono::milliseconds pending_window);
    CallbackGate(CallbackGate const&) = delete;
    CallbackGate& operator=(CallbackGate const&) = delete;

    // Marks a flow as started now; call it right before the user is sent to the browser or
    // the e-mail is requested. A later start renews the window.
    void expect(CallbackFlow flow);
    // True when a flow started within the pending window and no callback has been admitted
    // since; the flow then counts as completed, so of two callbacks racing for one flow
    // only the first acts.
    bool admit();

    // Keeps the verifier of a PKCE sign-in for the callback that brings its code.
    void store_pkce_verifier(std::string verifier);
    // The stored verifier, leaving the slot empty; none when there is none.
    std::optional<std::string> take_pkce_verifier();

private:
    runtime::Clock& m_clock;
    std::chrono::milliseconds m_window;
    mutable std::mutex m_mutex;
    std::optional<runtime::BootClock::time_point> m_started;
    std::optional<std::string> m_verifier;
};

}
