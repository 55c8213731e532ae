/*
 * Runs injections on an InjectorThread while a coroutine waits for the answer, and checks what
 * comes back by each route: the injector's own result, a refusal from a stopped thread, and an
 * exception that leaves the caller unanswered. The desk supplies the fakes that the injector works
 * on, and it is declared before the thread so that it outlives the thread's jobs. The log lines
 * are part of the contract too, among them the one that measures how long the hand-over took.
 */
#include "injection/run_injection.h"

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "injection/injection_desk.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/run_awaitable.h"

namespace parlavo::injection::testing {
namespace {

using devlog::Level;
using parlavo::testing::LogCapture;
using parlavo::testing::run_awaitable;

// Monotonic time that moves on by `step` at every reading, so the hand-over from the caller
// to the injector thread seems to take exactly `step`.
class SteppingClock final : public runtime::Clock {
public:
    explicit SteppingClock(std::chrono::nanoseconds step)
        : m_step(step)
    {
    }

    // The count is taken before it is raised, so the first reading gives m_start and the second
    // m_start + m_step. Two readings in a row therefore differ by exactly one step, while an extra
    // reading between them would double the measured latency and fail the test.
    std::chrono::steady_clock::time_point monotonic_now() const override { return m_start + m_step * m_readings++; }
    runtime::BootClock::time_point boot_now() const override { return runtime::real_clock().boot_now(); }
    std::chrono::system_clock::time_point system_now() const override { return runtime::real_clock().system_now(); }
    runtime::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) override
    {
        // Sleeps take real time, as do the boot and system clocks; the stepping applies to
        // monotonic readings alone.
        return runtime::real_clock().sleep_for(duration);
    }

private:
    std::chrono::steady_clock::time_point const m_start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds const m_step;
    // Atomic because the caller and the injector thread may both read the clock, and mutable
    // because reading it is a const operation.
    mutable std::atomic<int> m_readings = 0;
};

// A clipboard whose owner blows up: the injection dies with an exception on the thread.
class ExplodingClipboard final : public platform::Clipboard {
public:
    platform::OsResult<std::string> read_text() override { throw std::runtime_error("clipboard exploded"); }
    platform::OsResult<void> write_text(std::string) override { throw std::runtime_error("clipboard exploded"); }
    platform::OsResult<platform::ClipboardContent> save() override { throw std::runtime_error("clipboard exploded"); }
    platform::OsResult<void> restore(platform::ClipboardContent) override { return {}; }
    platform::OsResult<std::string> read_selection() override { return platform::os_error("nothing selected"); }
};

// Gives the first matching message whole, so a comparison also catches a missing or unwanted
// ending such as " SLOW!". When nothing matches, the placeholder shows up in the failed
// comparison.
std::string message_with(LogCapture const& logs, std::string_view prefix)
{
    for (auto const& record : logs.records()) {
        if (record.message.starts_with(prefix))
            return record.message;
    }
    return "(no such line)";
}

TEST(RunInjection, HandsTheInjectorsOutcomeBack)
{
    LogCapture logs;
    InjectionDesk desk;
    InjectorThread thread;
    desk.press_hotkey_over(editor);

    EXPECT_OK(run_awaitable(run_injection(thread, desk.injector, "Hello", editor_path)));
    // One paste makes four events: modifier down, V down, V up, modifier up.
    EXPECT_EQ(desk.keyboard.events().size(), 4u);
    EXPECT_EQ(message_with(logs, "[DIAG-08]"),
              R"([DIAG-08] run_injection: text_len=5, bundle_id=Some("/usr/bin/gedit"))");

    desk.clipboard.fail_writes("selection owner lost");
    auto const failed = run_awaitable(run_injection(thread, desk.injector, "Hello", std::nullopt));
    ASSERT_ERROR(failed);
    // to_string() puts the error's kind in front; the tests below compare message(), which lacks
    // the "Injection error: " prefix.
    EXPECT_EQ(failed.error().to_string(), "Injection error: Failed to write to clipboard: selection owner lost");
}

TEST(RunInjection, ReportsAStoppedThread)
{
    InjectionDesk desk;
    InjectorThread thread;
    // Stopping first makes the thread refuse the job, and its reason must appear after the colon
    // in the message.
    thread.stop();

    auto const result = run_awaitable(run_injection(thread, desk.injector, "Hello", editor_path));

    ASSERT_ERROR(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Injection);
    EXPECT_EQ(result.error().message(), "Failed to schedule injection on main thread: the injector thread has stopped");
    // The refusal must come back without a key having been pressed.
    EXPECT_TRUE(desk.keyboard.events().empty());
}

TEST(RunInjection, AnInjectionThatDiesUnansweredClosesTheChannelAndSparesTheThread)
{
    LogCapture logs;
    InjectionDesk desk;
    InjectorThread thread;
    ExplodingClipboard exploding;
    // Shares everything but the clipboard with desk.injector, so the throwing clipboard is what
    // sets the two injections apart.
    Injector doomed(exploding, desk.keyboard, desk.accessibility, desk.active_app, test_timings);

    auto const result = run_awaitable(run_injection(thread, doomed, "Hello", editor_path));

    ASSERT_ERROR(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Injection);
    // The exception ends the job before it answers, and the waiting coroutine must see that as a
    // closed channel instead of waiting on.
    EXPECT_EQ(result.error().message(), "Injection channel closed");
    EXPECT_TRUE(logs.contains(Level::Error, "Injection job failed: clipboard exploded"));
    // A second injection on the same thread shows that the exception ended one job and not the
    // thread's loop.
    EXPECT_OK(run_awaitable(run_injection(thread, desk.injector, "Hello", std::nullopt)));
}

TEST(RunInjection, MarksAHandOverSlowerThan100ms)
{
    struct Case {
        std::string_view name;
        std::chrono::nanoseconds latency;
        std::string_view line;
    };
    // The mark needs strictly more than 100 ms: exactly 100 ms goes without it, and 1 ns more gets
    // it. The text keeps every nanosecond but no trailing zeros, so 1234 us reads 1.234ms.
    Case const cases[] = {
        {"exactly 100 ms", 100ms, "[DIAG-09] main-thread closure: scheduling_latency=100ms"},
        {"1 ns more", 100ms + 1ns, "[DIAG-09] main-thread closure: scheduling_latency=100.000001ms SLOW!"},
        {"quick", 1234us, "[DIAG-09] main-thread closure: scheduling_latency=1.234ms"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        SteppingClock clock(c.latency);
        InjectionDesk desk;
        InjectorThread thread(clock);
        desk.press_hotkey_over(editor);

        EXPECT_OK(run_awaitable(run_injection(thread, desk.injector, "Hello", editor_path)));

        EXPECT_EQ(message_with(logs, "[DIAG-09]"), c.line);
    }
}

}
}
