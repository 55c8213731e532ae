#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The account state as the web interface sees it: the reply of the account commands and
// the payload of "auth-state-changed". Plain values; any thread.
namespace parlavo::auth {

struct AuthState {
    bool is_signed_in = false;
    // The email claim of the session's access token; none when signed out or unclaimed.
    std::optional<std::string> email;
    bool onboarding_completed = false;

    // Compact text, keys in declaration order, "email" always present (null when none).
    std::string write_json() const;
    void write_json(std::string& out) const;
    // The same as a value tree (an event payload).
    nlohmann::json to_json_value() const;

    bool operator==(AuthState const&) const = default;
};

// The reply of the sign-up command.
struct SignUpOutcome {
    // The account still has to be confirmed through the e-mail link.
    bool needs_confirmation = false;
    std::optional<AuthState> auth_state;

    // Compact text; "auth_state" always present (null when none).
    std::string write_json() const;
    void write_json(std::string& out) const;

    bool operator==(SignUpOutcome const&) const = default;
};

}
