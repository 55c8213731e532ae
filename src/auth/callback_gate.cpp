/*
 * Keeps at most one pending flow, as its start time and a running number, and beside it one PKCE
 * verifier in a separate slot. Starting a flow sets the time, and ending or admitting it clears
 * the time; a mutex guards both slots because callers come from different threads.
 */
#include "auth/callback_gate.h"

#include <utility>

#include "devlog/log.h"
#include "runtime/clock.h"

namespace parlavo::auth {
namespace {

constexpr std::string_view callback_gate_log_target = "parlavo_lib::auth";

}

std::string_view flow_name(CallbackFlow flow)
{
    switch (flow) {
    case CallbackFlow::BrowserSignIn:
        return "browser sign-in";
    case CallbackFlow::SignUpConfirmation:
        return "sign-up confirmation";
    case CallbackFlow::PasswordReset:
        return "password reset";
    }
    return "sign-in";
}

CallbackGate::CallbackGate(runtime::Clock& clock, std::chrono::milliseconds pending_window)
    : m_clock(clock)
    , m_window(pending_window)
{
}

PendingFlow CallbackGate::expect(CallbackFlow flow)
{
    PendingFlow started;
    {
        std::lock_guard lock(m_mutex);
        m_started = m_clock.boot_now();
        // Numbers begin at 1 and are not reused: if flow 1 is started again as 2, withdrawing 1
        // finds 2 pending and changes nothing.
        started.id = ++m_pending_id;
    }
    PLOG_DEBUG(callback_gate_log_target, "Expecting an auth callback for a {}", flow_name(flow));
    return started;
}

void CallbackGate::withdraw(PendingFlow flow)
{
    std::lock_guard lock(m_mutex);
    if (flow.id == m_pending_id)
        m_started.reset();
}

void CallbackGate::close()
{
    std::lock_guard lock(m_mutex);
    m_started.reset();
}

bool CallbackGate::admit()
{
    std::lock_guard lock(m_mutex);
    // The start is cleared before its age is checked, so a callback that comes too late also ends
    // the flow.
    auto const started = std::exchange(m_started, std::nullopt);
    return started.has_value() && m_clock.boot_now() - *started <= m_window;
}

void CallbackGate::store_pkce_verifier(std::string verifier)
{
    std::lock_guard lock(m_mutex);
    m_verifier = std::move(verifier);
}

std::optional<std::string> CallbackGate::take_pkce_verifier()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_verifier, std::nullopt);
}

}
