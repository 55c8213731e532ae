#pragma once

#include <string>
#include <vector>

namespace parlavo::platform {

// The desktop's media players, as far as they can be told to pause and to play. Where the
// desktop offers no way to reach them, nothing happens and nothing is reported. Calls
// block the calling thread briefly (each player answers within a short time limit) and
// may come from any thread.
class MediaPlayers {
public:
    virtual ~MediaPlayers();

    // Pauses every player that is playing now; returns those it paused.
    virtual std::vector<std::string> pause_playing() = 0;
    // Plays again those of `players` that are still paused.
    virtual void resume(std::vector<std::string> const& players) = 0;
};

}
