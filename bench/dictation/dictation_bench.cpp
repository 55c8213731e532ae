// How long a whole dictation takes from the key's release until its text is in the field of
// the application written into, and how much of that the stop spends in its fixed waits
// rather than in work of its own. Every part is the program's own on a real desktop (X11,
// accessibility bus, sound server); only the speech service and the API are loopback fakes
// that answer at once, so a real service adds its round trips to "overhead".
//
// Run it in the test environment, on a release build:
//
//   cmake --preset release && cmake --build --preset release --target dictation_bench
//   scripts/test-env build/release/bench/dictation/dictation_bench [--runs N] [--paste]
//
// Each run is one dictation with the shipped durations into the GTK text target: the key
// goes down over the target, the test microphone speaks for 1.2 s and falls silent, the key
// comes up. --paste makes the target's field uneditable through accessibility, so the text
// is pasted. Per run, then as median and 90th percentile, in milliseconds:
//
//   total     the release until the target's field changed (the target records the time)
//   tail      the audio tail after the release: 200 ms, then 25 ms polls until it is quiet
//   flush     the end of the tail until the finalize message reached the service: the
//             capture's last buffer (polled every 5 ms) and the hand-over to the sender
//   finalize  the finalize message until the end of the stream reached the service: the
//             sender waits until the service has been quiet for 800 ms
//   settles   the pauses before the injection (10, 50 and 10 ms) and the late-text polls
//   inject    the injector's pauses before the text landed: none through accessibility,
//             50 + 30 + 20 ms by paste (its 400 ms for the target to paste come after)
//   overhead  total minus the fixed waits above: our own work, the services and the target
//   stop      the release until stop_recording returned
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "harness/desktop_pipeline.h"
#include "metered_clock.h"
#include "personalization/timings.h"
#include "runtime/run_blocking.h"
#include "runtime/sleep.h"
#include "support/log_capture.h"
#include "support/run_awaitable.h"
#include "support/speech_script.h"

namespace parlavo::bench {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using pipeline::test::DesktopPipeline;
using pipeline::test::Insertion;
using Duration = std::chrono::steady_clock::duration;

constexpr auto speech_length = 1200ms;
// Between dictations: the edit feedback of one dictation reads the field a while after its
// injection, and would otherwise share the blocking pool and the target with the next stop.
constexpr auto pause_between_runs = personalization::Timings{}.edit_feedback_delay + 1000ms;
constexpr std::string_view accessibility_insert =
    "inject_text: Windows UIAutomation succeeded, skipping clipboard paste";

struct Options {
    int runs = 20;
    Insertion insertion = Insertion::Accessibility;
};

struct Row {
    double total;
    double tail;
    double flush;
    double finalize;
    double settles;
    double inject;
    double stop;
    bool by_accessibility;

