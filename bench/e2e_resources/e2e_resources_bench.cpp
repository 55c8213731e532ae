// What the real program (parlavo-e2e, the product with the loopback deployment values) costs
// on the test environment's desktop: CPU while it sits idle and while it records, resident
// memory idle, and memory along many consecutive dictations, to show whether it stays flat.
// Each figure is read from /proc for the program, for its web processes (WebKitGTK's) and
// for its other processes (the accessibility helper), separately.
//
// Run it in the test environment, on a release build:
//
//   cmake --preset release && cmake --build --preset release --target e2e_resources_bench
//   scripts/test-env build/release/bench/e2e_resources/e2e_resources_bench [--runs N]
//       [--idle SECONDS] [--recording SECONDS] [--dictations N] [--every N] [--history N]
//
// The program starts with a home that holds nothing but a history of `history` dictations
// (default 1000, as many as it keeps), and is signed in through its page. The main window
// lists every dictation of the history, so with a full history the list keeps its length
// and what grows along the dictations is what they leave behind; with --history 0 the list
// grows with them, up to 1000. Then:
//
//   idle        `runs` windows of `idle` seconds (default 3 of 10) with nothing to do: CPU time
//               over wall time, per window; the memory after the last
//   recording   `runs` dictations held for `recording` seconds (default 10) while the
//               microphone speaks: CPU time over wall time from the first audio at the speech
//               service until the speech ends
//   dictations  `dictations` short dictations in a row (default 1000: 300 ms of speech, the
//               text into the GTK text target, a fresh target every 50), memory after the
//               first and after every `every` (default 100), with the time taken so far
//   idle again  once the microphone has been released after the last dictation (30 s), the
//               memory idle again, to set against the idle memory before the dictations
//
// CPU is in percent of one core; memory is resident (RSS) in MiB.
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pipeline/timings.h"
#include "settings/history.h"
#include "process_tree.h"
#include "signed_in_program.h"
#include "summary.h"

namespace parlavo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto short_speech = 300ms;
constexpr int dictations_per_target = 50;
// The microphone stays open this long after a dictation; idle means it has been let go.
constexpr auto microphone_release = pipeline::Timings{}.mic_release_delay + 5s;

struct Options {
    int runs = 3;
    int idle_seconds = 10;
    int recording_seconds = 10;
    int dictations = 1000;
    int every = 100;
    int history = static_cast<int>(settings::max_history_entries);
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU in percent of one core of each group between two readings `wall` seconds apart.
struct CpuShare {
    double program;
    double web;
    double helpers;
};

CpuShare cpu_share(ProcessGroups const& from, ProcessGroups const& to, double wall)
{
    auto const share = [wall](auto const& a, auto const& b) { return 100.0 * (b.cpu_seconds - a.cpu_seconds) / wall; };
    return {share(from.program, to.program), share(from.web, to.web), share(from.helpers, to.helpers)};
}

void print_cpu(std::string_view what, std::vector<CpuShare> const& shares)
{
    std::vector<double> program, web, helpers;
    for (auto const& share : shares) {
        program.push_back(share.program);
        web.push_back(share.web);
        helpers.push_back(share.helpers);
    }
    fmt::print("{:<10}", what);
    for (auto const& values : {program, web, helpers}) {
        auto const spread = spread_of(values);
        fmt::print("   {:>5.1f} {:>5.1f} {:>5.1f}", spread.min, spread.median, spread.max);
    }
    fmt::print("\n");
    std::fflush(stdout);
}

void print_memory(std::string_view what, ProcessGroups const& groups, std::string_view note = {})
{
    fmt::print("{:<14} {:>8.1f} {:>8.1f} {:>8.1f}  {}\n", what, groups.program.rss_mib, groups.web.rss_mib,
               groups.helpers.rss_mib, note);
    std::fflush(stdout);
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        int* target = argument == "--runs"         ? &options.runs
                      : argument == "--idle"       ? &options.idle_seconds
                      : argument == "--recording"  ? &options.recording_seconds
                      : argument == "--dictations" ? &options.dictations
                      : argument == "--every"      ? &options.every
                      : argument == "--history"    ? &options.history
                                                   : nullptr;
        if (target == nullptr || i + 1 >= argc)
            return std::nullopt;
        std::string_view const value = argv[++i];
        auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), *target);
        int const lowest = target == &options.history ? 0 : 1;
        if (error != std::errc() || end != value.data() + value.size() || *target < lowest)
            return std::nullopt;
    }
    return options;
}

