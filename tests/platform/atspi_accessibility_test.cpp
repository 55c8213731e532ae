#include "platform/linux/atspi_accessibility.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"

// The accessibility client against a stand-in for its helper program that misbehaves on
// request (tests/platform/accessibility_stand_in). The real helper is tested under
// tests/platform_accessibility.
namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

std::filesystem::path const stand_in = PARLAVO_ACCESSIBILITY_STAND_IN_PATH;

// Long enough for a sanitizer build to start a program on a busy machine.
AtspiTimings const timings{.answer_limit = 2s, .exit_limit = 2s};
// What a busy machine may add to a limit.
constexpr auto slack = 1s;

// The process id of the helper that answers now, as the stand-in reads it.
std::optional<pid_t> helper_pid(AtspiAccessibility& accessibility)
{
    auto const text = accessibility.focused_element_text();
    if (!text.has_value() || !text->starts_with("pid:"))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(text->substr(4)));
}

// True when `pid` has been reaped: it is no child of ours any more. A child that still runs
// or is left a zombie makes it false (and the zombie is reaped here).
bool reaped(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(AtspiAccessibility, ReplacesAHelperThatFailsACallWithAFreshOne)
{
    struct Case {
        std::string_view name;
        std::string request;
        std::string_view reason;
    };
    Case const cases[] = {
        {.name = "never answers", .request = "hang", .reason = "did not answer in time"},
        {.name = "ends in the middle of a call", .request = "die", .reason = "ended before answering"},
        {.name = "answers with a line that is not JSON", .request = "garble", .reason = "malformed"},
        {.name = "answers as if to another call", .request = "wrong answer", .reason = "malformed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AtspiAccessibility accessibility(timings, stand_in);
        auto const first = helper_pid(accessibility);
        ASSERT_TRUE(first.has_value());

        auto const began = Clock::now();
        auto const insertion = accessibility.insert_at_caret(c.request, 1);
        auto const took = Clock::now() - began;
        auto const* failed = std::get_if<AccessibilityFailed>(&insertion);
        ASSERT_NE(failed, nullptr);
        EXPECT_THAT(failed->text, HasSubstr(c.reason));
        EXPECT_LT(took, timings.answer_limit + slack);
        EXPECT_TRUE(reaped(*first));

        auto const second = helper_pid(accessibility);
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(*second, *first);
    }
}

// The next request meets a socket whose other end is gone: without care that write would
// raise SIGPIPE and end the whole test program.
TEST(AtspiAccessibility, HelperThatEndedBetweenCallsFailsOneCallOnly)
{
    AtspiAccessibility accessibility(timings, stand_in);
    auto const first = helper_pid(accessibility);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::holds_alternative<AccessibilityInserted>(accessibility.insert_at_caret("leave", 1)));
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*first), &ended, WEXITED | WNOWAIT), 0);

    EXPECT_EQ(accessibility.focused_text_with_caret(), std::nullopt);
    EXPECT_TRUE(reaped(*first));
    EXPECT_EQ(accessibility.focused_text_with_caret(), (FocusedText{"stand-in", 3}));
}

TEST(AtspiAccessibility, HelperThatCannotStartFailsEachCall)
{
    AtspiAccessibility accessibility(timings, "/nonexistent/parlavo-accessibility");
    EXPECT_EQ(accessibility.focused_element_text(), std::nullopt);
    auto const insertion = accessibility.insert_at_caret("text", 1);
    auto const* failed = std::get_if<AccessibilityFailed>(&insertion);
    ASSERT_NE(failed, nullptr);
    EXPECT_THAT(failed->text, HasSubstr("cannot start parlavo-accessibility"));
}

TEST(AtspiAccessibility, DestructionEndsAndReapsTheHelper)
{
    struct Case {
        std::string_view name;
        std::optional<std::string> last_request;
        bool killed;
    };
    Case const cases[] = {
        {.name = "helper leaves when its input ends", .last_request = std::nullopt, .killed = false},
        {.name = "helper that stays on is killed", .last_request = "linger", .killed = true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        auto accessibility = std::make_unique<AtspiAccessibility>(timings, stand_in);
        auto const pid = helper_pid(*accessibility);
        ASSERT_TRUE(pid.has_value());
        if (c.last_request)
            EXPECT_TRUE(
                std::holds_alternative<AccessibilityInserted>(accessibility->insert_at_caret(*c.last_request, 1)));

        auto const began = Clock::now();
        accessibility.reset();
        EXPECT_LT(Clock::now() - began, timings.exit_limit + slack);
        EXPECT_TRUE(reaped(*pid));
        EXPECT_EQ(logs.contains(devlog::Level::Warn, "did not leave"), c.killed);
    }
}

// Without one call at a time, a thread would read the answer to the other's request.
TEST(AtspiAccessibility, CallsFromSeveralThreadsEachGetTheirOwnAnswer)
{
    AtspiAccessibility accessibility(timings, stand_in);
    auto const pid = helper_pid(accessibility);
    ASSERT_TRUE(pid.has_value());
    std::string const own_text = "pid:" + std::to_string(*pid);

    constexpr int rounds = 10;
    std::atomic<int> wrong{0};
    std::thread inserter([&] {
        for (int i = 0; i < rounds; ++i) {
            if (!std::holds_alternative<AccessibilityInserted>(accessibility.insert_at_caret("slow", 1)))
                ++wrong;
        }
    });
    for (int i = 0; i < rounds; ++i) {
        if (accessibility.focused_element_text() != own_text)
            ++wrong;
    }
    inserter.join();
    EXPECT_EQ(wrong.load(), 0);
}

}
}
