#include <algorithm>
#include <cstddef>
#include <iterator>
#include <iostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/built_in_context.h"

namespace parlavo::testing {
namespace {

// A file's name without the eight-character content tag the web build puts before the
// extension ("/assets/main-DYpPrKAy.js" -> "/assets/main.js"), so that budgets survive changes.
std::string untagged(std::string const& path)
{
    auto const dot = path.rfind('.');
    constexpr std::size_t tag = 8;
    if (!path.starts_with("/assets/") || dot == std::string::npos || dot < tag + 1 || path[dot - tag - 1] != '-')
        return path;
    return path.substr(0, dot - tag - 1) + path.substr(dot);
}

// Budgets, in bytes before and after the build's compression, about a quarter above what the
// files weigh today (more for the smallest): a change that grows the interface that much should
// be a decision, and a file nobody gave a budget is one nobody weighed.
struct Budget {
    char const* file;
    std::size_t raw;
    std::size_t compressed;
};

constexpr Budget budgets[] = {
    {"/index.html", 10'000, 2'400},       {"/assets/main.js", 160'000, 40'000}, {"/assets/main.css", 45'000, 8'000},
    {"/assets/bridge.js", 1'000, 500},    {"/overlay.html", 1'000, 500},        {"/assets/overlay.js", 8'000, 2'500},
    {"/assets/overlay.css", 2'000, 800},  {"/devlog.html", 3'000, 1'000},       {"/assets/devlog.js", 7'000, 2'500},
    {"/assets/devlog.css", 3'500, 1'200},
};
constexpr Budget total_budget{"total", 235'000, 55'000};

TEST(WebBundle, EveryFileAndTheWholeStayWithinTheirBudgets)
{
    auto const context = shell::build_application_context();
    std::size_t total_raw = 0;
    std::size_t total_compressed = 0;
    for (auto const& entry : context.assets.entries()) {
        auto const name = untagged(entry.path);
        SCOPED_TRACE(entry.path);
        auto const served = context.assets.serve(entry.path, std::nullopt);
        ASSERT_TRUE(served.has_value());
        ASSERT_EQ(served->path, entry.path);
        auto const raw = served->body.size();
        auto const compressed = entry.brotli.size();
        total_raw += raw;
        total_compressed += compressed;
        std::cout << fmt::format("{:<32} {:>8} {:>8}\n", entry.path, raw, compressed);

        auto const* budget =
            std::find_if(std::begin(budgets), std::end(budgets), [&](Budget const& row) { return name == row.file; });
        if (budget == std::end(budgets)) {
            ADD_FAILURE() << "no budget for " << name << ": a new file of the interface needs one here";
            continue;
        }
        EXPECT_LE(raw, budget->raw);
        EXPECT_LE(compressed, budget->compressed);
    }
    std::cout << fmt::format("{:<32} {:>8} {:>8}\n", "total", total_raw, total_compressed);
    EXPECT_EQ(context.assets.entries().size(), std::size(budgets));
    EXPECT_LE(total_raw, total_budget.raw);
    EXPECT_LE(total_compressed, total_budget.compressed);
}

}
}
