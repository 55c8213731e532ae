#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "harness/end_to_end_session.h"

// Steps the scenarios share on top of the end-to-end session: a user already signed in, the
// program's files and log read until they show what is expected, and the main window's views
// as the user reaches them. Every wait is bounded; one test thread uses them.
namespace parlavo::e2e {

// A scenario's fixture: skipped where the test environment is missing.
class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto const missing = EndToEndSession::missing_environment())
            GTEST_SKIP() << *missing;
    }
};

// The name of the running test, for its log file.
std::string current_test_name();

// Polls `holds` every 100 ms until it is true or `limit` passes; its last answer.
bool eventually(std::function<bool()> const& holds, std::chrono::milliseconds limit);

// The session of a user who has signed in through the page with e-mail and password and
// sees the home view (onboarding finishes by itself on the test desktop). `before_sign_in`
// sets the services up while the program waits on the sign-in screen: the sign-in warms the
// first speech connection.
Result<std::unique_ptr<EndToEndSession>> start_signed_in(
    SessionOptions options = {}, std::function<void(EndToEndSession&)> const& before_sign_in = {});

// The store file's content once `holds` is true of it; an error naming the last content read.
Result<nlohmann::json> wait_for_store(EndToEndSession& session, std::string const& file,
                                      std::function<bool(nlohmann::json const&)> const& holds);

// The history's entries as stored now, newest first (an empty array without a history).
nlohmann::json stored_history(EndToEndSession const& session);

// How many times `needle` occurs in the program's log so far.
std::size_t log_count(EndToEndSession& session, std::string const& needle);

// Opens one of the main window's views by its navigation button ("Dicionário").
Result<void> open_view(EndToEndSession& session, std::string const& button);

}
