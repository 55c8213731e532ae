// How long the real program (parlavo-e2e, the product with the loopback deployment values)
// takes, as a user meets it on the test environment's desktop, from the key's release until
// the text is in the field of the application written into, and how much of that is the
// program's fixed waits rather than work of its own; and from the key's press until its first
// audio reaches the speech service over the connection it kept warm. The four outside
// services are the loopback fakes of the end-to-end tests and answer at once, so a real
// service adds its round trips to "overhead".
//
// Run it in the test environment, on a release build:
//
//   cmake --preset release && cmake --build --preset release --target e2e_latency_bench
//   scripts/test-env build/release/bench/e2e_latency/e2e_latency_bench [--runs N]
//
// The program starts with an empty home, is signed in through its page, and dictates into
// the GTK text target: the hotkey down, the microphone speaks for 800 ms and falls quiet, the
// hotkey up. One dictation first, not counted, starts what the program starts on first use.
// Per run, then as lowest, median, 90th percentile and highest, in milliseconds:
//
//   audio     the press until the first audio at the speech service (the connection was
//             opened before the press; a run on a new one is marked "cold")
//   total     the release until the target's field changed (the target records the time)
//   tail      the audio kept after the stop began (the program's 200 ms, then 25 ms polls
//             until three in a row find the input quiet), with the capture's flush: from the
//             stop's first log line to the line of the sender closing the audio
//   finalize  the finalize message until the end of the stream, both at the service: the
//             program waits until the service has been quiet for 800 ms (looking every 20 ms)
//   settles   the pauses before the injection (10 ms after the target's activation, 50 ms
//             after the focus check, 10 ms after hiding the overlay): from the activation's
//             result to the injection's start, less the overlay's hiding, from the log lines
//   inject    the injector's pauses before the text lands: none through accessibility,
//             50 + 30 + 20 ms by paste (its 400 ms for the target to paste come after)
//   recovery  the 100 ms polls for a final text that came after the session ended (none
//             when the text was there)
//   fixed     the sum of the five above
//
// The tail and the settles are measured from the program's log, each line stamped as it
// appeared (support/stamped_log.h), so a tail that runs longer on a loud input, or a pause
// stretched by a busy machine, shows there rather than in the overhead; the paste's pauses
// are the configured ones, counted only when the text went in by paste.
//   overhead  total minus fixed: the program's own work, the services and the target
//   before    the part of overhead up to the finalize at the service: the key's way to the
//             program, the stop's start, the capture's flush, the hand-over to the sender
//   after     the rest: the session's end, correction, history, the focus check, injecting
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "injection/timings.h"
#include "personalization/timings.h"
#include "signed_in_program.h"
#include "summary.h"

namespace parlavo::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto speech_length = 800ms;
// Between dictations: the edit feedback of one dictation reads the field a while after its
// injection, and would otherwise share the accessibility helper and the target with the
// next stop.
constexpr auto pause_between_runs = personalization::Timings{}.edit_feedback_delay + 1s;

struct Options {
    int runs = 20;
};

