/*
 * Opens the speech session of a dictation and stores the record of it once the session is open.
 * The focused field's text and the warm connection are fetched side by side; the field, the
 * application's category and learned material then shape the correction prompt and the speech
 * context. Audio goes into the session through the material's receiver, and transcript events come
 * back through a channel to a consumer task. The material is used up on the way: its parts are
 * moved into the session or the record, so whatever is still needed must be read before that.
 */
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

// Both parameters are held by value, since this runs as a task of its own and may outlast the
// start that spawned it.
asio::awaitable<void> rewarm_after_session(transcription::SonioxConfig config,
                                           std::shared_ptr<transcription::WarmConnectionManager> warm_connection)
{
    co_await warm_connection->warm(std::move(config));
}

// The focused field's text, for a correction only, and not worth a longer wait than `limit`.
asio::awaitable<std::optional<context::ContextWindow>> read_field(
    bool correction_on, runtime::Clock& clock, std::chrono::milliseconds limit,
    std::shared_ptr<platform::Accessibility> accessibility, asio::thread_pool::executor_type blocking)
{
    // Returns at once with correction off, so the joint wait in open_dictation_session then lasts
    // only as long as the connection check.
    if (!correction_on)
        co_return std::nullopt;
    auto read = co_await runtime::with_timeout(clock, limit, context::capture_field_context(accessibility, blocking));
    // There are two layers here, the timeout's result around an optional window. Running out of
    // time and finding no field both come out as no window, and the start goes on without one.
    co_return read.has_value() ? std::move(*read) : std::nullopt;
}

asio::awaitable<CorrectionMaterial> gather_correction_material(core::AppHandle const& app,
                                                               asio::thread_pool::executor_type blocking,
                                                               settings::AppSettings const& settings,
                                                               settings::AppCategory category,
                                                               std::optional<context::ContextWindow> const& field,
                                                               std::optional<std::string> const& selected_text)
{
    CorrectionMaterial correction;
    // With correction off the learned terms stay empty too, so the speech context built later gets
    // none.
    if (!settings.llm_enabled)
        co_return correction;
    std::optional<std::string> field_text;
    if (field)
        field_text = field->text;
    // An empty field gives nothing to compare with, so it is treated like an unread one and the
    // pairs are loaded without regard to the text. The lambda runs on the blocking pool with its
    // own copy of field_text.
    auto pairs = co_await runtime::run_blocking(blocking, [&app, field_text] {
        if (field_text && !field_text->empty())
            return personalization::select_relevant_pairs(app, *field_text, pair_limit);
        return personalization::load_correction_pairs(app, pair_limit);
    });
    correction.learned_terms = co_await runtime::run_blocking(
        blocking, [&app] { return personalization::learned_terms(app, learned_term_limit); });
    correction.system_prompt =
        correction::build_correction_prompt(settings, category, pairs, field_text, selected_text);
    co_return correction;
}

// The session on the handed-over warm connection, or on a new one within the connect limit.
asio::awaitable<Result<transcription::SessionStopSender>> begin_speech_session(
    transcription::SpeechLinks speech, runtime::Clock& clock, std::chrono::milliseconds connect_limit,
    transcription::SonioxConfig const& config, std::optional<Halves> warm, audio::ChunkReceiver pcm,
    runtime::Sender<transcription::TranscriptEvent> events)
{
    // A failure on the warm connection ends the attempt: there is no second try on a new one, as
    // the audio receiver has already been moved into begin_session.
    if (warm) {
        PLOG_INFO(log_target, "Using pre-warmed connection");
        PLOG_INFO(soniox_target, "Starting Soniox session with pre-warmed connection");
        auto started =
            co_await transcription::begin_session(std::move(speech), config, std::move(warm->first),
                                                  std::move(warm->second), std::move(pcm), std::move(events));
        if (!started.has_value()) {
            PLOG_ERROR(log_target, "Failed to start session on warm connection: {}", started.error());
            co_return tl::unexpected(AppError::transcription(started.error()));
        }
        co_return std::move(*started);
    }
    PLOG_INFO(log_target, "Using cold connection");
    // The outer result tells whether connecting finished within the limit, the inner one whether
    // it succeeded, hence the two checks below. In the log line the cast drops fractions: a limit
    // of 1500 ms would read 1s.
    auto started = co_await runtime::with_timeout(
        clock, connect_limit,
        transcription::connect_soniox(std::move(speech), config, std::move(pcm), std::move(events)));
    if (!started.has_value()) {
        PLOG_ERROR(log_target, "Cold Soniox connection timed out ({}s)",
                   std::chrono::duration_cast<std::chrono::seconds>(connect_limit).count());
        co_return tl::unexpected(AppError::transcription("STT connection timed out — check your internet connection"));
    }
    if (!started->has_value())
        co_return tl::unexpected(AppError::transcription(started->error()));
    co_return std::move(started->value());
}

}

