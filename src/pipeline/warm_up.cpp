/*
 * Readies a speech connection before a dictation needs it: a credential is fetched, combined with
 * the settings and the microphone's rate into a configuration, and handed to the shared warm
 * connection. A change of settings drops the old connection before a new one is prepared.
 */
#include "pipeline/orchestrator.h"

#include <algorithm>

#include "audio/warm_capture.h"
#include "auth/credentials.h"
#include "devlog/log.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/speech_config.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;

}

asio::awaitable<Result<std::string>> PipelineOrchestrator::get_stt_credential(settings::AppSettings const& settings)
{
    // The settings are held by reference across this wait, so the caller must keep them alive
    // until the result is in.
    auto credential = co_await m_links.credentials.get_credential(api_base(settings), settings.access_token);
    if (credential.has_value())
        co_return std::move(*credential);
    PLOG_ERROR(log_target, "Failed to get STT credential: {}", credential.error());
    co_return tl::unexpected(
        AppError::transcription(fmt::format("Cannot get STT credential: {}", credential.error().to_string())));
}

asio::awaitable<void> PipelineOrchestrator::warm_up(settings::AppSettings settings)
{
    auto credential = co_await get_stt_credential(settings);
    // A missing credential only skips the warm-up; the caller is not told.
    if (!credential.has_value()) {
        PLOG_WARN(log_target, "Skipping warm-up: {}", credential.error());
        co_return;
    }
    auto config = detail::speech_config(settings, std::move(*credential), m_links.capture->source_rate());
    co_await m_warm_connection->warm(std::move(config));
}

asio::awaitable<void> PipelineOrchestrator::invalidate_and_rewarm(settings::AppSettings settings)
{
    // The fingerprint of no settings at all differs from any warmed for, so every change
    // of account or settings drops the connection, even one that changed nothing it used.
    co_await m_warm_connection->invalidate_if_changed(transcription::SonioxConfig{});
    // Without an access token the old connection is already gone and no new one is opened.
    if (settings.access_token.empty())
        co_return;
    co_await warm_up(std::move(settings));
}

}
