/*
 * Checks how a link becomes a program to run: which links are refused, what command an accepted
 * one turns into, and what happens once that command is started. The first tests only ask
 * command_for for its answer and start nothing. The fixture tests go through
 * open_with_system_handler with PATH pointing at a temporary folder, so a shell script placed
 * there is found in place of the desktop's program. The script leaves its arguments in a second
 * folder, where the test waits for them.
 */
#include "platform/linux/xdg_system_handler.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/result_assertions.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;

struct RefusalCase {
    std::string_view name;
    std::string uri;
    std::string_view error;
};

TEST(XdgSystemHandler, RefusesEverythingButWebMailAndKnownSettingsPages)
{
    RefusalCase const cases[] = {
        {.name = "file", .uri = "file:///etc/passwd", .error = "only http, https and mailto"},
        {.name = "javascript", .uri = "javascript:alert(1)", .error = "only http, https and mailto"},
        {.name = "own scheme", .uri = "parlavo://auth/callback", .error = "only http, https and mailto"},
        {.name = "no scheme", .uri = "example.com", .error = "only http, https and mailto"},
        {.name = "option-like", .uri = "--help", .error = "only http, https and mailto"},
        {.name = "empty", .uri = "", .error = "only http, https and mailto"},
        {.name = "scheme alone", .uri = "https:", .error = "only http, https and mailto"},
        {.name = "scheme lookalike", .uri = "https-evil:x", .error = "only http, https and mailto"},
        {.name = "newline", .uri = "https://example.com/\nx", .error = "control characters"},
        {.name = "nul", .uri = std::string("https://example.com/\0x", 22), .error = "control characters"},
        {.name = "delete", .uri = "https://example.com/\x7f", .error = "control characters"},
        {.name = "unknown settings page", .uri = "ms-settings:windowsupdate", .error = "unknown settings page"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const command = XdgSystemHandler::command_for(c.uri);
        ASSERT_ERROR(command);
        // Looks for a part of the message only, so the wording around it may change; which of the
        // three reasons is given may not.
        EXPECT_NE(command.error().to_string().find(c.error), std::string::npos) << command.error().to_string();
    }
}

TEST(XdgSystemHandler, WebAndMailLinksGoToXdgOpenAsOneArgument)
{
    // A space, $(...), backquotes and a semicolon would each be split or run by a shell. The
    // upper-case scheme must be accepted and also passed on in its original case.
    for (std::string const uri : {"https://example.com/a b?q=$(id)&x=`id`;rm", "HTTP://example.com", "mailto:a@b.c"}) {
        SCOPED_TRACE(uri);
        ASSERT_OK_AND_ASSIGN(auto const command, XdgSystemHandler::command_for(uri));
        EXPECT_EQ(command, (std::vector<std::string>{"xdg-open", uri}));
    }
}

// A PATH holding only stand-ins that write their arguments, one per line, then "end".
class SystemHandlerIntegration : public ::testing::Test {
protected:
    // The brackets show where each argument begins and ends: "a b" passed whole is recorded as [a
    // b], but split at the space it would give [a] and [b] on two lines. The closing "end" tells a
    // finished record from one still being written.
    void add_stand_in(std::string const& name)
    {
        auto const script = m_bin.path() / name;
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before it becomes executable.
        std::ofstream(script) << "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo end; } > '"
                              << (m_out.path() / name).string() << "'\n";
        ::chmod(script.c_str(), 0755);
    }

    // The stand-in's record once it is complete, taken away so that the next run writes anew;
    // nullopt when it never ran.
    std::optional<std::string> take_record_of(std::string const& name) const
    {
        auto const path = m_out.path() / name;
        // The handler program runs on its own, so its record may come after the call that started
        // it has returned. Polling every 10 ms gives up after about 500 tries.
        for (auto waited = 0ms; waited < 5s; waited += 10ms) {
            auto text = testing::read_text_file(path);
            if (text.ends_with("end\n")) {
                std::filesystem::remove(path);
                return text;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    testing::TempDir m_bin;
    testing::TempDir m_out;
    // Must stay below m_bin, whose path it reads while being constructed. Members are destroyed in
    // reverse, so this override ends before the folder is removed.
    testing::ScopedEnv m_path{"PATH", m_bin.path().c_str()};
    XdgSystemHandler m_handler;
};

// Linux lists children under the thread that started them, so the lists of all threads are added
// up. A child that has exited but was not waited for still counts.
std::size_t child_processes()
{
    std::size_t count = 0;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        while (children >> pid)
            ++count;
    }
    return count;
}

TEST_F(SystemHandlerIntegration, StartsXdgOpenWithTheLinkAsOneArgumentAndReapsIt)
{
    add_stand_in("xdg-open");
    std::string const uri = "https://example.com/a b?q=$(touch x)&y=`id`;echo";
    ASSERT_OK(m_handler.open_with_system_handler(uri));
    EXPECT_EQ(take_record_of("xdg-open"), "[" + uri + "]\nend\n");

    auto waited = 0ms;
    // The script writes "end" before it exits, so the child can still be there when its record is
    // read; reaping gets up to 5 s.
    while (child_processes() > 0 && waited < 5s) {
        std::this_thread::sleep_for(10ms);
        waited += 10ms;
    }
    EXPECT_EQ(child_processes(), 0u) << "the finished handler is reaped, not left a zombie";
}

TEST_F(SystemHandlerIntegration, MissingHandlerProgramGivesTheSystemsErrorText)
{
    auto const opened = m_handler.open_with_system_handler("https://example.com");
    ASSERT_ERROR(opened);
    EXPECT_EQ(opened.error().to_string(), "No such file or directory (os error 2)");
}

TEST_F(SystemHandlerIntegration, SettingsPagesOpenTheDesktopsSettingsPanel)
{
    add_stand_in("gnome-control-center");
    ASSERT_OK(m_handler.open_with_system_handler("ms-settings:privacy-microphone"));
    EXPECT_EQ(take_record_of("gnome-control-center"), "[sound]\nend\n");
    ASSERT_OK(m_handler.open_with_system_handler("ms-settings:easeofaccess"));
    // The same program serves both pages, and just the panel name differs. The first record was
    // removed when read, so this one can only come from the second run.
    EXPECT_EQ(take_record_of("gnome-control-center"), "[universal-access]\nend\n");
}

TEST_F(SystemHandlerIntegration, NoSettingsProgramIsAClearError)
{
    // Unlike a missing xdg-open, a missing settings program is reported in the program's own
    // words, not with the system's error text.
    auto const opened = m_handler.open_with_system_handler("ms-settings:privacy-microphone");
    ASSERT_ERROR(opened);
    EXPECT_EQ(opened.error().to_string(), "No settings application on this desktop");
}

}
}