// A stored history of `count` dictations of a day a while ago, newest first, as the program
// writes it.
nlohmann::json history_of(int count)
{
    auto entries = nlohmann::json::array();
    for (int entry = count; entry > 0; --entry) {
        entries.push_back({{"id", std::to_string(1'700'000'000'000LL + entry * 60'000LL)},
                           {"timestamp", fmt::format("2023-11-14T{:02}:{:02}:00Z", entry / 60 % 24, entry % 60)},
                           {"text", fmt::format("An earlier dictation, number {}.", entry)},
                           {"raw_text", fmt::format("an earlier dictation number {}", entry)},
                           {"llm_corrected", true},
                           {"word_count", 5},
                           {"duration_ms", 2400},
                           {"target_app", nullptr}});
    }
    return {{"dictation_history", {{"entries", entries}}}};
}

Result<void> run_bench(Options const& options)
{
    e2e::SessionOptions session;
    if (options.history > 0)
        session.store_files.emplace_back("history.json", history_of(options.history));
    ASSIGN_OR_RETURN(auto program, SignedInProgram::start("e2e_resources_bench", std::move(session)));
    fmt::print("{} dictations in the history at the start\n", options.history);
    auto const pid = program->pid();

    fmt::print("CPU, % of one core  program (min median max)   web (min median max)   helpers (min median max)\n");
    std::vector<CpuShare> idle;
    for (int run = 0; run < options.runs; ++run) {
        auto const from = measure_groups(pid);
        auto const start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
        idle.push_back(cpu_share(from, measure_groups(pid), seconds_since(start)));
    }
    print_cpu("idle", idle);
    auto const idle_memory = measure_groups(pid);

    std::vector<CpuShare> recording;
    for (int run = 0; run < options.runs; ++run) {
        ProcessGroups from;
        Clock::time_point start;
        bool speaking = false;
        RETURN_IF_ERROR(program->wait_for_warm_connection());
        RETURN_IF_ERROR(program->dictate(std::chrono::seconds(options.recording_seconds), [&] {
            if (!speaking) {
                from = measure_groups(pid);
                start = Clock::now();
            } else {
                recording.push_back(cpu_share(from, measure_groups(pid), seconds_since(start)));
            }
            speaking = !speaking;
        }));
    }
    print_cpu("recording", recording);

    fmt::print("\nmemory, MiB        program      web  helpers\n");
    print_memory("idle", idle_memory);
    RETURN_IF_ERROR(program->fresh_target());
    auto const start = Clock::now();
    for (int dictation = 1; dictation <= options.dictations; ++dictation) {
        RETURN_IF_ERROR(program->dictate(short_speech));
        if (dictation == 1 || dictation % options.every == 0 || dictation == options.dictations)
            print_memory(fmt::format("dictation {}", dictation), measure_groups(pid),
                         fmt::format("{:.0f} s so far", seconds_since(start)));
        if (dictation % dictations_per_target == 0)
            RETURN_IF_ERROR(program->fresh_target());
    }
    fmt::print("{} dictations took {:.0f} s\n", options.dictations, seconds_since(start));
    std::this_thread::sleep_for(microphone_release);
    print_memory("idle again", measure_groups(pid));
    return {};
}

}
}

int main(int argc, char** argv)
{
    using namespace parlavo::bench;
    auto const options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: e2e_resources_bench [--runs N] [--idle SECONDS] [--recording SECONDS] "
                             "[--dictations N] [--every N]\n");
        return 2;
    }
    if (auto const missing = SignedInProgram::missing_environment()) {
        std::fprintf(stderr, "e2e_resources_bench: %s\n", missing->c_str());
        return 2;
    }
    try {
        if (auto const ran = run_bench(*options); !ran.has_value()) {
            std::fprintf(stderr, "e2e_resources_bench: %s\n", ran.error().to_string().c_str());
            return 1;
        }
        return 0;
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "e2e_resources_bench: %s\n", failure.what());
        return 1;
    }
}
