#include "audio/media_control.h"

#include <algorithm>
#include <utility>

#include "devlog/log.h"

namespace parlavo::audio {

namespace {

constexpr std::string_view media_control_log_target = "parlavo_lib::audio::media_control";

}

MediaControl::MediaControl(std::shared_ptr<platform::MediaPlayers> players)
    : m_players(std::move(players))
{
}

void MediaControl::pause_media()
{
    std::lock_guard lock(m_mutex);
    PLOG_INFO(media_control_log_target, "Pausing system media");
    // A second pause before the resume adds to what the first one paused, so the one
    // resume answers both.
    for (std::string& player : m_players->pause_playing())
        if (std::find(m_paused.begin(), m_paused.end(), player) == m_paused.end())
            m_paused.push_back(std::move(player));
    m_paused_by_us = true;
}

void MediaControl::resume_media()
{
    std::lock_guard lock(m_mutex);
    if (!std::exchange(m_paused_by_us, false))
        return;
    PLOG_INFO(media_control_log_target, "Resuming system media");
    m_players->resume(std::exchange(m_paused, {}));
}

}
