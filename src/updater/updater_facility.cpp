/*
 * Exposes the updater to the page as commands that take JSON arguments and answer through a reply.
 * A handler first checks its arguments and rejects bad ones at once; valid calls become coroutines
 * spawned on the runtime, which resolve or reject the reply when done. The handlers share one
 * Updater, and its table is touched only from that spawned work.
 */
#include "updater/updater_facility.h"

#include <limits>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "runtime/spawn.h"

namespace parlavo::updater {
namespace {

namespace asio = boost::asio;

void answer(shell::CommandReply& reply, Result<nlohmann::json> result)
{
    if (result.has_value())
        reply.resolve(std::move(*result));
    else
        reply.reject(result.error().to_json_value());
}

// No update becomes JSON null, which the page can tell from a failure, as that rejects the reply.
// Absent date and notes are sent as null members, not left out.
nlohmann::json to_json(std::optional<AvailableUpdate> const& update)
{
    if (!update)
        return nullptr;
    // The return type is spelled out because the two branches return different types.
    auto const text_or_null = [](std::optional<std::string> const& text) -> nlohmann::json {
        if (text)
            return *text;
        return nullptr;
    };
    return {
        {"rid", update->rid},
        {"currentVersion", update->current_version},
        {"version", update->version},
        {"date", text_or_null(update->date)},
        {"body", text_or_null(update->body)},
    };
}

// Null when the payload is not JSON or not an object. The pointer borrows from `call` and must not
// be kept past it.
nlohmann::json const* arguments_of(shell::CommandCall const& call)
{
    auto const* args = std::get_if<nlohmann::json>(&call.payload);
    return args && args->is_object() ? args : nullptr;
}

Result<ResourceId> rid_of(shell::CommandCall const& call)
{
    auto const* args = arguments_of(call);
    if (args) {
        auto const rid = args->find("rid");
        // The range is checked before the cast, or 4294967297 would wrap to 1 and name another
        // resource. Negative and fractional numbers are refused too.
        if (rid != args->end() && rid->is_number_unsigned()
            && rid->get<std::uint64_t>() <= std::numeric_limits<ResourceId>::max())
            return static_cast<ResourceId>(rid->get<std::uint64_t>());
    }
    return make_error(
        core::OtherError{fmt::format("{}: the argument \"rid\" is missing or not a resource id", call.command), {}});
}

// The page's progress channel: a number or a text, echoed in every report; none when the page
// asked for no reports.
Result<DownloadProgress> progress_of(core::EventSink& events, shell::CommandCall const& call)
{
    auto const* args = arguments_of(call);
    // Only a missing member means no reports; an explicit null is present and is refused below.
    if (!args || !args->contains("onEvent"))
        return DownloadProgress{};
    auto const& channel = (*args)["onEvent"];
    if (!channel.is_number_integer() && !channel.is_string())
        return make_error(
            core::OtherError{fmt::format("{}: the argument \"onEvent\" is not a channel id", call.command), {}});
    return DownloadProgress(events, call.window_label, channel);
}

// Holds `work` in its own coroutine frame. A lambda coroutine reads its captures from the lambda
// object, so that object has to live until the work finishes; the reply is kept alive the same
// way.
template <typename Work> asio::awaitable<void> work_then_answer(std::shared_ptr<shell::CommandReply> reply, Work work)
{
    answer(*reply, co_await work());
}

// Runs `work` on the runtime and answers the page with its outcome.
template <typename Work>
void run_and_answer(asio::any_io_executor const& runtime, shell::CommandCall const& call, std::string name, Work work)
{
    // Only the reply is taken from `call`, so the coroutine does not depend on the call after the
    // handler returns.
    runtime::spawn(runtime, work_then_answer(call.reply, std::move(work)), std::move(name));
}

}

void register_updater_facility(shell::Shell& shell, shell::UpdaterSettings settings, std::string running_version,
                               asio::any_io_executor runtime, UpdaterOptions options)
{
    // Shared by the handlers and by running work, so the Updater outlives a coroutine still using
    // it.
    auto updater = std::make_shared<Updater>(std::move(settings), std::move(running_version), std::move(options));

    shell.add_facility_command("updater", "check", [updater, runtime](shell::CommandCall& call) {
        run_and_answer(runtime, call, "updater check", [updater]() -> asio::awaitable<Result<nlohmann::json>> {
            auto update = co_await updater->check();
            CO_RETURN_IF_ERROR(update);
            co_return to_json(*update);
        });
    });

    // A borrowed pointer: the shell has to outlive the handlers and the downloads that report
    // through it.
    auto* events = static_cast<core::EventSink*>(&shell);
    // Builds the handler for both download commands; `install` selects which Updater method runs.
    auto const downloading = [events, updater, runtime](bool install) {
        return [events, updater, runtime, install](shell::CommandCall& call) {
            auto rid = rid_of(call);
            auto progress = progress_of(*events, call);
            // Both arguments are checked before anything is spawned. If both are wrong, the page
            // gets the error about "rid".
            if (!rid.has_value() || !progress.has_value()) {
                call.reply->reject((rid.has_value() ? progress.error() : rid.error()).to_json_value());
                return;
            }
            // The lambda is mutable because it moves `progress` out, so it can run only once,
            // which is how work_then_answer uses it.
            run_and_answer(runtime, call, "updater download",
                           [updater, install, rid = *rid,
                            progress = std::move(*progress)]() mutable -> asio::awaitable<Result<nlohmann::json>> {
                               auto done = install ? co_await updater->download_and_install(rid, std::move(progress))
                                                   : co_await updater->download(rid, std::move(progress));
                               CO_RETURN_IF_ERROR(done);
                               co_return nlohmann::json(nullptr);
                           });
        };
    };
    shell.add_facility_command("updater", "download", downloading(false));
    shell.add_facility_command("updater", "download_and_install", downloading(true));

    // Builds handlers for the Updater methods that take just an id. They do not suspend, but are
    // still spawned so that they run on the runtime like the downloads.
    auto const by_rid = [updater, runtime](Result<void> (Updater::*operation)(ResourceId), std::string name) {
        return [updater, runtime, operation, name](shell::CommandCall& call) {
            auto rid = rid_of(call);
            if (!rid.has_value()) {
                call.reply->reject(rid.error().to_json_value());
                return;
            }
            run_and_answer(runtime, call, name,
                           [updater, operation, rid = *rid]() -> asio::awaitable<Result<nlohmann::json>> {
                               CO_RETURN_IF_ERROR(((*updater).*operation)(rid));
                               co_return nlohmann::json(nullptr);
                           });
        };
    };
    shell.add_facility_command("updater", "install", by_rid(&Updater::install, "updater install"));
    // Registered under "resources", not "updater", though it closes ids of this Updater's table
    // alone.
    shell.add_facility_command("resources", "close", by_rid(&Updater::close, "updater resource close"));
}

}
