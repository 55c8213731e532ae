#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "page_driver.h"
#include "support/fake_analytics_server.h"
#include "support/fake_api_server.h"
#include "support/fake_auth_server.h"
#include "support/fake_speech_service.h"
#include "support/program_launch.h"
#include "support/temp_dir.h"
#include "support/text_target/text_target_process.h"
#include "support/voice_microphone.h"
#include "xtest_input.h"

// The whole application as a user meets it on the desktop of scripts/test-env: the program
// parlavo-e2e (the product built with the loopback deployment values) in its own process with
// a home of its own, the four outside services as loopback fakes on the ports those values
// name, a microphone that speaks, the GTK text target to dictate into, the hotkey pressed
// through XTest and the main window's page driven over the accessibility bus.
//
// A scenario starts a session, then acts as the user would and reads what the user sees (the
// page, the target's field, the program's files) and what the services received (the fakes).
// The program is ended when the session goes away (SIGTERM, then SIGKILL); its standard error
// stays in the e2e output folder of the build, named after the test. One test thread uses a
// session.
namespace parlavo::e2e {

struct SessionOptions {
    // Keys of the settings record written before the program first starts (over the two the
    // record requires, "hotkey" "F9" and "llm_enabled" true); none: an empty home, as on a
    // first start.
    std::optional<nlohmann::json> app_settings;
    // More store files of the data folder written before the start, by file name
    // ("history.json") with their whole content.
    std::vector<std::pair<std::string, nlohmann::json>> store_files;
    // More environment of the program ("PARLAVO_LOG=debug").
    std::vector<std::string> environment;
};

class EndToEndSession {
public:
    static constexpr char const* hotkey = "F9";

    // Why this environment cannot run the program as a user; none when it can.
    static std::optional<std::string> missing_environment();

    // Starts the services, plugs in the microphone, starts the program and waits until it has
    // started. `name` names its log file.
    static Result<std::unique_ptr<EndToEndSession>> start(std::string const& name, SessionOptions options = {});
    ~EndToEndSession();
    EndToEndSession(EndToEndSession const&) = delete;
    EndToEndSession& operator=(EndToEndSession const&) = delete;

    // The loopback services (fixed ports; see deployment/loopback.h). The auth service knows
    // nobody at first: add_user before signing in.
    testing::FakeApiServer& api() { return *m_api; }
    testing::FakeAuthServer& auth() { return *m_auth; }
    testing::FakeAnalyticsServer& analytics() { return *m_analytics; }
    testing::FakeSpeechService& speech() { return *m_speech; }

    testing::ProgramLaunch& program() { return *m_program; }
    // The desktop opening a link of the program's scheme ("parlavo://..."): a second launch of
    // the program with the link as its argument, which hands it to the running program and
    // ends. `name` names the second launch's log file; its log is returned.
    Result<std::string> open_link(std::string const& link, std::string const& name);
    // Starts the program again on the same home and data folder, as a user does after it has
    // ended (or was killed): ends the running one first (SIGTERM, then SIGKILL), then waits
    // until the new one has started. `name` names the new log file.
    Result<void> restart(std::string const& name);
    PageDriver& page() { return *m_page; }
    testing::VoiceMicrophone& microphone() { return *m_microphone; }
    // The program's data folder ($XDG_DATA_HOME/br.com.parlavo.app).
    std::filesystem::path data_dir() const;
    // A JSON store file of the data folder ("settings.json", "history.json").
    Result<nlohmann::json> read_store(std::string const& file) const;

    // Signs in on the sign-in page with e-mail and password and waits until the page has left
    // the sign-in screen.
    Result<void> sign_in(std::string const& email, std::string const& password);

    // Starts the text target with `options` and waits until it is the active window with its
    // field focused (see TextTargetProcess::start).
    Result<void> open_target(testing::TextTargetProcess::Options const& options);
    testing::TextTargetProcess& target() { return *m_target; }
    // Waits until the target's entry holds `text`.
    Result<void> wait_for_entry(std::string const& text, std::chrono::milliseconds limit);

    // The hotkey, down and up, as the keyboard sends it.
    Result<void> press_hotkey();
    Result<void> release_hotkey();
    // The hotkey down, then the wait until the program's first audio of this hold reaches the
    // speech service; when that audio arrived there. The hotkey stays down, unless no audio
    // came.
    Result<std::chrono::steady_clock::time_point> hold_until_audio();
    // A whole hold: hold_until_audio, the microphone says `sentence` (espeak-ng's voice), its
    // silence reaches the program, the hotkey up. The speech service's answer is up to the
    // caller (speech().script_next).
    Result<void> dictate(std::string const& sentence);

private:
    EndToEndSession() = default;

    Result<void> launch(std::string const& name);

    testing::TempDir m_home;
    std::vector<std::string> m_environment;
    std::unique_ptr<testing::FakeApiServer> m_api;
    std::unique_ptr<testing::FakeAuthServer> m_auth;
    std::unique_ptr<testing::FakeAnalyticsServer> m_analytics;
    std::unique_ptr<testing::FakeSpeechService> m_speech;
    std::unique_ptr<testing::VoiceMicrophone> m_microphone;
    std::unique_ptr<testing::TextTargetProcess> m_target;
    XTestInput m_input;
    bool m_hotkey_down = false;
    // Last: ended first, while the services and devices it uses are still there.
    std::unique_ptr<testing::ProgramLaunch> m_program;
    std::unique_ptr<PageDriver> m_page;
};

}
