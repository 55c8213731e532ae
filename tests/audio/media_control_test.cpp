/*
 * Checks that media players are paused for a dictation and that only those paused by the control
 * are started again. The control asks the players to pause whatever is playing, remembers the
 * names it gets back and hands them over on resume. Most tests use a fake that keeps a status for
 * each player; the last one uses a player set that blocks, to overlap a pause and a resume from
 * two threads.
 */
#include "audio/media_control.h"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_media_players.h"
#include "support/log_capture.h"

namespace parlavo::audio {
namespace {

using testing::FakeMediaPlayers;
using testing::LogCapture;

constexpr std::string_view media_control_target = "parlavo_lib::audio::media_control";

// Keeps only the records of the media control target, so lines logged by other code cannot upset
// the exact comparisons.
std::vector<std::string> messages(LogCapture const& logs)
{
    std::vector<std::string> found;
    for (auto const& record : logs.records())
        if (record.target == media_control_target)
            found.push_back(record.message);
    return found;
}

// Only "music" is playing at the pause, so only it is remembered. Resuming everything that is
// paused would wrongly start "video", which was paused beforehand.
TEST(MediaControl, ResumesOnlyWhatItPaused)
{
    auto players = std::make_shared<FakeMediaPlayers>(std::map<std::string, std::string>{
        {"org.mpris.MediaPlayer2.music", "Playing"},
        {"org.mpris.MediaPlayer2.video", "Paused"},
        {"org.mpris.MediaPlayer2.radio", "Stopped"},
    });
    MediaControl control(players);
    LogCapture logs;

    control.pause_media();
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.music"), "Paused");

    control.resume_media();
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.music"), "Playing");
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.video"), "Paused");
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.radio"), "Stopped");
    EXPECT_EQ(messages(logs), (std::vector<std::string>{"Pausing system media", "Resuming system media"}));
}

TEST(MediaControl, OnePauseIsAnsweredByAtMostOneResume)
{
    auto players = std::make_shared<FakeMediaPlayers>(
        std::map<std::string, std::string>{{"org.mpris.MediaPlayer2.music", "Playing"}});
    MediaControl control(players);
    LogCapture logs;

    // A resume without an earlier pause must neither call the players nor write a log line.
    control.resume_media();
    EXPECT_EQ(players->resume_calls(), 0);
    EXPECT_TRUE(messages(logs).empty());

    control.pause_media();
    control.resume_media();
    // The user pauses by hand after the dictation: a stray second resume must not undo it.
    players->set_status("org.mpris.MediaPlayer2.music", "Paused");
    control.resume_media();

    EXPECT_EQ(players->pause_calls(), 1);
    EXPECT_EQ(players->resume_calls(), 1);
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.music"), "Paused");
    EXPECT_EQ(messages(logs), (std::vector<std::string>{"Pausing system media", "Resuming system media"}));
}

// At the second pause "music" is already paused, so only "video" is newly reported. The names have
// to be added to the earlier ones; replacing them would leave "music" paused for good. One resume
// call then covers both.
TEST(MediaControl, SecondPauseAddsToTheFirst)
{
    auto players = std::make_shared<FakeMediaPlayers>(
        std::map<std::string, std::string>{{"org.mpris.MediaPlayer2.music", "Playing"}});
    MediaControl control(players);

    control.pause_media();
    players->set_status("org.mpris.MediaPlayer2.video", "Playing");
    control.pause_media();
    control.resume_media();

    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.music"), "Playing");
    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.video"), "Playing");
    EXPECT_EQ(players->resume_calls(), 1);
}

// Both log lines appear even though no player was playing, because they report the request and not
// its effect on a player.
TEST(MediaControl, NothingPlayingStartsNothing)
{
    auto players = std::make_shared<FakeMediaPlayers>(
        std::map<std::string, std::string>{{"org.mpris.MediaPlayer2.music", "Stopped"}});
    MediaControl control(players);
    LogCapture logs;

    control.pause_media();
    control.resume_media();

    EXPECT_EQ(players->status("org.mpris.MediaPlayer2.music"), "Stopped");
    EXPECT_EQ(messages(logs), (std::vector<std::string>{"Pausing system media", "Resuming system media"}));
}

// Holds `pause_playing` until released, as a slow player would.
class SlowPlayers final : public platform::MediaPlayers {
public:
    std::vector<std::string> pause_playing() override
    {
        std::unique_lock lock(m_mutex);
        m_pausing = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, so `wait_until_pausing` and `release` can take it meanwhile.
        // The flags are kept under the same mutex, so a notification sent before the other side
        // waits is not lost.
        m_changed.wait(lock, [this] { return m_release; });
        return {"org.mpris.MediaPlayer2.music"};
    }

    void resume(std::vector<std::string> const& players) override
    {
        std::lock_guard lock(m_mutex);
        resumed = players;
    }

    void wait_until_pausing()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pausing; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }

    // Written under the mutex but read without it, which is fine once both threads have been
    // joined.
    std::vector<std::string> resumed;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pausing = false;
    bool m_release = false;
};

// The name of the paused player is known only after `pause_playing` returns. A resume that did not
// wait would find nothing to resume, and the player would stay paused after the dictation.
TEST(MediaControl, ResumeDuringAPauseWaitsForIt)
{
    auto players = std::make_shared<SlowPlayers>();
    MediaControl control(players);

    std::thread pausing([&] { control.pause_media(); });
    // The resume thread may start only when the pause is certainly under way; otherwise it could
    // run first and have nothing to answer.
    players->wait_until_pausing();
    std::thread resuming([&] { control.resume_media(); });
    // Give the resume time to arrive while the players are still being paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    players->release();
    pausing.join();
    resuming.join();

    EXPECT_EQ(players->resumed, std::vector<std::string>{"org.mpris.MediaPlayer2.music"});
}

}
}
