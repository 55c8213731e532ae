#include "shell/gtk/builtin_facilities.h"

#include <memory>

#include <fmt/format.h>

namespace parlavo::shell::gtk {

namespace {

// The argument object of a call, or null when the page sent bytes or something else.
nlohmann::json const* argument_object(CommandCall const& call)
{
    auto const* args = std::get_if<nlohmann::json>(&call.payload);
    return args && args->is_object() ? args : nullptr;
}

// The text under `key`, or nullopt after rejecting the call for its absence.
std::optional<std::string> required_text(CommandCall& call, std::string_view key)
{
    auto const* args = argument_object(call);
    if (args) {
        auto found = args->find(key);
        if (found != args->end() && found->is_string())
            return found->get<std::string>();
    }
    call.reply->reject(fmt::format("invalid args `{}` for command `{}`: expected a text", key, call.command));
    return std::nullopt;
}

nlohmann::json optional_value(CommandCall const& call, std::string_view key)
{
    auto const* args = argument_object(call);
    if (!args)
        return nullptr;
    auto found = args->find(key);
    return found == args->end() ? nlohmann::json(nullptr) : *found;
}

// The window label an emit_to call names: a plain label or a target object with one.
std::optional<std::string> target_label(nlohmann::json const& target)
{
    if (target.is_string())
        return target.get<std::string>();
    if (target.is_object()) {
        auto label = target.find("label");
        if (label != target.end() && label->is_string())
            return label->get<std::string>();
    }
    return std::nullopt;
}

void add_event_facility(CommandRouter& router, std::shared_ptr<FacilityServices> services)
{
    // A page keeps its listeners itself and filters what arrives by target; the native side
    // records which events each window listens to, so that it sends no others. Only admitted
    // calls get here, so a window without the grant gets no listener at all.
    router.add_facility_command("event", "listen", [services](CommandCall& call) {
        auto event = required_text(call, "event");
        if (!event)
            return;
        auto handler = optional_value(call, "handler");
        services->page_listens(call.window_label, *event, handler);
        call.reply->resolve(std::move(handler));
    });
    router.add_facility_command("event", "unlisten", [services](CommandCall& call) {
        auto event = required_text(call, "event");
        if (!event)
            return;
        services->page_unlistens(call.window_label, *event, optional_value(call, "eventId"));
        call.reply->resolve(nullptr);
    });
    router.add_facility_command("event", "emit", [services](CommandCall& call) {
        auto event = required_text(call, "event");
        if (!event)
            return;
        services->page_emits(*event, std::nullopt, optional_value(call, "payload"));
        call.reply->resolve(nullptr);
    });
    router.add_facility_command("event", "emit_to", [services](CommandCall& call) {
        auto event = required_text(call, "event");
        if (!event)
            return;
        auto target = target_label(optional_value(call, "target"));
        if (!target) {
            call.reply->reject(
                fmt::format("invalid args `target` for command `{}`: expected a window label", call.command));
            return;
        }
        services->page_emits(*event, target, optional_value(call, "payload"));
        call.reply->resolve(nullptr);
    });
}

}

void add_builtin_facilities(CommandRouter& router, FacilityServices services_value)
{
    auto services = std::make_shared<FacilityServices>(std::move(services_value));
    add_event_facility(router, services);

    router.add_facility_command("app", "version",
                                [services](CommandCall& call) { call.reply->resolve(services->package.version); });
    router.add_facility_command("app", "name",
                                [services](CommandCall& call) { call.reply->resolve(services->package.name); });
    router.add_facility_command("app", "identifier",
                                [services](CommandCall& call) { call.reply->resolve(services->identifier); });

    router.add_facility_command("process", "exit", [services](CommandCall& call) {
        auto code = optional_value(call, "code");
        call.reply->resolve(nullptr);
        services->shell.exit_app(code.is_number_integer() ? code.get<int>() : 0);
    });
    // The page's call stays pending: the process it was made in is ending.
    router.add_facility_command("process", "restart", [services](CommandCall&) { services->shell.restart_process(); });

    // The shell hands pages no native resources, so there is nothing to release.
    router.add_facility_command("resources", "close", [](CommandCall& call) { call.reply->resolve(nullptr); });
}

}
