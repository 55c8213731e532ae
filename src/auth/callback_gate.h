#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/boot_clock.h"

namespace parlavo::runtime {
class Clock;
}

// Decides whether an auth callback may act. Any web page or program can open a callback
// link, so a callback is only acted on while this process is waiting for one: the browser
// was opened for the user to sign in, or the service has sent a sign-up confirmation or a
// password-reset e-mail whose link comes back as a callback. Such a flow is pending from the
// moment it is under way until it ends: a callback is admitted, the flow fails or gives up
// (`withdraw`), any sign-in completes or the user signs out (`close`), or the pending window
// (Timings) runs out. The window counts time the machine spent suspended, so a sign-in begun
// before a night's sleep is no longer pending the next morning.
//
// It also holds the verifier of a pending PKCE sign-in, which the callback that brings the
// code takes (a verifier is used at most once).
//
// Built once at start-up and shared by reference. The commands, the Google poll and the
// account manager call it on the runtime thread; the callback handler on the thread that
// delivers deep links. Every member takes one mutex for an instant.
namespace parlavo::auth {

// What the program started that ends with a callback.
enum class CallbackFlow { BrowserSignIn, SignUpConfirmation, PasswordReset };

std::string_view flow_name(CallbackFlow flow);

// One start of a flow, so that the end of a flow that was started again meanwhile leaves the
// newer start pending.
struct PendingFlow {
    std::uint64_t id = 0;
};

class CallbackGate {
public:
    CallbackGate(runtime::Clock& clock, std::chrono::milliseconds pending_window);
    CallbackGate(CallbackGate const&) = delete;
    CallbackGate& operator=(CallbackGate const&) = delete;

    // Marks a flow as waiting for its callback from now on; call it once the browser is open
    // or the e-mail has been sent. A later start replaces the pending one and renews the window.
    PendingFlow expect(CallbackFlow flow);
    // The flow `flow` ended without its callback (it failed or gave up): it no longer waits,
    // unless another start has replaced it.
    void withdraw(PendingFlow flow);
    // A sign-in completed by any path, or the user signed out: whatever was pending is over.
    void close();
    // True when a flow started within the pending window and has not ended since; the flow
    // then counts as completed, so of two callbacks racing for one flow only the first acts.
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
    std::uint64_t m_pending_id = 0;
    std::optional<std::string> m_verifier;
};

}
