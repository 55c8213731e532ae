/*
 * Sets logging up in an order that matters: parse the filter, store the queue's receiving end,
 * install the logger, and publish the maximum level last. The receiver waits in a mutex-guarded
 * slot until its consumer takes it, and entries collect in the queue meanwhile.
 */
#include "devlog/init.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "devlog/dev_logger.h"

namespace parlavo::devlog {
namespace {

struct ReceiverSlot {
    std::mutex mutex;
    std::optional<CaptureReceiver> receiver;
};

ReceiverSlot& receiver_slot()
{
    static ReceiverSlot slot;
    return slot;
}

// A variable that is set but empty counts as set and yields an empty view, not the fallback. The
// view points into the environment, so it is used up before anything changes it.
std::string_view env_or(char const* name, std::string_view fallback)
{
    char const* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : fallback;
}

}

void init()
{
    auto parsed = LogFilter::parse(env_or("PARLAVO_LOG", "info"));
    // The logger is not installed yet, so these warnings go straight to standard error.
    for (auto const& directive : parsed.ignored)
        fmt::print(stderr, "warning: ignoring unknown PARLAVO_LOG directive \"{}\"\n", directive);
    // Read now because the filter is moved into the logger below.
    Level const max = parsed.filter.max_level();
    auto const style = parse_log_style(env_or("PARLAVO_LOG_STYLE", "auto"));

    auto queue = make_capture_queue();
    {
        auto& slot = receiver_slot();
        std::lock_guard lock(slot.mutex);
        slot.receiver = std::move(queue.receiver);
    }
    auto logger =
        std::make_unique<DevLogger>(std::move(parsed.filter), StderrWriter::for_stderr(style), std::move(queue.sender));
    if (!set_logger(std::move(logger))) {
        std::fputs("failed to set logger\n", stderr);
        std::abort();
    }
    // The facade starts at Off and rejects records until this call, by which time the logger is in
    // place.
    set_max_level(max);
}

std::optional<CaptureReceiver> take_capture_receiver()
{
    auto& slot = receiver_slot();
    std::lock_guard lock(slot.mutex);
    // exchange() empties the slot; a plain move would leave the optional engaged with a moved-from
    // receiver, and a second caller would seem to get one.
    return std::exchange(slot.receiver, std::nullopt);
}

}
