#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_players.h"

namespace parlavo::audio {

// Pauses the user's media while a dictation records and resumes it afterwards. It
// remembers what it paused itself and resumes only that, at most once per pause: media
// the user had paused stays paused.
//
// One instance serves the whole process. The pipeline calls `pause_media` on a
// short-lived thread of its own and `resume_media` on its own thread; a resume that comes
// while a pause is still talking to the players waits for it.
class MediaControl {
public:
    explicit MediaControl(std::shared_ptr<platform::MediaPlayers> players);

    void pause_media();
    void resume_media();

private:
    std::shared_ptr<platform::MediaPlayers> m_players;
    std::mutex m_mutex;
    bool m_paused_by_us = false;        // guarded by m_mutex
    std::vector<std::string> m_paused;  // guarded by m_mutex
};

}
