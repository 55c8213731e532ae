#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/events.h"

// Reports an update download's progress to the page that asked for it.
//
// The page passes a channel id of its choosing (a number or a text) as "onEvent" in the
// arguments of "plugin:updater|download" or "plugin:updater|download_and_install". Each
// report goes to the calling window as the event "updater://download-progress":
//
//   {"channel": <the page's id>, "index": 0, "message": {"event": "Started", "data": {"contentLength": 1000}}}
//   {"channel": <the page's id>, "index": 1, "message": {"event": "Progress", "data": {"chunkLength": 333}}}
//   ...
//   {"channel": <the page's id>, "index": 4, "message": {"event": "Finished"}}
//
// "contentLength" is null when the server did not announce one. "index" counts the channel's
// messages from 0 in the order they were sent, so a page can put them in order and notice a
// gap. "Finished" is sent only once the download has been verified; a download that fails
// ends without it and the call is rejected. Pages listen to the event and keep the messages
// of their own channel.
//
// Started and Progress are sent from the HTTP thread, Finished from the runtime thread after
// the last of them; the event sink takes events from any thread in call order.
namespace parlavo::updater {

inline constexpr std::string_view download_progress_event = "updater://download-progress";

class DownloadProgress {
public:
    // Sends nothing: the page asked for no reports.
    DownloadProgress() = default;
    DownloadProgress(core::EventSink& events, std::string window, nlohmann::json channel);

    void started(std::optional<std::uint64_t> content_length);
    void received(std::size_t chunk_length);
    void finished();

private:
    void send(nlohmann::json message);

    core::EventSink* m_events = nullptr;
    std::string m_window;
    nlohmann::json m_channel;
    // Shared by the copies handed to the HTTP thread.
    std::shared_ptr<std::atomic<std::uint64_t>> m_next_index = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}