double ms(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Row {
    double audio;
    bool warm;
    double total;
    double tail;
    double finalize;
    double settles;
    double inject;
    double recovery;
    double to_finalize;  // the release until the finalize at the service
    bool pasted;

    double fixed() const { return tail + finalize + settles + inject + recovery; }
    double overhead() const { return total - fixed(); }
    double before() const { return to_finalize - tail; }
    double after() const { return overhead() - before(); }
};

Row measure(DictationTimes const& times)
{
    injection::Timings const injector;
    auto const paste = injector.clipboard_settle + injector.before_keys + injector.modifier_hold;
    return Row{
        .audio = ms(times.first_audio - times.pressed),
        .warm = times.warm,
        .total = ms(times.landed - times.released),
        .tail = ms(times.tail),
        .finalize = ms(times.stream_end - times.finalize),
        .settles = ms(times.settles),
        .inject = times.pasted ? ms(paste) : 0.0,
        .recovery = ms(times.recovery),
        .to_finalize = ms(times.finalize - times.released),
        .pasted = times.pasted,
    };
}

constexpr std::string_view columns[] = {"audio",    "total", "tail",     "finalize", "settles", "inject",
                                        "recovery", "fixed", "overhead", "before",   "after"};

std::vector<double> values_of(Row const& row)
{
    return {row.audio,    row.total,   row.tail,       row.finalize, row.settles, row.inject,
            row.recovery, row.fixed(), row.overhead(), row.before(), row.after()};
}

void print_header()
{
    fmt::print("{:>6}", "run");
    for (auto const column : columns)
        fmt::print(" {:>9}", column);
    fmt::print("  path\n");
}

void print_row(std::string_view name, std::vector<double> const& values, std::string_view note = {})
{
    fmt::print("{:>6}", name);
    for (double const value : values)
        fmt::print(" {:>9.1f}", value);
    fmt::print("  {}\n", note);
    std::fflush(stdout);
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument != "--runs" || i + 1 >= argc)
            return std::nullopt;
        std::string_view const value = argv[++i];
        auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.runs);
        if (error != std::errc() || end != value.data() + value.size() || options.runs < 1)
            return std::nullopt;
    }
    return options;
}

int run_bench(Options const& options)
{
    if (auto const missing = SignedInProgram::missing_environment()) {
        std::fprintf(stderr, "e2e_latency_bench: %s\n", missing->c_str());
        return 2;
    }
    auto started = SignedInProgram::start("e2e_latency_bench");
    if (!started.has_value()) {
        std::fprintf(stderr, "e2e_latency_bench: %s\n", started.error().to_string().c_str());
        return 1;
    }
    auto& program = **started;
    auto const dictate = [&]() -> Result<DictationTimes> {
        RETURN_IF_ERROR(program.wait_for_warm_connection());
        return program.dictate(speech_length);
    };
    if (auto const first = dictate(); !first.has_value()) {
        std::fprintf(stderr, "e2e_latency_bench: the first dictation: %s\n", first.error().to_string().c_str());
        return 1;
    }
    std::this_thread::sleep_for(pause_between_runs);

    fmt::print("{} dictations of {} ms of speech by the real program; times in ms\n", options.runs,
               speech_length.count());
    print_header();
    std::vector<std::vector<double>> by_column(std::size(columns));
    for (int run = 1; run <= options.runs; ++run) {
        auto const times = dictate();
        if (!times.has_value()) {
            std::fprintf(stderr, "e2e_latency_bench: run %d: %s\n", run, times.error().to_string().c_str());
            return 1;
        }
        auto const row = measure(*times);
        auto const values = values_of(row);
        print_row(fmt::format("{}", run), values,
                  fmt::format("{}{}", row.pasted ? "paste" : "accessibility", row.warm ? "" : ", cold"));
        for (std::size_t column = 0; column < values.size(); ++column)
            by_column[column].push_back(values[column]);
        std::this_thread::sleep_for(pause_between_runs);
    }
    std::vector<Spread> spreads;
    for (auto const& values : by_column)
        spreads.push_back(spread_of(values));
    for (auto const& [name, pick] : {std::pair{"min", &Spread::min}, std::pair{"median", &Spread::median},
                                     std::pair{"p90", &Spread::p90}, std::pair{"max", &Spread::max}}) {
        std::vector<double> values;
        for (auto const& spread : spreads)
            values.push_back(spread.*pick);
        print_row(name, values);
    }
    return 0;
}

}
}

int main(int argc, char** argv)
{
    auto const options = parlavo::bench::parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: e2e_latency_bench [--runs N]\n");
        return 2;
    }
    parlavo::bench::print_heading(argc, argv);
    try {
        return parlavo::bench::run_bench(*options);
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "e2e_latency_bench: %s\n", failure.what());
        return 1;
    }
}
