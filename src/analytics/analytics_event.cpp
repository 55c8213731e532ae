/*
 * Turns recorded events into JSON text, with each event of a batch appending its object to one
 * shared output string.
 */
#include "analytics/analytics_event.h"

#include "json/object_writer.h"

namespace parlavo::analytics {

void AnalyticsEvent::write_json(std::string& out) const
{
    json::ObjectWriter object(out);
    object.field("event_name", event_name);
    object.field("product", product);
    object.field("user_id", user_id);
    object.field("anonymous_id", anonymous_id);
    object.field("session_id", session_id);
    object.field("platform", platform);
    object.field("app_version", app_version);
    object.field("locale", locale);
    // The value goes straight into the string the writer is filling, so it must follow its key
    // directly and come before the object is closed.
    object.key("properties");
    // The caller's value may hold any text; invalid UTF-8 is replaced rather than thrown.
    out += properties.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    object.close();
}

std::string write_batch(std::vector<AnalyticsEvent> const& events)
{
    // An empty list gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i != 0)
            out += ',';
        events[i].write_json(out);
    }
    out += ']';
    return out;
}

}
