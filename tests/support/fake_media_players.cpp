/*
 * Models media players as a map from name to status text, which pausing and resuming rewrite under
 * one mutex. pause_playing() returns the names it changed, so a caller can hand exactly those to
 * resume(). Each pause also wakes a test blocked in wait_for_pause_calls().
 */
#include "support/fake_media_players.h"

namespace parlavo::testing {

FakeMediaPlayers::FakeMediaPlayers(std::map<std::string, std::string> statuses)
    : m_statuses(std::move(statuses))
{
}

std::vector<std::string> FakeMediaPlayers::pause_playing()
{
    std::lock_guard lock(m_mutex);
    ++m_pause_calls;
    std::vector<std::string> paused;
    for (auto& [player, status] : m_statuses) {
        // With a "Playing" and b "Stopped", only a changes and is returned; a second call then
        // returns nothing but still counts.
        if (status == "Playing") {
            status = "Paused";
            paused.push_back(player);
        }
    }
    m_paused.notify_all();
    return paused;
}

void FakeMediaPlayers::resume(std::vector<std::string> const& players)
{
    std::lock_guard lock(m_mutex);
    ++m_resume_calls;
    for (auto const& player : players) {
        auto found = m_statuses.find(player);
        // An unknown name, or a player whose status was changed since the pause, is left alone.
        if (found != m_statuses.end() && found->second == "Paused")
            found->second = "Playing";
    }
}

std::string FakeMediaPlayers::status(std::string const& player) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_statuses.find(player);
    return found == m_statuses.end() ? std::string() : found->second;
}

void FakeMediaPlayers::set_status(std::string const& player, std::string status)
{
    std::lock_guard lock(m_mutex);
    m_statuses[player] = std::move(status);
}

int FakeMediaPlayers::pause_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_pause_calls;
}

int FakeMediaPlayers::resume_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_resume_calls;
}

bool FakeMediaPlayers::wait_for_pause_calls(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The count is tested before waiting, so earlier pauses count too.
    return m_paused.wait_for(lock, limit, [&] { return m_pause_calls >= count; });
}

}