    double fixed() const { return tail + flush + finalize + settles + inject; }
    double overhead() const { return total - fixed(); }
};

double ms(Duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

Duration summed(std::vector<Sleep> const& sleeps)
{
    Duration sum{};
    for (auto const& sleep : sleeps)
        sum += sleep.end - sleep.start;
    return sum;
}

// When the service received the finalize message and then the end of the stream, for the
// session stopped at `stop`.
std::optional<std::pair<SteadyTime, SteadyTime>> stream_end_at_service(
    std::vector<testing::SpeechConnectionLog> const& connections, SteadyTime stop)
{
    for (auto const& connection : connections) {
        std::optional<SteadyTime> finalized;
        for (auto const& frame : connection.frames) {
            if (frame.kind != testing::SpeechFrame::Kind::Text || frame.received_at < stop)
                continue;
            if (!finalized && testing::is_finalize_text(frame.payload))
                finalized = frame.received_at;
            else if (finalized && frame.payload.empty())
                return std::pair{*finalized, frame.received_at};
        }
    }
    return std::nullopt;
}

class Bench {
public:
    Bench(DesktopPipeline& desktop, Options options)
        : m_desktop(desktop)
        , m_options(options)
    {
        m_desktop.harness->clock = &m_clock;
        m_desktop.harness->injector.set_sleep_for_testing([this](std::chrono::milliseconds pause) {
            auto const start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(pause);
            m_injector_pauses.add({pause, start, std::chrono::steady_clock::now()});
        });
    }

    asio::awaitable<std::vector<Row>> run()
    {
        pipeline::PipelineOrchestrator orchestrator(co_await m_desktop.harness->links());
        auto const settings = m_desktop.corrected_settings();
        // As after sign-in: the first dictation finds a connection ready, like every later one.
        co_await orchestrator.warm_up(settings);
        std::vector<Row> rows;
        std::string expected;
        for (int run = 1; run <= m_options.runs; ++run) {
            expected += sentence(run);
            auto row = co_await one_dictation(orchestrator, settings, expected);
            if (!row)
                break;
            print(run, *row);
            rows.push_back(*row);
            co_await runtime::sleep(pause_between_runs);
        }
        co_return rows;
    }

    static std::string sentence(int run) { return fmt::format("Dictation {} is in. ", run); }

private:
    asio::awaitable<std::optional<Row>> one_dictation(pipeline::PipelineOrchestrator& orchestrator,
                                                      settings::AppSettings const& settings,
                                                      std::string const& expected)
    {
        auto const started = co_await m_desktop.harness->press(orchestrator, settings);
        if (!started.has_value()) {
            std::fprintf(stderr, "the start failed: %s\n", started.error().to_string().c_str());
            co_return std::nullopt;
        }
        co_await m_desktop.speak(speech_length);
        auto const inserted_before = m_log.count(accessibility_insert);
        auto const stop = std::chrono::steady_clock::now();
        auto const stopped = co_await orchestrator.stop_recording(settings);
        auto const returned = std::chrono::steady_clock::now();
        if (!stopped.has_value()) {
            std::fprintf(stderr, "the stop failed: %s\n", stopped.error().to_string().c_str());
            co_return std::nullopt;
        }
        auto& desktop = m_desktop;
        auto const landed = co_await runtime::run_blocking(desktop.harness->blocking.get_executor(),
                                                           [&desktop, expected]() -> Result<std::optional<SteadyTime>> {
                                                               RETURN_IF_ERROR(desktop.wait_for_entry(expected));
                                                               return desktop.target().last_change();
                                                           });
        if (!landed.has_value() || !*landed || **landed < stop) {
            std::fprintf(stderr, "the text did not land: %s\n",
                         landed.has_value() ? "no change after the release" : landed.error().to_string().c_str());
            co_return std::nullopt;
        }
        auto const stream_end = stream_end_at_service(m_desktop.speech.connections(), stop);
        if (!stream_end) {
            std::fprintf(stderr, "the service saw no end of the stream\n");
            co_return std::nullopt;
        }
        co_return measure(stop, **landed, returned, *stream_end, m_log.count(accessibility_insert) > inserted_before);
    }

    Row measure(SteadyTime stop, SteadyTime landed, SteadyTime returned, std::pair<SteadyTime, SteadyTime> stream_end,
                bool by_accessibility) const
    {
        auto const& timings = m_desktop.harness->timings;
        auto const tail = m_clock.sleeps().within(stop, landed, {timings.tail_settle, timings.tail_poll});
        SteadyTime tail_end = stop;
        for (auto const& sleep : tail)
            tail_end = std::max(tail_end, sleep.end);
        auto const settles = m_clock.sleeps().within(stop, landed,
                                                     {timings.activation_settle, timings.focus_settle,
                                                      timings.overlay_hide_settle, timings.recovery_poll_interval});
        injection::Timings const pauses;
        auto const inject = m_injector_pauses.within(stop, landed,
                                                     {pauses.clipboard_settle, pauses.before_keys, pauses.modifier_hold,
                                                      pauses.paste_settle, pauses.after_late_reactivation});
        return Row{
            .total = ms(landed - stop),
            .tail = ms(summed(tail)),
            .flush = ms(stream_end.first - tail_end),
            .finalize = ms(stream_end.second - stream_end.first),
            .settles = ms(summed(settles)),
            .inject = ms(summed(inject)),
            .stop = ms(returned - stop),
            .by_accessibility = by_accessibility,
        };
    }

    static void print(int run, Row const& row)
    {
        std::printf("%6d %8.1f %7.1f %7.1f %9.1f %8.1f %7.1f %7.1f %9.1f %7.1f  %s\n", run, row.total, row.tail,
                    row.flush, row.finalize, row.settles, row.inject, row.fixed(), row.overhead(), row.stop,
                    row.by_accessibility ? "accessibility" : "paste");
        std::fflush(stdout);
    }

    DesktopPipeline& m_desktop;
    Options m_options;
    MeteredClock m_clock;
    SleepLog m_injector_pauses;
    testing::LogCapture m_log;
};

// Nearest rank: the value at or below which `share` of the values lie.
double percentile(std::vector<double> values, double share)
{
    std::ranges::sort(values);
    auto const rank = static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(values.size()))));
    return values[rank - 1];
}

