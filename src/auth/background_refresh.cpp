#include "auth/background_refresh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "auth/jwt.h"
#include "auth/manager.h"
#include "core/events.h"
#include "core/recording_guard.h"
#include "devlog/log.h"
#include "runtime/clock.h"

namespace parlavo::auth {

namespace {

constexpr std::string_view background_refresh_log_target = "parlavo_lib";
constexpr std::uint32_t attempts_per_cycle = 5;
constexpr std::uint32_t warning_threshold = 3;
constexpr std::uint32_t sign_out_threshold = 5;
// How the service says that a refresh token will never work again.
constexpr std::array<std::string_view, 3> rejection_phrases = {"Invalid Refresh Token", "invalid_grant",
                                                               "Refresh Token Not Found"};

// The two ways the task signs the user out: what it logs and what it tells the main window.
struct ForcedSignOut {
    std::string_view log_line;
    std::string_view reason;
};
constexpr ForcedSignOut refresh_token_rejected{"Background refresh: refresh token invalid — signing out",
                                               "invalid_refresh_token"};
constexpr ForcedSignOut failures_exhausted{"Background refresh: too many failures + token expired — signing out",
                                           "refresh_failures_exhausted"};

bool is_rejection(std::string_view error_text)
{
    return std::any_of(rejection_phrases.begin(), rejection_phrases.end(),
                       [&](std::string_view phrase) { return error_text.find(phrase) != std::string_view::npos; });
}

class RefreshLoop {
public:
    explicit RefreshLoop(BackgroundRefreshLinks& links)
        : m_links(links)
        , m_cycle_timestamp(links.clock.boot_now())
    {
    }

    boost::asio::awaitable<void> run()
    {
        for (;;) {
            auto next = co_await cycle();
            if (next == Next::Stop)
                co_return;
        }
    }

private:
    enum class Next { Continue, Stop };
    enum class Attempts { Stored, Failed, Rejected, SessionChanged };

    boost::asio::awaitable<Next> cycle()
    {
        auto& clock = m_links.clock;
        auto const& timings = m_links.timings;
        co_await clock.sleep_for(timings.refresh_interval);
        bool const signed_in = co_await m_links.auth.is_authenticated();
        if (!signed_in) {
            m_consecutive_failures = 0;
            m_cycle_timestamp = clock.boot_now();
            co_return Next::Continue;
        }

        // Boot time, so that a laptop's sleep between two cycles counts as the jump it is: the
        // minute's sleep itself runs in awake time.
        auto const elapsed = clock.boot_now() - m_cycle_timestamp;
        bool const time_jump = elapsed > timings.refresh_time_jump;
        if (time_jump)
            PLOG_INFO(background_refresh_log_target,
                      "Background refresh: detected time jump ({}s elapsed, expected ~{}s)",
                      std::llround(std::chrono::duration<double>(elapsed).count()), timings.refresh_interval.count());
        m_cycle_timestamp = clock.boot_now();

        auto access_token = co_await m_links.auth.access_token();
        if (!expires_within(access_token, time_jump ? timings.refresh_margin_after_jump : timings.refresh_margin)) {
            m_consecutive_failures = 0;
            co_return Next::Continue;
        }
        auto refresh_token = co_await m_links.auth.refresh_token();
        if (refresh_token.empty()) {
            PLOG_WARN(background_refresh_log_target, "Background refresh: token expiring but no refresh token");
            co_return Next::Continue;
        }

        PLOG_INFO(background_refresh_log_target, "Background refresh: token expiring soon, refreshing...");
        auto const attempts = co_await refresh(refresh_token);
        switch (attempts) {
        case Attempts::Stored:
        case Attempts::SessionChanged:
            m_consecutive_failures = 0;
            co_return Next::Continue;
        case Attempts::Rejected:
            co_return co_await sign_out(refresh_token, refresh_token_rejected);
        case Attempts::Failed:
            break;
        }

        ++m_consecutive_failures;
        PLOG_WARN(background_refresh_log_target, "Background refresh: all attempts failed (consecutive_failures={})",
                  m_consecutive_failures);
        if (m_consecutive_failures >= warning_threshold)
            emit("session-warning", {{"consecutive_failures", m_consecutive_failures}});
        if (m_consecutive_failures >= sign_out_threshold && expires_within(access_token, timings.refresh_expiry_margin))
            co_return co_await sign_out(refresh_token, failures_exhausted);
        co_return Next::Continue;
    }

