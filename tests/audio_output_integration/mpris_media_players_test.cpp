/*
 * Exercises media pausing and resuming against fake MPRIS players on a D-Bus session bus. Tests
 * start fakes with a chosen playback status, pause through MprisMediaPlayers directly or through
 * MediaControl, and then read the status back from the fakes. The list returned by pause_playing
 * is what ties a resume to the players it may start again. Without a session bus address the tests
 * are skipped.
 */
#include "platform/linux/mpris_media_players.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "audio/media_control.h"
#include "fake_mpris_player.h"

namespace parlavo::platform::linux {
namespace {

using testing::FakeMprisPlayer;

class MprisPlayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "DBUS_SESSION_BUS_ADDRESS is not set: no test session bus";
    }

    std::unique_ptr<FakeMprisPlayer> player(std::string const& suffix, std::string status)
    {
        auto started = FakeMprisPlayer::start(suffix, std::move(status));
        // Records the failure but still returns the null pointer, so each test has to assert the
        // pointer before using it.
        EXPECT_NE(started, nullptr) << "cannot start player " << suffix;
        return started;
    }
};

TEST_F(MprisPlayers, PausesWhatPlaysAndPlaysOnlyThatAgain)
{
    auto music = player("parlavo_music", "Playing");
    auto video = player("parlavo_video", "Paused");
    auto radio = player("parlavo_radio", "Stopped");
    ASSERT_TRUE(music && video && radio);
    MprisMediaPlayers players;

    std::vector<std::string> paused = players.pause_playing();

    EXPECT_EQ(paused, std::vector<std::string>{music->bus_name()});
    EXPECT_EQ(music->status(), "Paused");
    players.resume(paused);
    EXPECT_EQ(music->status(), "Playing");
    EXPECT_EQ(video->status(), "Paused");
    EXPECT_EQ(radio->status(), "Stopped");
}

TEST_F(MprisPlayers, LeavesAPlayerTheUserStoppedMeanwhile)
{
    auto music = player("parlavo_music", "Playing");
    ASSERT_TRUE(music);
    audio::MediaControl control(std::make_shared<MprisMediaPlayers>());

    control.pause_media();
    EXPECT_EQ(music->status(), "Paused");
    music->set_status("Stopped");
    control.resume_media();

    EXPECT_EQ(music->status(), "Stopped");
    // The status alone would not show a play request that came before some later stop; the call
    // count does.
    EXPECT_EQ(music->play_calls(), 0);
}

TEST_F(MprisPlayers, VanishedPlayerIsPassedOver)
{
    auto music = player("parlavo_music", "Playing");
    ASSERT_TRUE(music);
    MprisMediaPlayers players;
    std::vector<std::string> paused = players.pause_playing();
    // The list still names the destroyed fake, so resume has to get past a player that no longer
    // exists.
    music.reset();

    players.resume(paused);
    EXPECT_TRUE(players.pause_playing().empty());
}

}
}
