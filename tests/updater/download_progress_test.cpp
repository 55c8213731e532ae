/*
 * Checks that download progress reaches the calling window as numbered messages on its channel,
 * with one count shared by a reporter and its copies.
 */
#include "updater/download_progress.h"

#include <gtest/gtest.h>

#include "support/recording_event_sink.h"

namespace parlavo::updater {
namespace {

using testing::EmittedEvent;
using testing::RecordingEventSink;

TEST(DownloadProgress, NumbersTheChannelsMessagesForTheCallingWindow)
{
    RecordingEventSink events;
    DownloadProgress progress(events, "main", "channel-3");
    // Copies report on the same channel, as the HTTP thread's copy does.
    auto copy = progress;
    // An unknown length is sent as a null contentLength, not left out.
    copy.started(std::nullopt);
    copy.received(333);
    // The copy has used indexes 0 and 1, so the original must go on with 2; a count of its own
    // would start at 0 again.
    progress.finished();

    auto const event = [](std::uint64_t index, nlohmann::json message) {
        return EmittedEvent{"main",
                            "updater://download-progress",
                            {{"channel", "channel-3"}, {"index", index}, {"message", std::move(message)}}};
    };
    EXPECT_EQ(events.events(), (std::vector<EmittedEvent>{
                                   event(0, {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}),
                                   event(1, {{"event", "Progress"}, {"data", {{"chunkLength", 333}}}}),
                                   event(2, {{"event", "Finished"}}),
                               }));
}

}
}
