#include "pipeline/orchestrator.h"

#include <future>
#include <thread>
#include <utility>

#include "audio/media_control.h"
#include "audio/volume.h"
#include "devlog/log.h"
#include "pipeline/detail/log_target.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using detail::log_target;

}

asio::awaitable<void> PipelineOrchestrator::quiet_output()
{
    // The media key takes a moment; the start does not wait for it. The resume at the end
    // waits for it instead: a start that fails at once could otherwise resume before the
    // thread has even begun, find nothing paused, and the pause would then leave the
    // user's music off for good. A pause also waits for the one before it, so the last one
    // done means all are.
    std::promise<void> paused;
    auto previous = std::exchange(m_media_pause, paused.get_future().share());
    std::thread([media = m_links.media, before = m_before_media_pause, previous = std::move(previous),
                 paused = std::move(paused)]() mutable {
        if (before)
            before();
        if (previous.valid())
            previous.wait();
        media->pause_media();
        paused.set_value();
    }).detach();
    auto& volume = m_links.volume;
    auto silenced =
        co_await runtime::run_blocking(m_links.blocking, [&volume] { return audio::silence_system_output(volume); });
    // A pair still here was saved by an earlier start and never restored: the speakers are
    // silent because of us, and what was just read is our own silence, not the user's level.
    if (!m_saved_output && silenced)
        m_saved_output = std::make_unique<audio::SavedOutput>(*silenced);
}

asio::awaitable<void> PipelineOrchestrator::restore_output()
{
    // The media control resumes only what its own pause stopped, so this is harmless when
    // nothing was paused, and a setting switched off meanwhile leaves nothing paused. The
    // wait for a pause in flight ends: each player answers within a time limit of its own.
    co_await runtime::run_blocking(m_links.blocking, [media = m_links.media, pause = std::exchange(m_media_pause, {})] {
        if (pause.valid() && pause.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            PLOG_INFO(log_target, "restore_output: waiting for the media pause to finish");
            pause.wait();
        }
        media->resume_media();
    });
    if (!m_saved_output)
        co_return;
    auto const saved = *m_saved_output;
    m_saved_output.reset();
    auto& volume = m_links.volume;
    co_await runtime::run_blocking(m_links.blocking, [&volume, saved] { audio::restore_system_output(volume, saved); });
}

}
