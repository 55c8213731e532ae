#include "pipeline/orchestrator.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "analytics/analytics.h"
#include "audio/warm_capture.h"
#include "context/field_context.h"
#include "context/stt_context.h"
#include "correction/correction_request.h"
#include "correction/correction_prompt.h"
#include "devlog/log.h"
#include "personalization/correction_pair.h"
#include "personalization/relevance.h"
#include "pipeline/detail/log_target.h"
#include "pipeline/detail/speech_config.h"
#include "pipeline/detail/start_material.h"
#include "pipeline/recording_tasks.h"
#include "runtime/spawn.h"
#include "runtime/timeout.h"
#include "settings/app_classifier.h"
#include "transcription/cold_connection.h"
#include "text/words.h"
#include "text/debug_form.h"
#include "transcription/duration_text.h"

namespace parlavo::pipeline {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using detail::log_target;
using transcription::duration_text;
using Halves = std::pair<net::WsSender, net::WsReceiver>;

constexpr std::string_view soniox_target = "parlavo_lib::transcription::soniox";
constexpr std::size_t transcript_channel_capacity = 100;
constexpr std::size_t pair_limit = 3;
constexpr std::size_t learned_term_limit = 20;

// What the later correction works from; empty when correction is off.
struct CorrectionMaterial {
    std::vector<std::string> learned_terms;
    std::optional<std::string> system_prompt;
};

asio::awaitable<void> rewarm_after_session(transcription::SonioxConfig config,
                                           std::shared_ptr<transcription::WarmConnectionManager> warm_connection)
{
    co_await warm_connection->warm(std::move(config));
}

}

asio::awaitable<Result<void>> PipelineOrchestrator::open_dictation_session(settings::AppSettings const& settings,
                                                                           StartMaterial material)
{
    auto& clock = m_links.clock;
    auto const& timings = m_links.timings;
    auto const since_start = [&] { return duration_text(clock.monotonic_now() - material.started); };
    bool const correction_on = settings.llm_enabled;
    auto const& target = material.target;
    auto capture = m_links.capture;

    // The field's text is read while the warm connection is handed over and checked.
    auto read_field = [&]() -> asio::awaitable<std::optional<context::ContextWindow>> {
        if (!correction_on)
            co_return std::nullopt;
        auto read = co_await runtime::with_timeout(clock, timings.field_context_limit,
                                                   context::capture_field_context(m_links.accessibility, m_links.blocking));
        co_return read.has_value() ? std::move(*read) : std::nullopt;
    };
    auto [field, warm] = co_await (read_field() && m_warm_connection->take_validated());
    if (field)
        PLOG_INFO(log_target, "Context captured: ~{} tokens", field->estimated_tokens);
    PLOG_INFO(log_target, "start_recording: app detection + context + connection acquired at {} (warm_connection={})",
              since_start(), warm.has_value());
    PLOG_INFO(log_target, "Active app: {}", text::debug_optional(target));

    // The window's class names the application where its executable is shared by many.
    auto const category = target ? settings::classify_app_category(*target, material.target_window_class)
                                 : settings::AppCategory::Other;
    CorrectionMaterial correction;
    std::optional<std::string> field_text;
    if (field)
        field_text = field->text;
    if (correction_on) {
        auto const& app = m_links.app;
        auto pairs = co_await runtime::run_blocking(m_links.blocking, [&app, field_text] {
            if (field_text && !field_text->empty())
                return personalization::select_relevant_pairs(app, *field_text, pair_limit);
            return personalization::load_correction_pairs(app, pair_limit);
        });
        correction.learned_terms = co_await runtime::run_blocking(
            m_links.blocking, [&app] { return personalization::learned_terms(app, learned_term_limit); });
        correction.system_prompt =
            correction::build_correction_prompt(settings, category, pairs, field_text, material.selected_text);
    }
    bool const code_aware = category == settings::AppCategory::CodeEditor && settings.vibe_coding.enabled;
    float const noise_floor = capture->noise_floor();

    auto config = detail::speech_config(settings, material.credential, capture->source_rate());
    auto rewarm_config = config;
    config.context = context::build_stt_context(settings, target, category, field, correction.learned_terms);
    auto [events_tx, events_rx] = runtime::make_channel<transcription::TranscriptEvent>(transcript_channel_capacity);

    auto undo = [&]() -> asio::awaitable<void> {
        material.level_task.abort();
        capture->stop_forwarding();
        co_await undo_start();
    };
    std::optional<transcription::SessionStopSender> stop;
    if (warm) {
        PLOG_INFO(log_target, "Using pre-warmed connection");
        PLOG_INFO(soniox_target, "Starting Soniox session with pre-warmed connection");
        auto started = co_await transcription::begin_session(m_links.speech, config, std::move(warm->first),
                                                             std::move(warm->second), std::move(material.pcm),
                                                             std::move(events_tx));
        if (!started.has_value()) {
            PLOG_ERROR(log_target, "Failed to start session on warm connection: {}", started.error());
            co_await undo();
            co_return tl::unexpected(AppError::transcription(started.error()));
        }
        stop.emplace(std::move(*started));
    } else {
        PLOG_INFO(log_target, "Using cold connection");
        auto started = co_await runtime::with_timeout(
            clock, timings.cold_connect_limit,
            transcription::connect_soniox(m_links.speech, config, std::move(material.pcm), std::move(events_tx)));
        if (!started.has_value()) {
            PLOG_ERROR(log_target, "Cold Soniox connection timed out ({}s)",
                       std::chrono::duration_cast<std::chrono::seconds>(timings.cold_connect_limit).count());
            co_await undo();
            co_return tl::unexpected(
                AppError::transcription("STT connection timed out — check your internet connection"));
        }
        if (!started->has_value()) {
            co_await undo();
            co_return tl::unexpected(AppError::transcription(started->error()));
        }
        stop.emplace(std::move(started->value()));
    }
    PLOG_INFO(log_target, "start_recording: session started at {}", since_start());

    auto const& executor = m_links.speech.executor;
    if (!material.credential.empty())
        runtime::spawn(executor, rewarm_after_session(std::move(rewarm_config), m_warm_connection), "re-warm");
    else
        PLOG_WARN(log_target, "Skipping re-warm: auth key is empty");

    auto cells = material.cells;
    runtime::spawn(executor, consume_transcripts(std::move(events_rx), cells, capture), "transcript consumer");
    OwnedTask watchdog(runtime::spawn_with_handle(
        executor, max_duration_watchdog(*this, clock, timings.max_recording, m_links.current_settings),
        "maximum duration"));

    m_session.reset();
    m_session.emplace(ActiveSession{
        .api_base = api_base(settings),
        .access_token = settings.access_token,
        .target_app = target,
        .system_prompt = std::move(correction.system_prompt),
        .selected_text = std::move(material.selected_text),
        .started_at = clock.monotonic_now(),
        .stt_stop = std::move(stop),
        .cells = std::move(cells),
        .level_task = std::move(material.level_task),
        .max_duration_task = std::move(watchdog),
        .correction_client = correction::build_correction_http_client(),
        .dictionary = std::make_shared<std::vector<settings::DictionaryEntry> const>(settings.dictionary),
        .noise_floor_at_start = noise_floor,
        .llm_enabled = correction_on,
        .proxy_mode = material.proxy_mode,
        .code_aware = code_aware,
    });
    analytics::track("recording_started", nlohmann::json::object());
    PLOG_INFO(log_target, "start_recording: fully started in {}", since_start());
    co_return Result<void>{};
}

}
