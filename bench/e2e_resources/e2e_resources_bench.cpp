// What the real program (parlavo-e2e, the product with the loopback deployment values) costs
// on the test environment's desktop: CPU while it sits idle and while it records, memory
// idle, and memory along many consecutive dictations, to show whether it stays flat. Each
// figure is read from /proc for the program, for each of its web processes (WebKitGTK's: the
// main window's, the recording overlay's, any other) and WebKit's network process, and for its
// other processes (the accessibility helper), separately (see support/process_tree.h for how
// a web process is told to be a window's).
//
// Run it in the test environment, on a release build:
//
//   cmake --preset release && cmake --build --preset release --target e2e_resources_bench
//   scripts/test-env build/release/bench/e2e_resources/e2e_resources_bench [--runs N]
//       [--idle SECONDS] [--recording SECONDS] [--dictations N] [--every N] [--history N]
//
// The program starts with a home that holds nothing but a history of `history` dictations
// (default 1000, as many as it keeps), and is signed in through its page. Then:
//
//   walk        the bench reads the main window's whole page over the accessibility bus, as a
//               screen reader does when it opens the window: the page's accessibility objects
//               exist from then on, as they do for a user of one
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
// CPU is in percent of one core. Memory is in MiB, three ways (support/process_tree.h):
// resident (rss, shared pages counted in every process that maps them), proportional (pss,
// shared pages split between the processes) and anonymous (anon, the process's own). The
// line "program + web" is the sum the program's users pay for: the program, its web and
// network processes.
#include <algorithm>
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

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The groups of processes as the figures name them, in the order they are printed.
struct Group {
    std::string_view name;
    Usage (*pick)(ProcessGroups const&);
};
constexpr Group groups[] = {
    {"program", [](ProcessGroups const& g) { return g.program; }},
    {"web: main window", [](ProcessGroups const& g) { return g.main_web; }},
    {"web: overlay", [](ProcessGroups const& g) { return g.overlay_web; }},
    {"web: other pages", [](ProcessGroups const& g) { return g.other_web; }},
    {"web: network", [](ProcessGroups const& g) { return g.network; }},
    {"helpers", [](ProcessGroups const& g) { return g.helpers; }},
    {"program + web",
     [](ProcessGroups const& g) {
         Usage sum = g.program;
         sum += g.web();
         return sum;
     }},
};

// CPU in percent of one core of each group between two readings `wall` seconds apart, in the
// order of `groups`.
using CpuShare = std::vector<double>;

CpuShare cpu_share(ProcessGroups const& from, ProcessGroups const& to, double wall)
{
    CpuShare shares;
    for (auto const& group : groups)
        shares.push_back(100.0 * (group.pick(to).cpu_seconds - group.pick(from).cpu_seconds) / wall);
    return shares;
}

void print_cpu(std::string_view what, std::vector<CpuShare> const& shares)
{
    fmt::print("CPU {}, % of one core, over {} windows     min  median     max\n", what, shares.size());
    for (std::size_t index = 0; index < std::size(groups); ++index) {
        std::vector<double> values;
        for (auto const& share : shares)
            values.push_back(share[index]);
        auto const spread = spread_of(values);
        fmt::print("  {:<36} {:>7.1f} {:>7.1f} {:>7.1f}\n", groups[index].name, spread.min, spread.median, spread.max);
    }
    fmt::print("\n");
    std::fflush(stdout);
}

// Every group, each size.
void print_memory_table(std::string_view what, ProcessGroups const& measured)
{
    fmt::print("memory {}, MiB                          rss     pss    anon\n", what);
    for (auto const& group : groups) {
        auto const memory = group.pick(measured).memory;
        fmt::print("  {:<36} {:>7.1f} {:>7.1f} {:>7.1f}\n", group.name, memory.rss, memory.pss, memory.anonymous);
    }
    fmt::print("\n");
    std::fflush(stdout);
}

void print_memory_heading()
{
    fmt::print("{:<16} {:>23} {:>23} {:>7} {:>7} {:>23}\n", "memory, MiB", "program rss/pss/anon", "web rss/pss/anon",
               "main", "overlay", "program + web rss/pss/anon");
    fmt::print("{:<16} {:>23} {:>23} {:>7} {:>7}\n", "", "", "", "anon", "anon");
}

// One line of the figures that follow the dictations.
void print_memory_line(std::string_view what, ProcessGroups const& measured, std::string_view note = {})
{
    auto const sizes = [](Memory const& memory) {
        return fmt::format("{:.1f}/{:.1f}/{:.1f}", memory.rss, memory.pss, memory.anonymous);
    };
    Usage together = measured.program;
    together += measured.web();
    fmt::print("{:<16} {:>23} {:>23} {:>7.1f} {:>7.1f} {:>23}  {}\n", what, sizes(measured.program.memory),
               sizes(measured.web().memory), measured.main_web.memory.anonymous, measured.overlay_web.memory.anonymous,
               sizes(together.memory), note);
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

// The groups' figures; an error once the program has ended, whose figures would read as none.
Result<ProcessGroups> measure_running(pid_t pid, std::string_view when)
{
    auto measured = measure_groups(pid);
    if (measured.program.memory.rss == 0)
        return make_error(core::OtherError{fmt::format("benchmark: the program had ended {}", when), {}});
    return measured;
}

Result<void> run_bench(Options const& options)
{
    e2e::SessionOptions session;
    if (options.history > 0)
        session.store_files.emplace_back("history.json", history_of(options.history));
    ASSIGN_OR_RETURN(auto program, SignedInProgram::start("e2e_resources_bench", std::move(session)));
    fmt::print("{} dictations in the history at the start\n", options.history);
    auto const pid = program->pid();
    auto const walked = program->session().page().outline();
    fmt::print("an assistive client read the main window's page: {} elements\n\n", std::ranges::count(walked, '\n'));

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

    print_memory_table("idle", idle_memory);
    print_memory_heading();
    print_memory_line("idle", idle_memory);
    RETURN_IF_ERROR(program->fresh_target());
    auto const start = Clock::now();
    for (int dictation = 1; dictation <= options.dictations; ++dictation) {
        RETURN_IF_ERROR(program->dictate(short_speech));
        if (dictation == 1 || dictation % options.every == 0 || dictation == options.dictations) {
            ASSIGN_OR_RETURN(auto const measured, measure_running(pid, fmt::format("after dictation {}", dictation)));
            print_memory_line(fmt::format("dictation {}", dictation), measured,
                              fmt::format("{:.0f} s so far", seconds_since(start)));
        }
        if (dictation % dictations_per_target == 0)
            RETURN_IF_ERROR(program->fresh_target());
    }
    fmt::print("{} dictations took {:.0f} s\n\n", options.dictations, seconds_since(start));
    std::this_thread::sleep_for(microphone_release);
    ASSIGN_OR_RETURN(auto const idle_again, measure_running(pid, "when its memory was read idle again"));
    print_memory_table("idle again", idle_again);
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
                             "[--dictations N] [--every N] [--history N]\n");
        return 2;
    }
    if (auto const missing = SignedInProgram::missing_environment()) {
        std::fprintf(stderr, "e2e_resources_bench: %s\n", missing->c_str());
        return 2;
    }
    print_heading(argc, argv);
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