asio::awaitable<PipelineOrchestrator::StartStep<void>> PipelineOrchestrator::open_dictation_session(
    settings::AppSettings const& settings, StartMaterial material)
{
    auto const& timings = m_links.timings;
    // A reference into the material, to be read only until keep_session takes the material; after
    // that the string may have been moved away.
    auto const& target = material.target;
    auto capture = m_links.capture;

    // The field's text is read while the warm connection is handed over and checked.
    auto [field, warm] = co_await (read_field(settings.llm_enabled, m_links.clock, timings.field_context_limit,
                                              m_links.accessibility, m_links.blocking)
                                   && m_warm_connection->take_validated());
    if (field)
        PLOG_INFO(log_target, "Context captured: ~{} tokens", field->estimated_tokens);
    PLOG_INFO(log_target, "start_recording: app detection + context + connection acquired at {} (warm_connection={})",
              since(material.started), warm.has_value());
    PLOG_INFO(log_target, "Active app: {}", text::debug_optional(target));

    // The window's class names the application where its executable is shared by many.
    auto const category =
        target ? settings::classify_app_category(*target, material.target_window_class) : settings::AppCategory::Other;
    auto correction = co_await gather_correction_material(m_links.app, m_links.blocking, settings, category, field,
                                                          material.selected_text);
    material.system_prompt = std::move(correction.system_prompt);
    material.code_aware = category == settings::AppCategory::CodeEditor && settings.vibe_coding.enabled;
    material.noise_floor = capture->noise_floor();

    auto config = detail::speech_config(settings, material.credential, capture->source_rate());
    // Copied before the context is added, so the connection warmed for the next dictation carries
    // nothing of this one's field, target or learned terms.
    auto rewarm_config = config;
    config.context = context::build_stt_context(settings, target, category, field, correction.learned_terms);
    // The sending half goes to the session, the receiving half to a consumer spawned only after
    // the session has opened. Events that arrive before then wait in the channel, which has room
    // for 100.
    auto [events_tx, events_rx] = runtime::make_channel<transcription::TranscriptEvent>(transcript_channel_capacity);
    // The material must hold a receiver here, because dereferencing an empty optional is
    // undefined. The config is passed by reference and stays alive in this frame during the wait.
    auto stop = co_await begin_speech_session(m_links.speech, m_links.clock, timings.cold_connect_limit, config,
                                              std::move(warm), std::move(*material.pcm), std::move(events_tx));
    if (!stop.has_value())
        co_return tl::unexpected(StartFailure{.result = tl::unexpected(std::move(stop.error()))});
    material.stt_stop.emplace(std::move(*stop));
    PLOG_INFO(log_target, "start_recording: session started at {}", since(material.started));

    auto const& executor = m_links.speech.executor;
    if (!material.credential.empty())
        runtime::spawn(executor, rewarm_after_session(std::move(rewarm_config), m_warm_connection), "re-warm");
    else
        PLOG_WARN(log_target, "Skipping re-warm: auth key is empty");
    runtime::spawn(executor, consume_transcripts(std::move(events_rx), material.cells, capture), "transcript consumer");
    auto const started = material.started;
    keep_session(settings, std::move(material));
    analytics::track("recording_started", nlohmann::json::object());
    PLOG_INFO(log_target, "start_recording: fully started in {}", since(started));
    co_return StartStep<void>{};
}

// The record's started_at is taken here, with the session already open: if connecting took 2 s,
// those are not counted in it, though they are in material.started. The settings are only
// borrowed, so what the record needs from them, the dictionary included, is copied.
void PipelineOrchestrator::keep_session(settings::AppSettings const& settings, StartMaterial material)
{
    OwnedTask watchdog(runtime::spawn_with_handle(
        m_links.speech.executor,
        max_duration_watchdog(*this, m_links.clock, m_links.timings.max_recording, m_links.current_settings),
        "maximum duration"));
    // The argument of emplace is built before emplace would destroy the old record. Resetting
    // first ends the old one, with the tasks it owns, before the new one is assembled.
    m_session.reset();
    m_session.emplace(ActiveSession{
        .api_base = api_base(settings),
        .access_token = settings.access_token,
        .target_app = std::move(material.target),
        .system_prompt = std::move(material.system_prompt),
        .selected_text = std::move(material.selected_text),
        .started_at = m_links.clock.monotonic_now(),
        .stt_stop = std::move(material.stt_stop),
        .cells = std::move(material.cells),
        .level_task = std::move(material.level_task),
        .max_duration_task = std::move(watchdog),
        .correction_client = correction::build_correction_http_client(),
        .dictionary = std::make_shared<std::vector<settings::DictionaryEntry> const>(settings.dictionary),
        .noise_floor_at_start = material.noise_floor,
        .llm_enabled = settings.llm_enabled,
        .proxy_mode = material.proxy_mode,
        .code_aware = material.code_aware,
    });
}

}
