#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployment/loopback.h"
#include "scenario_steps.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

// A sign-in that ends in the browser comes back as a link of the program's own scheme, which
// the desktop hands to a second launch of the program; that launch passes it to the running
// program. Any web page can open such a link, so the running program acts on it only while
// a sign-in it started itself is waiting for one.
namespace parlavo::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto browser_limit = 15s;
constexpr auto sign_in_limit = 30s;

PageElement const email_field{"entry", "E-mail"};
PageElement const browser_sign_in_button{"push button", "Continuar com o Google"};
PageElement const home_heading{"heading", "Bem-vindo de volta"};

std::string const dropped = "Auth callback dropped: no sign-in started by this program is waiting for one";

// The desktop's browser as the program reaches it (xdg-open on its PATH): records each
// address it is asked to open, one a line, and opens nothing.
class RecordingBrowser {
public:
    RecordingBrowser()
    {
        auto const bin = m_dir.path() / "bin";
        std::filesystem::create_directories(bin);
        auto const script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // The program's PATH: this browser first, then the test's own.
    std::string path_variable() const
    {
        char const* path = std::getenv("PATH");
        return "PATH=" + (m_dir.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }

    std::vector<std::string> opened() const
    {
        std::vector<std::string> lines;
        std::ifstream file(opened_file());
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path opened_file() const { return m_dir.path() / "opened"; }

    testing::TempDir m_dir;
};

// What the hosted sign-in page sends back once the user signed in: the session's tokens in
// the query of the program's callback link.
std::string callback_link(testing::IssuedTokens const& tokens)
{
    return "parlavo://auth/callback?access_token=" + tokens.access_token + "&refresh_token=" + tokens.refresh_token;
}

class DeepLinkTest : public ScenarioTest { };

TEST_F(DeepLinkTest, ACallbackLinkSignsInOnlyWhileTheBrowserSignInWaitsForIt)
{
    RecordingBrowser browser;
    SessionOptions options;
    options.environment = {browser.path_variable()};
    ASSERT_OK_AND_ASSIGN(auto session, EndToEndSession::start(current_test_name(), std::move(options)));
    auto& page = session->page();
    ASSERT_OK(page.wait_for(email_field, sign_in_limit));
    auto const tokens = session->auth().issue_session("ana@example.com");
    auto const link = callback_link(tokens);

    // Before the user started a sign-in, the link is somebody else's doing: dropped.
    std::string second_launches;
    ASSERT_OK_AND_ASSIGN(second_launches, session->open_link(link, current_test_name() + "-unasked"));
    ASSERT_TRUE(session->program().wait_for_log(dropped, 15s)) << session->program().log();
    EXPECT_TRUE(page.present(email_field));

    // The user starts the browser sign-in on the page; the program sends the browser to the
    // API's sign-in page, which names the poll the program then asks about.
    ASSERT_OK(page.press(browser_sign_in_button));
    ASSERT_TRUE(eventually([&] { return !browser.opened().empty(); }, browser_limit))
        << "the program opened no browser; its log:\n"
        << session->program().log();
    auto const opened = browser.opened();
    ASSERT_EQ(opened.size(), 1u);
    std::string const sign_in_page = std::string(deployment::loopback::api_base_url)
                                     + "/auth/google?redirect_to=parlavo%3A%2F%2Fauth%2Fcallback&poll_id=";
    ASSERT_TRUE(opened[0].starts_with(sign_in_page)) << opened[0];
    auto const poll_id = opened[0].substr(sign_in_page.size());
    ASSERT_EQ(poll_id.size(), 36u) << opened[0];
    // The poll stays pending (the API answers 202): only the link can end this sign-in.
    ASSERT_TRUE(eventually([&] { return !session->api().http().requests_to("/v1/auth/poll/" + poll_id).empty(); },
                           sign_in_limit))
        << session->program().log();

    ASSERT_OK_AND_ASSIGN(auto const answering, session->open_link(link, current_test_name() + "-answer"));
    second_launches += answering;
    ASSERT_TRUE(session->program().wait_for_log("Auth callback: token flow completed", sign_in_limit))
        << session->program().log();
    ASSERT_OK(page.wait_for(home_heading, sign_in_limit));
    EXPECT_FALSE(page.present(email_field));
    // The program works as the user the link named: the speech credential is fetched with
    // the link's access token.
    EXPECT_TRUE(eventually(
        [&] {
            for (auto const& request : session->api().http().requests_to("/v1/credentials")) {
                if (request.header("Authorization") == "Bearer " + tokens.access_token)
                    return true;
            }
            return false;
        },
        sign_in_limit));

    // The sign-in it waited for is over: the same link again is dropped.
    ASSERT_OK_AND_ASSIGN(auto const again, session->open_link(link, current_test_name() + "-again"));
    second_launches += again;
    ASSERT_TRUE(eventually([&] { return log_count(*session, dropped) == 2; }, 15s)) << session->program().log();
    EXPECT_EQ(log_count(*session, "Auth callback: token flow completed"), 1u);

    // The links carried the session's tokens; the logs say they came, never what they are.
    auto const log = session->program().log();
    EXPECT_EQ(log_count(*session, "Deep link received: "), 3u) << log;
    for (auto const& secret : {tokens.access_token, tokens.refresh_token}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
        EXPECT_EQ(second_launches.find(secret), std::string::npos) << second_launches;
    }
}

}
}
