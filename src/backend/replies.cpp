/*
 * Turns parsed JSON replies into their structs by way of constant tables. Each field table ties
 * keys to members, a shape joins the table with the record's name, and from_json_value passes that
 * shape to the shared record reader. Two replies describe their fields by member pointer alone,
 * while the settings reply spells out its own callbacks.
 */
#include "backend/replies.h"

#include "json/record.h"

namespace parlavo::backend {
namespace {

using json::Presence;

constexpr json::Field<CredentialResponse> credential_fields[] = {
    json::field<&CredentialResponse::stt_token>("stt_token"),
    json::field<&CredentialResponse::expires_in>("expires_in"),
};
constexpr json::RecordShape<CredentialResponse> credential_shape{"CredentialResponse", credential_fields};

// The value is taken as it stands: what it must hold is for the merge to judge key by key.
constexpr json::Field<SettingsResponse> settings_fields[] = {{
    .name = "settings",
    .presence = Presence::Required,
    .when_absent = json::WhenAbsent::WriteNull,
    .read = [](nlohmann::json const& value, SettingsResponse& reply) -> json::JsonResult<void> {
        // No type check is made, so a string or number is stored as readily as an object and this
        // callback never reports an error.
        reply.settings = value;
        return {};
    },
    .write = [](std::string& out, SettingsResponse const& reply) { out += json::dump(reply.settings); },
    .to_value = [](SettingsResponse const& reply) { return reply.settings; },
    .absent = [](SettingsResponse const&) { return false; },
}};
// The absent callback in this table returns false even when settings holds null, so a null still
// counts as a present value.
constexpr json::RecordShape<SettingsResponse> settings_shape{"SettingsResponse", settings_fields};

constexpr json::Field<PollResponse> poll_fields[] = {
    json::field<&PollResponse::access_token>("access_token"),
    json::field<&PollResponse::refresh_token>("refresh_token"),
};
constexpr json::RecordShape<PollResponse> poll_shape{"PollResponse", poll_fields};

}

json::JsonResult<CredentialResponse> CredentialResponse::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, credential_shape);
}

json::JsonResult<SettingsResponse> SettingsResponse::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, settings_shape);
}

json::JsonResult<PollResponse> PollResponse::from_json_value(nlohmann::json const& value)
{
    return json::read_record(value, poll_shape);
}

}
