/*
 * Wraps each stage of a download in a small JSON message, numbers it and emits it to one window.
 * Delivery failures are logged at debug level and do not reach the caller, so the download carries
 * on.
 */
#include "updater/download_progress.h"

#include "devlog/log.h"

namespace parlavo::updater {
namespace {

constexpr std::string_view download_progress_log_target = "parlavo_lib::updater";

}

DownloadProgress::DownloadProgress(core::EventSink& events, std::string window, nlohmann::json channel)
    : m_events(&events)
    , m_window(std::move(window))
    , m_channel(std::move(channel))
{
}

void DownloadProgress::started(std::optional<std::uint64_t> content_length)
{
    nlohmann::json length = nullptr;
    if (content_length)
        length = *content_length;
    send({{"event", "Started"}, {"data", {{"contentLength", length}}}});
}

void DownloadProgress::received(std::size_t chunk_length)
{
    send({{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}});
}

void DownloadProgress::finished() { send({{"event", "Finished"}}); }

void DownloadProgress::send(nlohmann::json message)
{
    // A default-constructed object has no sink and takes no number.
    if (!m_events)
        return;
    // fetch_add returns the old value, so numbering starts at 0. The number is used up even if the
    // emit fails, which leaves the gap a page can notice.
    auto const index = m_next_index->fetch_add(1);
    auto const sent = m_events->emit_event_to(
        m_window, download_progress_event, {{"channel", m_channel}, {"index", index}, {"message", std::move(message)}});
    if (!sent.has_value())
        PLOG_DEBUG(download_progress_log_target, "Update download progress not delivered: {}", sent.error().message);
}

}