void print_summary(std::vector<Row> const& rows)
{
    for (auto const& [name, share] : {std::pair{"median", 0.5}, std::pair{"p90", 0.9}}) {
        auto column = [&](auto value) {
            std::vector<double> values;
            for (auto const& row : rows)
                values.push_back(value(row));
            return percentile(std::move(values), share);
        };
        std::printf("%6s %8.1f %7.1f %7.1f %9.1f %8.1f %7.1f %7.1f %9.1f %7.1f\n", name,
                    column([](Row const& r) { return r.total; }), column([](Row const& r) { return r.tail; }),
                    column([](Row const& r) { return r.flush; }), column([](Row const& r) { return r.finalize; }),
                    column([](Row const& r) { return r.settles; }), column([](Row const& r) { return r.inject; }),
                    column([](Row const& r) { return r.fixed(); }), column([](Row const& r) { return r.overhead(); }),
                    column([](Row const& r) { return r.stop; }));
    }
}

std::optional<Options> parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument == "--paste") {
            options.insertion = Insertion::Paste;
        } else if (argument == "--runs" && i + 1 < argc) {
            std::string_view const value = argv[++i];
            auto const [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.runs);
            if (error != std::errc() || end != value.data() + value.size() || options.runs < 1)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int run_bench(Options const& options)
{
    if (auto const missing = DesktopPipeline::missing_environment()) {
        std::fprintf(stderr, "dictation_bench: %s\n", missing->c_str());
        return 2;
    }
    auto created = DesktopPipeline::create(options.insertion, pipeline::Timings{}, transcription::Timings{});
    if (!created.has_value()) {
        std::fprintf(stderr, "dictation_bench: %s\n", created.error().to_string().c_str());
        return 1;
    }
    auto& desktop = **created;
    if (auto opened = desktop.open_target({}); !opened.has_value()) {
        std::fprintf(stderr, "dictation_bench: %s\n", opened.error().to_string().c_str());
        return 1;
    }
    desktop.speech.set_default_script(testing::SpeechScript::answering("this is a benchmark dictation"));
    std::vector<testing::ScriptedReply> corrections;
    for (int run = 1; run <= options.runs; ++run)
        corrections.push_back(testing::ScriptedReply::json(200, {{"corrected_text", Bench::sentence(run)}}));
    desktop.api.http().script("POST", "/v1/correct", std::move(corrections));

    std::printf("%d dictations, text %s, shipped durations; times in ms\n", options.runs,
                options.insertion == Insertion::Paste ? "pasted" : "inserted through accessibility");
    std::printf("%6s %8s %7s %7s %9s %8s %7s %7s %9s %7s  %s\n", "run", "total", "tail", "flush", "finalize", "settles",
                "inject", "fixed", "overhead", "stop", "path");
    Bench bench(desktop, options);
    auto const rows = testing::run_awaitable(bench.run(), std::chrono::seconds(30) * options.runs);
    if (rows.empty())
        return 1;
    print_summary(rows);
    return static_cast<int>(rows.size()) == options.runs ? 0 : 1;
}

}
}

int main(int argc, char** argv)
{
    auto const options = parlavo::bench::parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: dictation_bench [--runs N] [--paste]\n");
        return 2;
    }
    try {
        return parlavo::bench::run_bench(*options);
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "dictation_bench: %s\n", failure.what());
        return 1;
    }
}
