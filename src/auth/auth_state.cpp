/*
 * Writes the account state and the sign-up reply as JSON text, or the state as a value tree. The
 * overloads that return a string start an empty one and pass it to the appending overloads, which
 * lets a nested state go straight into its parent's buffer.
 */
#include "auth/auth_state.h"

#include "json/object_writer.h"

namespace parlavo::auth {

std::string AuthState::write_json() const
{
    std::string out;
    write_json(out);
    return out;
}

void AuthState::write_json(std::string& out) const
{
    json::ObjectWriter object(out);
    object.field("is_signed_in", is_signed_in);
    object.field("email", email);
    object.field("onboarding_completed", onboarding_completed);
    object.close();
}

nlohmann::json AuthState::to_json_value() const
{
    return {
        {"is_signed_in", is_signed_in},
        {"email", json::to_value(email)},
        {"onboarding_completed", onboarding_completed},
    };
}

std::string SignUpOutcome::write_json() const
{
    std::string out;
    write_json(out);
    return out;
}

void SignUpOutcome::write_json(std::string& out) const
{
    json::ObjectWriter object(out);
    object.field("needs_confirmation", needs_confirmation);
    // The value is appended to the same buffer after the key, so both branches below must write
    // something, or the key would stand without a value.
    object.key("auth_state");
    if (auth_state.has_value())
        auth_state->write_json(out);
    else
        out += "null";
    object.close();
}

}
