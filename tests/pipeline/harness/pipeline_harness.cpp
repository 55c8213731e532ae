/*
 * Sets up the desktop, microphone and links that a test's orchestrator works on, and runs test
 * coroutines against them. Construction chooses fakes or a real platform once, in `parts`, from
 * which the capture, the injector and the links are then built. A test adjusts timings, URLs and
 * clocks first, then awaits links() on the executor its orchestrator will use. Audio comes from a
 * thread paced by real time or from a coroutine paced by a clock; run_in_virtual_time uses the
 * coroutine.
 */
#include "pipeline_harness.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/run_blocking.h"
#include "support/fake_token_store.h"
#include "support/run_awaitable.h"

namespace parlavo::pipeline::test {

// A fixture dictation holds for 100 ms by default, far below `max_recording`, so that limit stays
// out of the way unless a test lowers it. The 10 s of `mic_release_delay` keep the microphone open
// between dictations run back to back.
Timings quick_timings()
{
    Timings timings;
    timings.operation_lock_limit = 2s;
    timings.processing_limit = 5s;
    timings.max_recording = 60s;
    timings.injection_idle_wait = 200ms;
    timings.notice_delay = 30ms;
    timings.completion_events_delay = 60ms;
    timings.mic_release_delay = 10s;
    timings.level_interval = 5ms;
    timings.tail_settle = 5ms;
    timings.tail_window = 20ms;
    timings.tail_poll = 2ms;
    timings.flush_timeout_ms = 50;
    timings.session_close_wait = 2s;
    timings.recovery_poll_limit = 300ms;
    timings.recovery_poll_interval = 10ms;
    timings.error_flash_hold = 20ms;
    timings.field_context_limit = 100ms;
    timings.cold_connect_limit = 2s;
    timings.activation_settle = 1ms;
    timings.focus_settle = 1ms;
    timings.overlay_hide_settle = 1ms;
    return timings;
}

transcription::Timings quick_speech_timings()
{
    transcription::Timings timings;
    timings.transcript_liveness_timeout = 1500ms;
    timings.finalize_idle_limit = 100ms;
    timings.finalize_total_limit = 800ms;
    timings.finalize_check_interval = 5ms;
    timings.warm_handback_wait = 500ms;
    timings.warm_pong_timeout = 500ms;
    return timings;
}

PipelineHarness::PipelineHarness()
    : PipelineHarness(std::nullopt)
{
    injector.set_sleep_for_testing([](std::chrono::milliseconds) {});
}

PipelineHarness::PipelineHarness(HarnessPlatform real)
    : PipelineHarness(std::optional<HarnessPlatform>(std::move(real)))
{
}

// Members are built in the order the header declares them. `parts` refers to the fakes and copies
// `accessibility` and `host`, so those must be declared before it, and `capture`, `active_app` and
// `injector` after it. With fakes, `parts` refers into this very object, so a harness has to stay
// at one address.
PipelineHarness::PipelineHarness(std::optional<HarnessPlatform> real)
    : app(dir.path(), std::make_shared<testing::FakeTokenStore>())
    , host(testing::FakeAudioHost::with_microphone({48000, 1, platform::SampleFormat::I16}))
    , players(std::make_shared<testing::FakeMediaPlayers>())
    , media(std::make_shared<audio::MediaControl>(players))
    , chimes(std::make_shared<testing::FakeAudioOutput>())
    , parts(real ? std::move(*real)
                 : HarnessPlatform{.geometry = geometry,
                                   .foreground = foreground,
                                   .keyboard = keyboard,
                                   .clipboard = clipboard,
                                   .accessibility = accessibility,
                                   .microphone = host,
                                   .volume = volume})
    , capture(std::make_shared<audio::WarmAudioCapture>(parts.microphone))
{
    platform::Monitor const screen{.name = "screen",
                                   .width = 1920,
                                   .height = 1080,
                                   .x = 0,
                                   .y = 0,
                                   .scale_factor = 1.0};
    geometry.set_monitors({screen});
    geometry.set_primary(screen);
    geometry.set_cursor(platform::PhysicalPoint{100, 100});
    foreground.add_window(platform::WindowId{7},
                          {.pid = 700, .executable = "/usr/bin/editor", .window_class = "Editor"});
    foreground.set_active(platform::WindowId{7});
    accessibility->set_focused(testing::FakeAccessibility::Field{.pid = 700});
}

std::string PipelineHarness::injected() const
{
    auto const field = accessibility->focused();
    return field ? field->text : std::string();
}

PipelineHarness::~PipelineHarness()
{
    // The feeder pushes into `host` and jobs on the pool use members such as `active_app`, so both
    // must have ended before the capture shuts down and the members go. The join waits for jobs
    // already queued.
    stop_feeding();
    blocking.join();
    capture->shutdown();
}

asio::awaitable<PipelineLinks> PipelineHarness::links()
{
    // The speech links carry the executor of whoever awaits this, so await it from the coroutine
    // that will own the orchestrator. The clock pointers are followed here: pointing `clock`
    // elsewhere afterwards does not reach links already made.
    auto executor = co_await asio::this_coro::executor;
    transcription::SpeechLinks speech{.executor = executor,
                                      .clock = *speech_clock,
                                      .timings = speech_timings,
                                      .service_url = speech_url,
                                      .connect_options = {}};
    co_return PipelineLinks{
        .app = app,
        .events = shell,
        .windows = shell,
        .geometry = parts.geometry,
        .capture = capture,
        .media = media,
        .volume = parts.volume,
        .chimes = chimes,
        .network = network,
        .credentials = credentials,
        .speech = std::move(speech),
        .clock = *clock,
        .blocking = blocking.get_executor(),
        .default_api_base = api_base,
        .usage = usage::ReportOptions::from(usage::Timings{}),
        .request_microphone_access = microphone_access,
        .current_settings = [this]() -> asio::awaitable<settings::AppSettings> { co_return signed_in(); },
        .accessibility = parts.accessibility,
        .clipboard = parts.clipboard,
        .active_app = active_app,
        .injector_thread = injector_thread,
        .injector = injector,
        .timings = timings,
    };
}

asio::awaitable<Result<void>> PipelineHarness::press(PipelineOrchestrator& orchestrator, settings::AppSettings settings)
{
    (void)orchestrator.phase_for_testing().begin_hold();
    // A real desktop is asked over a connection that blocks.
    auto& front = active_app;
    // A pool thread answers while this coroutine is suspended, so the io_context keeps running.
    // The job borrows `active_app` by reference, which the destructor's join keeps valid.
    auto target = co_await runtime::run_blocking(
        blocking.get_executor(), [&front] { return front.get_frontmost_app(injection::TargetCapture::Record); });
    co_return co_await orchestrator.start_recording(std::move(settings), std::move(target));
}

settings::AppSettings PipelineHarness::signed_in() const
{
    settings::AppSettings settings;
    settings.access_token = "access-token-1";
    settings.llm_enabled = false;
    settings.system_settings.sound_effects = false;
    settings.system_settings.mute_music = false;
    return settings;
}

void PipelineHarness::start_feeding(float level)
{
    if (m_feeding.exchange(true))
        return;
    m_feeder = std::jthread([this, level](std::stop_token stop) {
        // 480 samples are 10 ms at the fake microphone's 48000 Hz mono. The default level gives
        // 0.05 * 32767 = 1638.35, cut to 1638 in every sample, so the signal's RMS is not zero.
        // Keep `level` within -1.0 to 1.0, or the product may not fit 16 bits.
        std::vector<std::int16_t> samples(480, static_cast<std::int16_t>(level * 32767));
        while (!stop.stop_requested() && m_feeding.load()) {
            (void)host->push_i16(samples);
            std::this_thread::sleep_for(10ms);
        }
    });
}

asio::awaitable<void> PipelineHarness::feed_in_time(runtime::Clock& pace, float level)
{
    std::vector<std::int16_t> samples(480, static_cast<std::int16_t>(level * 32767));
    for (;;) {
        (void)host->push_i16(samples);
        co_await pace.sleep_for(10ms);
    }
}

void PipelineHarness::stop_feeding()
{
    // The thread notices the stop after its current 10 ms sleep. With no thread running this does
    // nothing, so the destructor can call it after a test already has.
    m_feeding.store(false);
    if (m_feeder.joinable()) {
        m_feeder.request_stop();
        m_feeder.join();
    }
}

}

