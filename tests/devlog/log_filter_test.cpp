/*
 * Checks how a directive text becomes a filter and how the filter answers for a target. A bare
 * level sets the default, target=level covers a target and its children, and the longest matching
 * target decides. Directives that cannot be read are collected in `ignored` while the rest still
 * apply. The tables cover the level found for a target, the overall maximum, and the reporting of
 * bad directives.
 */
#include "devlog/log_filter.h"

#include <gtest/gtest.h>

namespace parlavo::devlog {
namespace {

TEST(LogFilter, LevelOfATarget)
{
    struct Case {
        std::string_view name;
        std::string_view spec;
        std::string_view target;
        Level level;
    };
    // Matching goes by whole path parts: parlavo_lib::comm does not cover parlavo_lib::commands,
    // although it is a textual prefix of it. Order matters only between directives for the same
    // target, or between bare levels, where the later one wins.
    Case const cases[] = {
        {"empty text keeps info", "", "parlavo_lib", Level::Info},
        {"bare level sets the default", "debug", "parlavo_lib::tray", Level::Debug},
        {"levels ignore letter case", "WaRn", "parlavo_lib", Level::Warn},
        {"target directive applies to its target", "warn,parlavo_lib::commands=debug", "parlavo_lib::commands",
         Level::Debug},
        {"target directive applies to children", "warn,parlavo_lib::commands=debug", "parlavo_lib::commands::history",
         Level::Debug},
        {"target directive leaves siblings", "warn,parlavo_lib::commands=debug", "parlavo_lib::tray", Level::Warn},
        {"target directive leaves the parent", "warn,parlavo_lib::commands=debug", "parlavo_lib", Level::Warn},
        {"prefix must end on a path boundary", "parlavo_lib::comm=trace", "parlavo_lib::commands", Level::Info},
        {"target directive without a default keeps info elsewhere", "parlavo_lib::tray=error", "parlavo_lib",
         Level::Info},
        {"longest prefix wins", "parlavo_lib=error,parlavo_lib::pipeline=trace", "parlavo_lib::pipeline::orchestrator",
         Level::Trace},
        {"longest prefix wins whatever the order", "parlavo_lib::pipeline=trace,parlavo_lib=error",
         "parlavo_lib::pipeline::orchestrator", Level::Trace},
        {"shorter prefix still covers the rest", "parlavo_lib::pipeline=trace,parlavo_lib=error", "parlavo_lib::tray",
         Level::Error},
        {"off silences a target", "debug,parlavo_lib::tray=off", "parlavo_lib::tray", Level::Off},
        {"later bare level wins", "error,trace", "parlavo_lib", Level::Trace},
        {"later level of the same target wins", "parlavo_lib=error,parlavo_lib=debug", "parlavo_lib", Level::Debug},
        {"unknown directive is skipped, the rest applies", "verbose,debug", "parlavo_lib", Level::Debug},
        {"invalid target level is skipped", "warn,parlavo_lib=loud", "parlavo_lib", Level::Warn},
        {"spaces around directives", " warn , parlavo_lib::tray = debug ", "parlavo_lib::tray", Level::Debug},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = LogFilter::parse(c.spec);
        EXPECT_EQ(parsed.filter.level_for(c.target), c.level);
        // Error passes at every level except Off, which blocks it as well.
        EXPECT_TRUE(parsed.filter.enabled(Level::Error, c.target) || c.level == Level::Off);
        // Adding one gives the next more verbose level, which must be blocked: for Warn that is
        // Info. Trace is left out because no level follows it.
        if (c.level != Level::Trace) {
            EXPECT_FALSE(parsed.filter.enabled(static_cast<Level>(static_cast<int>(c.level) + 1), c.target));
        }
    }
}

TEST(LogFilter, MaximumLevelIsTheMostVerboseDirective)
{
    struct Case {
        std::string_view spec;
        Level max;
    };
    // The maximum may come from the default or from a target: "warn" with commands=debug gives
    // Debug, while "trace" stays Trace although parlavo_lib is held to error. A bare "warn"
    // replaces the built-in info, so the result is Warn, not the more verbose of the two.
    Case const cases[] = {
        {"", Level::Info},
        {"warn", Level::Warn},
        {"off", Level::Off},
        {"warn,parlavo_lib::commands=debug", Level::Debug},
        {"trace,parlavo_lib=error", Level::Trace},
        {"error,parlavo_lib::tray=off", Level::Error},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_EQ(LogFilter::parse(c.spec).filter.max_level(), c.max);
    }
}

TEST(LogFilter, ReportsEachUnknownDirectiveOnce)
{
    // An empty target, an empty level and a second equals sign each make a directive unknown. The
    // empty and blank pieces between commas are passed over without a report.
    auto const parsed = LogFilter::parse("info,bogus,parlavo_lib=loud,=debug,parlavo_lib=,a=b=c,,  ,debug");
    EXPECT_EQ(parsed.ignored,
              (std::vector<std::string>{"bogus", "parlavo_lib=loud", "=debug", "parlavo_lib=", "a=b=c"}));
    // parlavo_lib=loud and parlavo_lib= leave no rule behind, so the target falls to the default,
    // where the final debug has replaced info.
    EXPECT_EQ(parsed.filter.level_for("parlavo_lib"), Level::Debug);
}

}
}
