/*
 * Records events for two destinations and keeps the session they belong to. A track call updates
 * the session, copies what it needs under the lock, queues the event and spawns a PostHog request;
 * an identify call does the same without queueing. flush_queue empties the queue into a batch
 * task, started by the periodic loop, by a full queue or by the caller, and deliver_batch puts the
 * events back if sending fails. The state is shared by callers and tasks through one mutex, which
 * is released before a request is spawned.
 */
#include "analytics/tracker.h"

#include <mutex>

#include "analytics/system_info.h"
#include "analytics/uuid.h"
#include "devlog/log.h"
#include "runtime/spawn.h"

namespace parlavo::analytics {

// Held by shared_ptr, so that a detached task can finish after the Tracker itself is gone.
struct Tracker::Core {
    Core(AnalyticsState initial, TrackerLinks tracker_links)
        : links(std::move(tracker_links))
        , state(std::move(initial))
    {
    }

    TrackerLinks links;
    // Guards `state`; `links` is set at construction and read without the lock.
    std::mutex mutex;
    AnalyticsState state;
};

namespace {

constexpr std::string_view tracker_log_target = "parlavo_lib::analytics";
constexpr std::string_view lib_name = "parlavo-desktop";

using Core = Tracker::Core;

// Under the state's lock.
void rotate_session_if_idle(Core& core)
{
    auto const now = core.links.clock.boot_now();
    // Idle time is cut to whole seconds and must exceed the limit: with 1800 s, a pause of 1800.9
    // s keeps the session and one of 1801 s starts a new one.
    auto const idle = std::chrono::floor<std::chrono::seconds>(now - core.state.session_last_activity);
    if (idle > core.links.timings.analytics_session_idle_timeout) {
        core.state.session_id = new_uuid_v4();
        PLOG_INFO(tracker_log_target, "Analytics: session rotated (30min timeout)");
    }
    // Moved forward on each call, so a session has no limit on its total length, just on its
    // pauses.
    core.state.session_last_activity = now;
}

// Called under the lock, so the fields belong to one moment. The insert id is made here, so one
// event needs exactly one call.
nlohmann::json posthog_properties(AnalyticsState const& state)
{
    return {
        {"$session_id", state.session_id},
        {"$insert_id", new_uuid_v4()},
        {"$lib", lib_name},
        {"$lib_version", state.app_version},
        {"$os", os_display_name(state.platform)},
        {"$os_version", state.os_version},
        {"$device_type", "Desktop"},
        {"$screen_height", state.screen_height},
        {"$screen_width", state.screen_width},
        {"locale", state.locale},
        {"timezone", state.timezone},
        {"arch", state.arch},
        {"auth_mode", state.auth_mode},
        {"llm_correction_enabled", state.llm_correction_enabled},
    };
}

AnalyticsEvent queued_event(AnalyticsState const& state, std::string event_name, nlohmann::json properties)
{
    return {
        .event_name = std::move(event_name),
        .user_id = state.user_id,
        .anonymous_id = state.device_id,
        .session_id = state.session_id,
        .platform = state.platform,
        .app_version = state.app_version,
        .locale = state.locale,
        .properties = std::move(properties),
    };
}

// The parameters are values because the coroutine outlives the call that creates it; references to
// flush_queue's locals would dangle.
boost::asio::awaitable<void> deliver_batch(std::shared_ptr<Core> core, std::vector<AnalyticsEvent> events,
                                           std::string base_url, std::optional<std::string> access_token)
{
    // `events` is not moved from, as a failed batch has to go back to the queue.
    bool const delivered = co_await send_event_batch(events, std::move(base_url), std::move(access_token));
    if (delivered)
        co_return;
    // Taken after the wait, so the lock is not held while the request runs. Events tracked
    // meanwhile are already in the queue, and the failed ones are merged with them.
    std::lock_guard lock(core->mutex);
    core->state.queue = requeue_failed_batch(std::move(events), std::move(core->state.queue));
}

void flush_queue(std::shared_ptr<Core> const& core)
{
    std::vector<AnalyticsEvent> events;
    std::string base_url;
    std::optional<std::string> access_token;
    {
        std::lock_guard lock(core->mutex);
        if (core->state.queue.empty())
            return;
        // The swap empties the queue under the lock, so two flushes at once cannot take the same
        // event.
        events.swap(core->state.queue);
        base_url = core->state.base_url;
        access_token = core->state.access_token;
    }
    auto batch = deliver_batch(core, std::move(events), std::move(base_url), std::move(access_token));
    runtime::spawn(core->links.executor, std::move(batch), "analytics batch");
}

boost::asio::awaitable<void> flush_loop(std::shared_ptr<Core> core)
{
    for (;;) {
        co_await core->links.clock.sleep_for(core->links.timings.analytics_flush_interval);
        // Sending happens in a task of its own, so a slow request does not delay the next
        // interval.
        flush_queue(core);
    }
}

}

Tracker::Tracker(AnalyticsState state, TrackerLinks links)
    : m_core(std::make_shared<Core>(std::move(state), std::move(links)))
{
}

void Tracker::track(std::string event_name, nlohmann::json properties) const
{
    std::string distinct_id;
    nlohmann::json enriched;
    {
        std::lock_guard lock(m_core->mutex);
        auto& state = m_core->state;
        // Comes before the reads below, so that the first event after a long pause already carries
        // the new session id.
        rotate_session_if_idle(*m_core);
        distinct_id = state.distinct_id();
        enriched = posthog_properties(state);
        // Copies both arguments, since the PostHog request below still uses them.
        state.queue.push_back(queued_event(state, event_name, properties));
    }
    // Only an object adds properties; the queued record keeps whatever the caller gave.
    if (properties.is_object())
        enriched.update(properties);

    auto const& links = m_core->links;
    auto capture = send_posthog_capture(links.capture, std::move(event_name), std::move(distinct_id),
                                        std::move(enriched), links.clock.system_now());
    runtime::spawn(links.executor, std::move(capture), "analytics capture");

    std::size_t queued = 0;
    {
        std::lock_guard lock(m_core->mutex);
        queued = m_core->state.queue.size();
    }
    // With 19 events waiting, this call makes 20 and flushes. flush locks the same non-recursive
    // mutex, so it must run after the scope above has closed.
    if (queued >= flush_threshold)
        flush();
}

void Tracker::identify(nlohmann::json person_properties) const
{
    std::string distinct_id;
    std::string device_id;
    {
        std::lock_guard lock(m_core->mutex);
        rotate_session_if_idle(*m_core);
        distinct_id = m_core->state.distinct_id();
        device_id = m_core->state.device_id;
    }
    auto const& links = m_core->links;
    auto identify = send_posthog_identify(links.capture, std::move(distinct_id), std::move(person_properties),
                                          std::move(device_id), links.clock.system_now());
    runtime::spawn(links.executor, std::move(identify), "analytics identify");
}

void Tracker::set_user_id(std::optional<std::string> user_id) const
{
    // Affects later events; those already queued keep the user they were recorded with.
    std::lock_guard lock(m_core->mutex);
    m_core->state.user_id = std::move(user_id);
}

void Tracker::set_account_properties(std::string auth_mode, bool llm_correction_enabled) const
{
    std::lock_guard lock(m_core->mutex);
    m_core->state.auth_mode = std::move(auth_mode);
    m_core->state.llm_correction_enabled = llm_correction_enabled;
}

void Tracker::flush() const { flush_queue(m_core); }

void Tracker::start_flush_loop() const
{
    // A second call would add a second endless loop, so this is called once per tracker.
    runtime::spawn(m_core->links.executor, flush_loop(m_core), "analytics flush loop");
}

AnalyticsState Tracker::state_for_testing() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->state;
}

}
