#include "analytics/analytics.h"

#include <atomic>
#include <mutex>

#include "analytics/init.h"
#include "analytics/initial_state.h"
#include "analytics/tracker.h"
#include "devlog/log.h"

namespace parlavo::analytics {
namespace {

constexpr std::string_view analytics_log_target = "parlavo_lib::analytics";

std::mutex install_mutex;
// Set once and never cleared: the tracker is kept until the process ends, so callers on any
// thread may use it without further locking.
std::atomic<Tracker const*> installed{nullptr};

Tracker const* tracker() { return installed.load(std::memory_order_acquire); }

}

void init(core::AppHandle const& app, boost::asio::any_io_executor executor, runtime::Clock& clock,
          analytics::Timings const& timings, CaptureService capture)
{
    auto state = initial_state(app, clock);
    Tracker const* started = nullptr;
    {
        std::lock_guard lock(install_mutex);
        if (tracker() != nullptr)
            return;
        // Deliberately never deleted: detached tasks and late callers may still reach it.
        started = new Tracker(std::move(state), TrackerLinks{std::move(executor), clock, timings, std::move(capture)});
        installed.store(started, std::memory_order_release);
    }
    started->start_flush_loop();
    PLOG_INFO(analytics_log_target, "Analytics initialized");
}

void uninstall_for_testing()
{
    std::lock_guard lock(install_mutex);
    // The caller has stopped every thread that could still be inside a call; the tasks that
    // outlive the tracker share its state, not the tracker itself.
    delete installed.exchange(nullptr, std::memory_order_acq_rel);
}

void track(std::string event_name, nlohmann::json properties)
{
    if (auto const* t = tracker())
        t->track(std::move(event_name), std::move(properties));
}

void identify(nlohmann::json person_properties)
{
    if (auto const* t = tracker())
        t->identify(std::move(person_properties));
}

void set_user_id(std::optional<std::string> user_id)
{
    if (auto const* t = tracker())
        t->set_user_id(std::move(user_id));
}

void set_account_properties(std::string auth_mode, bool llm_correction_enabled)
{
    if (auto const* t = tracker())
        t->set_account_properties(std::move(auth_mode), llm_correction_enabled);
}

void flush()
{
    if (auto const* t = tracker())
        t->flush();
}

}
