#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_players.h"

namespace parlavo::testing {

// Media players as names with a playback status ("Playing", "Paused", "Stopped"), acting
// as desktop players do: only playing ones pause, only paused ones play again.
class FakeMediaPlayers final : public platform::MediaPlayers {
public:
    explicit FakeMediaPlayers(std::map<std::string, std::string> statuses = {});

    std::vector<std::string> pause_playing() override;
    void resume(std::vector<std::string> const& players) override;

    std::string status(std::string const& player) const;
    void set_status(std::string const& player, std::string status);
    int pause_calls() const;
    int resume_calls() const;
    // Waits until `count` pauses have been made; false when `limit` passed first.
    bool wait_for_pause_calls(int count, std::chrono::milliseconds limit) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_paused;
    std::map<std::string, std::string> m_statuses;
    int m_pause_calls = 0;
    int m_resume_calls = 0;
};

}
