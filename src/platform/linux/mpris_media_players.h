#pragma once

#include <chrono>

#include "platform/media_players.h"

namespace parlavo::platform::linux {

// Media players reached over MPRIS on the D-Bus session bus: every name under
// "org.mpris.MediaPlayer2." is a player. Only players reporting "Playing" are paused,
// and only those still "Paused" are played again, so nothing starts that the user had
// not been listening to. Without a session bus every call does nothing. Calls block the
// calling thread; each call to a player waits at most the given time limit.
class MprisMediaPlayers final : public MediaPlayers {
public:
    static constexpr std::chrono::milliseconds default_call_limit{500};

    explicit MprisMediaPlayers(std::chrono::milliseconds call_limit = default_call_limit);

    std::vector<std::string> pause_playing() override;
    void resume(std::vector<std::string> const& players) override;

private:
    std::chrono::milliseconds m_call_limit;
};

}