    // Ends the session whose refresh token failed, and with it the task. A session that has
    // replaced it meanwhile (a sign-out, a new sign-in, a refresh elsewhere) is kept, and the
    // loop goes on for that one.
    boost::asio::awaitable<Next> sign_out(std::string const& failed_refresh_token, ForcedSignOut how)
    {
        // Looked at first so that the log does not announce a sign-out that will not happen;
        // the sign-out checks again in the same hold of the lock that clears the session.
        auto const held = co_await m_links.auth.refresh_token();
        if (held != failed_refresh_token)
            co_return keep_replacing_session();
        PLOG_ERROR(background_refresh_log_target, "{}", how.log_line);
        auto const signed_out = co_await m_links.auth.sign_out_if_current(failed_refresh_token);
        if (signed_out.has_value() && *signed_out == SignOutApplied::Superseded)
            co_return keep_replacing_session();
        // The session is signed out in memory all the same; only storing that failed.
        if (!signed_out.has_value())
            PLOG_ERROR(background_refresh_log_target, "Background refresh: sign-out could not be stored: {}",
                       signed_out.error());
        emit("session-expired", {{"reason", how.reason}});
        co_return Next::Stop;
    }

    Next keep_replacing_session()
    {
        PLOG_INFO(background_refresh_log_target,
                  "Background refresh: refresh token was replaced meanwhile, keeping the session");
        m_consecutive_failures = 0;
        return Next::Continue;
    }

    // Up to five attempts with the same refresh token.
    boost::asio::awaitable<Attempts> refresh(std::string const& refresh_token)
    {
        auto backoff = m_links.timings.refresh_backoff_base;
        for (std::uint32_t attempt = 1; attempt <= attempts_per_cycle; ++attempt) {
            auto refreshed = co_await m_links.hosted_auth.refresh_session(refresh_token);
            if (refreshed.has_value()) {
                auto pair = std::move(refreshed).value();
                auto applied = co_await m_links.auth.apply_refreshed_tokens_quietly(std::move(pair), refresh_token);
                if (!applied.has_value()) {
                    PLOG_WARN(background_refresh_log_target, "Background refresh: failed to store tokens: {}",
                              applied.error());
                    co_return Attempts::Failed;
                }
                if (*applied == RefreshApplied::Superseded)
                    co_return Attempts::SessionChanged;
                PLOG_INFO(background_refresh_log_target, "Background refresh succeeded (attempt {})", attempt);
                co_return Attempts::Stored;
            }

            auto const error_text = refreshed.error().to_string();
            if (is_rejection(error_text))
                co_return Attempts::Rejected;
            if (attempt == attempts_per_cycle)
                break;
            PLOG_WARN(background_refresh_log_target, "Background refresh: attempt {}/{} failed: {} — retrying in {}s",
                      attempt, attempts_per_cycle, error_text, backoff.count());
            co_await m_links.clock.sleep_for(backoff);
            backoff = std::min(backoff * 2, m_links.timings.refresh_backoff_cap);
        }
        co_return Attempts::Failed;
    }

    bool expires_within(std::string_view access_token, std::chrono::seconds margin) const
    {
        auto now = std::chrono::duration_cast<std::chrono::seconds>(m_links.clock.system_now().time_since_epoch());
        return jwt_expires_within(access_token, margin.count(), std::max<std::int64_t>(now.count(), 0));
    }

    // Dropped, not deferred, while a dictation is in progress; a failed send goes unnoticed.
    void emit(std::string_view event, nlohmann::json const& payload)
    {
        if (core::dictation_in_progress())
            return;
        (void)m_links.events.emit_event_to("main", event, payload);
    }

    BackgroundRefreshLinks& m_links;
    runtime::BootClock::time_point m_cycle_timestamp;
    std::uint32_t m_consecutive_failures = 0;
};

}

boost::asio::awaitable<void> run_background_token_refresh(BackgroundRefreshLinks links)
{
    RefreshLoop loop(links);
    co_await loop.run();
}

}
