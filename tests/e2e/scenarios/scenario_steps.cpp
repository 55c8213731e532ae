/*
 * Brings an end-to-end session to a signed-in state and reads the program's stores and log for the
 * scenarios. `start_signed_in` runs in a fixed order: session, test user, the caller's setup,
 * sign-in, home heading, then the settings on disk. That last wait goes through `wait_for_store`,
 * which polls with `eventually`. `stored_history` and `log_count` take one snapshot each, so a
 * caller that has to wait wraps them in `eventually`.
 */
#include "scenario_steps.h"

#include <thread>

#include <gtest/gtest.h>

namespace parlavo::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto home_limit = 30s;
constexpr auto store_limit = 30s;

AppError failure(std::string message) { return core::OtherError{"scenario: " + std::move(message), {}}; }

}

std::string current_test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds limit)
{
    for (auto const until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
        if (holds())
            return true;
    }
    // One more check after the deadline catches a condition that came true during the last 100 ms
    // sleep. With a limit of zero the loop is skipped and this is the single check.
    return holds();
}

Result<std::unique_ptr<EndToEndSession>> start_signed_in(SessionOptions options,
                                                         std::function<void(EndToEndSession&)> const& before_sign_in)
{
    ASSIGN_OR_RETURN(auto session, EndToEndSession::start(current_test_name(), std::move(options)));
    session->auth().add_user("ana@example.com", "correct horse");
    if (before_sign_in)
        before_sign_in(*session);
    RETURN_IF_ERROR(session->sign_in("ana@example.com", "correct horse"));
    RETURN_IF_ERROR(session->page().wait_for({"heading", "Bem-vindo de volta"}, home_limit));
    // A scenario that reads the settings file right away finds the onboarding recorded. A missing
    // key counts as false, so the wait goes on.
    RETURN_IF_ERROR(wait_for_store(*session, "settings.json", [](nlohmann::json const& stored) {
        return stored.value("app_settings", nlohmann::json::object()).value("onboarding_completed", false);
    }));
    return session;
}

Result<nlohmann::json> wait_for_store(EndToEndSession& session, std::string const& file,
                                      std::function<bool(nlohmann::json const&)> const& holds)
{
    // Lives outside the lambda so that the error can show the last content read; it stays null
    // until a read succeeds.
    nlohmann::json content;
    bool const held = eventually(
        [&] {
            auto read = session.read_store(file);
            if (!read.has_value())
                return false;
            content = std::move(*read);
            return holds(content);
        },
        store_limit);
    if (!held)
        return make_error(failure(file + " did not come to hold what was expected; it holds:\n" + content.dump(2)));
    return content;
}

nlohmann::json stored_history(EndToEndSession const& session)
{
    auto const stored = session.read_store("history.json");
    if (!stored.has_value())
        return nlohmann::json::array();
    return stored->value("dictation_history", nlohmann::json::object()).value("entries", nlohmann::json::array());
}

std::size_t log_count(EndToEndSession& session, std::string const& needle)
{
    auto const log = session.program().log();
    std::size_t count = 0;
    // The search resumes after the whole match, so overlapping ones count once: "aa" occurs twice
    // in "aaaa".
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size()))
        ++count;
    return count;
}

Result<void> open_view(EndToEndSession& session, std::string const& button)
{
    return session.page().press({"push button", button});
}

}