namespace parlavo::pipeline::test {

namespace {

asio::awaitable<void> fed(PipelineHarness& harness, runtime::Clock& clock, asio::awaitable<void> task)
{
    // The feeder loops without end, so it is detached; awaiting it would keep the run from
    // finishing when `task` does.
    asio::co_spawn(co_await asio::this_coro::executor, harness.feed_in_time(clock), asio::detached);
    co_await std::move(task);
}

}

// The feeder sleeps 10 ms at a time, so the clock advances in steps no longer than that. A
// pipeline limit of 300 ms takes about 30 steps, each after 2 ms of quiet: some 60 ms of real time
// at the least, which counts against `limit`.
void run_in_virtual_time(PipelineHarness& harness, testing::ManualClock& clock, std::function<bool()> peers_working,
                         asio::awaitable<void> task, std::chrono::milliseconds limit)
{
    // The clock moves on after 2 ms without a ready handler: less than the 5 ms a real-time
    // poll of the program sleeps (the capture's flush handshake), which needs the microphone
    // to deliver meanwhile.
    testing::detail::run(
        fed(harness, clock, std::move(task)),
        {.limit = limit, .clock = &clock, .settle = 2ms, .busy = [peers_working = std::move(peers_working)] {
             return runtime::blocking_jobs_in_flight() > 0 || peers_working();
         }});
}

}
