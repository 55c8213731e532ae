#include "pipeline/orchestrator.h"

#include <thread>

#include "audio/media_control.h"
#include "audio/volume.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;

}

asio::awaitable<void> PipelineOrchestrator::quiet_output()
{
    // The media key takes a moment; the start does not wait for it.
    std::thread([media = m_links.media] { media->pause_media(); }).detach();
    auto& volume = m_links.volume;
    auto silenced = co_await runtime::run_blocking(m_links.blocking, [&volume] { return audio::silence_system_output(volume); });
    // A pair still here was saved by an earlier start and never restored: the speakers are
    // silent because of us, and what was just read is our own silence, not the user's level.
    if (!m_saved_output && silenced)
        m_saved_output = std::make_unique<audio::SavedOutput>(*silenced);
}

asio::awaitable<void> PipelineOrchestrator::restore_output()
{
    // The media control resumes only what its own pause stopped, so this is harmless when
    // nothing was paused, and a setting switched off meanwhile leaves nothing paused.
    co_await runtime::run_blocking(m_links.blocking, [media = m_links.media] { media->resume_media(); });
    if (!m_saved_output)
        co_return;
    auto const saved = *m_saved_output;
    m_saved_output.reset();
    auto& volume = m_links.volume;
    co_await runtime::run_blocking(m_links.blocking, [&volume, saved] { audio::restore_system_output(volume, saved); });
}

}
