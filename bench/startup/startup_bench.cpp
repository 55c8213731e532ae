// How long the application takes from its start until its main window is on the screen (the
// window is shown when its page reports "frontend-ready"), and how much memory it holds once
// it sits idle: the program itself and the processes it runs (WebKit's), resident,
// proportional and anonymous (support/process_tree.h says what each counts).
//
// Run it in the test environment, on a release build:
//
//   cmake --preset release && cmake --build --preset release --target startup_bench
//   scripts/test-env build/release/bench/startup/startup_bench [--runs N] [--idle SECONDS]
//
// Each run starts the program with a fresh home folder (no settings, signed out), waits for
// a mapped top-level window of its process titled "Parlavo", lets it sit idle, reads the
// memory, and ends it with SIGTERM. Printed per run, then as median and 90th percentile:
//
//   window    the start until the main window was mapped, in milliseconds
//   program   memory of the program after the idle wait: rss, pss and anonymous, in MiB
//   web       the same, summed over its descendant processes (web and network processes)
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/format.h>

#include "process_tree.h"
#include "summary.h"
#include "support/program_launch.h"

namespace {

using parlavo::bench::descendants;
using parlavo::bench::Memory;
using parlavo::bench::memory_of;
using parlavo::testing::ProgramLaunch;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto window_limit = 60s;
constexpr auto terminate_limit = 10s;

struct Options {
    int runs = 5;
    int idle_seconds = 5;
};

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const arg = argv[i];
        int* target = arg == "--runs" ? &options.runs : arg == "--idle" ? &options.idle_seconds : nullptr;
        if (target == nullptr || i + 1 >= argc)
            return std::nullopt;
        std::string_view const value = argv[++i];
        if (std::from_chars(value.data(), value.data() + value.size(), *target).ec != std::errc() || *target < 1)
            return std::nullopt;
    }
    return options;
}

// A top-level window of process `pid` that is mapped and titled "Parlavo".
bool main_window_mapped(Display* display, pid_t pid)
{
    Atom const client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom const wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data)
            != Success
        || data == nullptr)
        return false;
    std::vector<Window> windows(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
    XFree(data);
    for (Window window : windows) {
        unsigned char* pid_data = nullptr;
        if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &pid_data)
                != Success
            || pid_data == nullptr)
            continue;
        auto const owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(pid_data));
        XFree(pid_data);
        if (owner != pid)
            continue;
        char* name = nullptr;
        bool const titled =
            XFetchName(display, window, &name) && name != nullptr && std::string_view(name) == "Parlavo";
        if (name)
            XFree(name);
        XWindowAttributes attributes;
        if (titled && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return true;
    }
    return false;
}

struct Run {
    double window_ms = 0;
    Memory program;
    Memory web;
};

std::optional<Run> run_once(Display* display, Options const& options)
{
    char home_pattern[] = "/tmp/parlavo-startup-XXXXXX";
    if (::mkdtemp(home_pattern) == nullptr)
        return std::nullopt;
    std::filesystem::path const home = home_pattern;
    ProgramLaunch::prepare_home(home);

    std::optional<Run> run;
    {
        auto const started = Clock::now();
        ProgramLaunch program(PARLAVO_PROGRAM, home, {}, home / "program.log", {"PARLAVO_LOG=warn"});
        while (program.started() && Clock::now() - started < window_limit) {
            if (main_window_mapped(display, program.pid())) {
                run = Run{.window_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count()};
                break;
            }
            if (program.wait_for_exit(0ms)) {
                std::fprintf(stderr, "the program ended before its window appeared:\n%s", program.log().c_str());
                break;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (run) {
            std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
            run->program = memory_of(program.pid());
            for (pid_t const child : descendants(program.pid()))
                run->web += memory_of(child);
        }
        (void)program.terminate(terminate_limit);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return run;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    auto const index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}

int main(int argc, char** argv)
{
    auto const options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--idle SECONDS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X server: run it under scripts/test-env\n");
        return 1;
    }
    parlavo::bench::print_heading(argc, argv);
    // Per column: the window's time, then rss, pss and anonymous memory of the program and of
    // its processes.
    std::vector<std::vector<double>> columns(7);
    fmt::print("{:>6} {:>9}   {:>23}   {:>23}\n", "run", "window ms", "program rss/pss/anon MiB",
               "web rss/pss/anon MiB");
    auto const print_row = [](std::string_view name, std::vector<double> const& values) {
        fmt::print("{:>6} {:>9.0f}   {:>7.1f} {:>7.1f} {:>7.1f}   {:>7.1f} {:>7.1f} {:>7.1f}\n", name, values[0],
                   values[1], values[2], values[3], values[4], values[5], values[6]);
    };
    for (int i = 1; i <= options->runs; ++i) {
        auto const run = run_once(display, *options);
        if (!run) {
            std::fprintf(stderr, "run %d failed\n", i);
            XCloseDisplay(display);
            return 1;
        }
        std::vector<double> const values{run->window_ms, run->program.rss, run->program.pss,  run->program.anonymous,
                                         run->web.rss,   run->web.pss,     run->web.anonymous};
        print_row(fmt::format("{}", i), values);
        for (std::size_t column = 0; column < values.size(); ++column)
            columns[column].push_back(values[column]);
    }
    for (auto [name, fraction] : {std::pair{"median", 0.5}, std::pair{"p90", 0.9}}) {
        std::vector<double> values;
        for (auto const& column : columns)
            values.push_back(percentile(column, fraction));
        print_row(name, values);
    }
    XCloseDisplay(display);
    return 0;
}
