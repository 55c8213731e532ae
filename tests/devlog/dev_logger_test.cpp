/*
 * Follows a record through the logger to its two outputs, a formatted line for standard error and
 * an entry in the capture queue. The filter is applied before both, so a rejected record must
 * appear in neither. The two outputs show time differently: lines carry UTC in whole seconds,
 * captured entries carry local time with milliseconds. A replaced sink and a fixed clock make both
 * predictable, and the later tests check the timestamp format, the line layout and the style names
 * on their own.
 */
#include "devlog/dev_logger.h"

#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::devlog {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 14:03:27 local time on 1 May 2024, plus `fraction`.
system_clock::time_point local_time(microseconds fraction)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so the 4 below is May.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 27;
    // A negative value lets mktime work out whether daylight saving applies, so the result reads
    // 14:03:27 in whatever time zone the test runs.
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local)) + fraction;
}

// The 999 ms must not show in a line: the expected text is 12:03:27Z, which rounding would turn
// into 12:03:28Z.
system_clock::time_point const utc_instant = sys_days{2024y / May / 1} + 12h + 3min + 27s + 999ms;

Record record(Level level, std::string_view target, std::string_view message)
{
    return {level, target, message, "src/tray/tray.cpp", 42};
}

// A logger wired to a sink and a capture queue the test can read, with a fixed clock.
struct LoggerUnderTest {
    // The sink lambda keeps `this`, so the object has to stay where it was built; a moved or
    // copied one would leave the logger appending to the old object's lines.
    explicit LoggerUnderTest(std::string_view spec, system_clock::time_point now = utc_instant)
        : queue(make_capture_queue())
        , logger(LogFilter::parse(spec).filter,
                 StderrWriter(false, [this](std::string_view line) { lines.emplace_back(line); }), queue.sender,
                 [now] { return now; })
    {
    }

    // Members are initialised in this order. The logger takes queue.sender and writes into lines,
    // so both have to be declared before it.
    std::vector<std::string> lines;
    CaptureQueue queue;
    DevLogger logger;
};

TEST(DevLogger, RecordsBelowTheFilterReachNeitherOutput)
{
    struct Case {
        std::string_view name;
        std::string_view spec;
        std::string_view target;
        std::vector<std::string> passed;
    };
    Case const cases[] = {
        {"default info", "info", "parlavo_lib", {"ERROR", "WARN", "INFO"}},
        {"debug", "debug", "parlavo_lib", {"ERROR", "WARN", "INFO", "DEBUG"}},
        {"other target under a target directive", "warn,parlavo_lib::commands=debug", "parlavo_lib", {"ERROR", "WARN"}},
        {"target directive",
         "warn,parlavo_lib::commands=debug",
         "parlavo_lib::commands",
         {"ERROR", "WARN", "INFO", "DEBUG"}},
        {"off", "off", "parlavo_lib", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        LoggerUnderTest t(c.spec);
        // Levels go out from Error to Trace, and the message is the level's own name. What arrives
        // can therefore be compared directly, order included, with the names in c.passed.
        for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace})
            t.logger.log(record(level, c.target, level_name(level)));

        std::vector<std::string> captured;
        for (auto const& e : t.queue.receiver.drain()) {
            EXPECT_EQ(e.message, e.level);
            captured.push_back(e.level);
        }
        EXPECT_EQ(captured, c.passed);
        ASSERT_EQ(t.lines.size(), c.passed.size());
        // Looks only at the end of the line, for example "] WARN\n", because the level and target
        // in front of it vary with the case.
        for (std::size_t i = 0; i < c.passed.size(); ++i)
            EXPECT_TRUE(t.lines[i].ends_with("] " + c.passed[i] + "\n")) << t.lines[i];
    }
}

TEST(DevLogger, DebugFilterLetsTheHotkeyRecordThrough)
{
    LoggerUnderTest t("debug");
    t.logger.log(record(Level::Debug, "parlavo_lib", "Hotkey pressed but already active, ignoring"));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0], "[2024-05-01T12:03:27Z DEBUG parlavo_lib] Hotkey pressed but already active, ignoring\n");
    auto const captured = t.queue.receiver.drain();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "Hotkey pressed but already active, ignoring");
}

TEST(DevLogger, CapturedEntryCopiesTheRecord)
{
    LoggerUnderTest t("info", local_time(512900us));
    std::string message = "Tray ready";
    std::string target = "parlavo_lib::tray";
    // Both strings are overwritten before the queue is drained, so the expected entry can only
    // come out right if it owns its text.
    t.logger.log({Level::Warn, target, message, "src/tray/tray.cpp", 42});
    t.logger.log({Level::Info, target, "no origin", nullptr, 0});
    message.assign("overwritten");
    target.assign("overwritten");

    auto const captured = t.queue.receiver.drain();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0],
              (DevLogEntry{"14:03:27.512", "WARN", "parlavo_lib::tray", "Tray ready", "src/tray/tray.cpp", 42u}));
    EXPECT_EQ(captured[1].file, std::nullopt);
    EXPECT_EQ(captured[1].line, std::nullopt);

    EXPECT_EQ(captured[0].to_json_value(), nlohmann::json::parse(R"({"timestamp": "14:03:27.512", "level": "WARN",
        "target": "parlavo_lib::tray", "message": "Tray ready", "file": "src/tray/tray.cpp", "line": 42})"));
    // The key has to be present with a null value: at() throws if "line" was left out of the
    // object.
    EXPECT_TRUE(captured[1].to_json_value().at("line").is_null());
}

TEST(DevLogger, MultiLineMessageStaysOneRecord)
{
    LoggerUnderTest t("info");
    t.logger.log(record(Level::Error, "parlavo_lib::commands", "first\nsecond\r\nthird"));
    ASSERT_EQ(t.lines.size(), 1u);
    // The line breaks inside the message pass through unchanged, without a second prefix, and one
    // newline is added at the end. All of it reaches the sink in a single call.
    EXPECT_EQ(t.lines[0], "[2024-05-01T12:03:27Z ERROR parlavo_lib::commands] first\nsecond\r\nthird\n");
    auto const captured = t.queue.receiver.drain();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].message, "first\nsecond\r\nthird");
}

TEST(DevLogger, StandardErrorGoesOnAfterTheQueueCloses)
{
    LoggerUnderTest t("info");
    // The new receiver belongs to another queue, so the drain below must find nothing, while the
    // logger still holds the sender of the first queue and has to cope with its closed end.
    t.queue.receiver = make_capture_queue().receiver;  // drops the original receiving end
    t.logger.log(record(Level::Info, "parlavo_lib", "still written"));
    EXPECT_EQ(t.lines.size(), 1u);
    EXPECT_TRUE(t.queue.receiver.drain().empty());
}

TEST(CaptureTimestamp, MillisecondsAreCutNotRounded)
{
    struct Case {
        microseconds fraction;
        std::string_view text;
    };
    // Rounding would give .513 for 512900 µs and carry 999999 µs into the next second. The 1000 µs
    // case checks that the milliseconds are padded to three digits.
    Case const cases[] = {
        {0us, "14:03:27.000"},
        {512900us, "14:03:27.512"},
        {999999us, "14:03:27.999"},
        {1000us, "14:03:27.001"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_capture_timestamp(local_time(c.fraction)), c.text);
    }
}

TEST(StderrWriter, LineLayout)
{
    struct Case {
        std::string_view name;
        bool colour;
        Level level;
        std::string_view line;
    };
    // The name takes five columns plus one space, so INFO and WARN are followed by two spaces. In
    // the colour case the padding comes after the reset sequence and is counted from the four
    // visible letters, not from the escape bytes.
    Case const cases[] = {
        {"level padded to five", false, Level::Info, "[2024-05-01T12:03:27Z INFO  parlavo_lib::tray] Tray ready\n"},
        {"five letters need no padding", false, Level::Error,
         "[2024-05-01T12:03:27Z ERROR parlavo_lib::tray] Tray ready\n"},
        {"colour wraps the name only", true, Level::Warn,
         "[2024-05-01T12:03:27Z \x1b[33mWARN\x1b[0m  parlavo_lib::tray] Tray ready\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> writes;
        StderrWriter writer(c.colour, [&](std::string_view line) { writes.emplace_back(line); });
        writer.write(record(c.level, "parlavo_lib::tray", "Tray ready"), utc_instant);
        // Comparing the whole vector also checks that a record is handed over in exactly one
        // write.
        EXPECT_EQ(writes, std::vector<std::string>{std::string(c.line)});
    }
}

TEST(StderrWriter, StyleNames)
{
    EXPECT_EQ(parse_log_style("always"), LogStyle::Always);
    EXPECT_EQ(parse_log_style("NEVER"), LogStyle::Never);
    EXPECT_EQ(parse_log_style("auto"), LogStyle::Auto);
    // An unknown name falls back to Auto instead of failing.
    EXPECT_EQ(parse_log_style("sometimes"), LogStyle::Auto);
}

}
}
