#include "end_to_end_session.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <ranges>
#include <sstream>
#include <thread>

#include "core/data_dir.h"
#include "deployment/loopback.h"
#include "platform/linux/secret_token_store.h"
#include "support/spoken_sentence.h"

namespace parlavo::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace loopback = deployment::loopback;

// A first start of the sanitizer build on a loaded machine: the page's engine alone takes
// seconds.
constexpr auto start_limit = 90s;
// The main page loads once the GL renderer is known, which the program waits up to 10 s for
// with every core busy; the sign-in screen then still has its own load ahead of it.
constexpr auto sign_in_limit = 60s;
// A start of the sanitizer build with every core busy has been seen to take 11 s before its
// first audio went out (the accessibility helper's limit, then the sound server opening the
// microphone).
constexpr auto first_audio_limit = 60s;
// After the sentence, the silence that tells the listener it has ended, and the time the
// sound server and the capture's buffers take to pass it on.
constexpr auto silence_after_speech = 700ms;
constexpr auto end_limit = 20s;
// A second launch of the sanitizer build finds the running program and hands its link over
// before its page engine would start.
constexpr auto hand_over_limit = 30s;

AppError failure(std::string message) { return core::OtherError{"end to end: " + std::move(message), {}}; }

// The sign-in screen as the page shows it, in the program's default interface language.
PageElement const email_field{"entry", "E-mail"};
PageElement const password_field{"password text", "Senha"};
PageElement const sign_in_button{"push button", "ENTRAR"};

}

std::optional<std::string> EndToEndSession::missing_environment()
{
    for (char const* variable : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"}) {
        if (std::getenv(variable) == nullptr)
            return std::string(variable) + " is not set: run inside scripts/test-env";
    }
    return std::nullopt;
}

Result<std::unique_ptr<EndToEndSession>> EndToEndSession::start(std::string const& name, SessionOptions options)
{
    std::unique_ptr<EndToEndSession> session(new EndToEndSession());
    try {
        session->m_api = std::make_unique<testing::FakeApiServer>(loopback::api_port);
        session->m_auth =
            std::make_unique<testing::FakeAuthServer>(loopback::auth_port, std::string(loopback::auth_anon_key));
        session->m_analytics = std::make_unique<testing::FakeAnalyticsServer>(loopback::analytics_port);
        session->m_speech = std::make_unique<testing::FakeSpeechService>(loopback::speech_port);
    } catch (std::exception const& error) {
        return make_error(failure(std::string("a loopback service cannot take its port (another test run holds "
                                              "it? -DPARLAVO_LOOPBACK_FIRST_PORT moves them): ")
                                  + error.what()));
    }

    auto microphone = testing::VoiceMicrophone::plug_in();
    if (!microphone.has_value())
        return make_error(failure("no speaking microphone: " + microphone.error()));
    session->m_microphone = std::move(*microphone);

    // The desktop's keyring outlives a session: without this the program would find the
    // sign-in of the session before and start signed in.
    GError* keyring_error = nullptr;
    secret_password_clear_sync(platform::linux::SecretTokenStore::schema(), nullptr, &keyring_error, "application",
                               std::string(core::app_identifier).c_str(), nullptr);
    if (keyring_error != nullptr) {
        std::string message = keyring_error->message;
        g_error_free(keyring_error);
        return make_error(failure("cannot forget the sign-in of an earlier session in the keyring: " + message));
    }

    auto const home = session->m_home.path();
    testing::ProgramLaunch::prepare_home(home);
    auto const write_store = [folder = session->data_dir()](std::string const& file, nlohmann::json const& content) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::ofstream(folder / file) << content.dump(2);
    };
    if (options.app_settings) {
        auto record = nlohmann::json{{"hotkey", hotkey}, {"llm_enabled", true}};
        record.update(*options.app_settings);
        write_store("settings.json", {{"app_settings", record}});
    }
    for (auto const& [file, content] : options.store_files)
        write_store(file, content);

    session->m_environment = std::move(options.environment);
    RETURN_IF_ERROR(session->launch(name));
    return session;
}

Result<void> EndToEndSession::restart(std::string const& name)
{
    m_page.reset();
    if (m_program)
        (void)m_program->terminate(end_limit);
    m_program.reset();
    return launch(name);
}

Result<void> EndToEndSession::launch(std::string const& name)
{
    std::filesystem::path const output = PARLAVO_E2E_OUTPUT_DIR;
    std::filesystem::create_directories(output);
    m_program = std::make_unique<testing::ProgramLaunch>(PARLAVO_E2E_PROGRAM, m_home.path(), std::vector<std::string>{},
                                                         output / (name + ".log"), m_environment);
    if (!m_program->started())
        return make_error(failure(std::string("cannot start ") + PARLAVO_E2E_PROGRAM));
    if (!m_program->wait_for_log("Parlavo started", start_limit))
        return make_error(failure("the program did not start; its log:\n" + m_program->log()));
    m_page = std::make_unique<PageDriver>(m_program->pid(), m_input, name);
    return {};
}

EndToEndSession::~EndToEndSession()
{
    if (m_hotkey_down)
        (void)release_hotkey();
    if (m_program)
        (void)m_program->terminate(end_limit);
}

Result<std::string> EndToEndSession::open_link(std::string const& link, std::string const& name)
{
    testing::ProgramLaunch second(PARLAVO_E2E_PROGRAM, m_home.path(), {link},
                                  std::filesystem::path(PARLAVO_E2E_OUTPUT_DIR) / (name + ".log"), m_environment);
    if (!second.started())
        return make_error(failure(std::string("cannot start ") + PARLAVO_E2E_PROGRAM + " a second time"));
    auto const ended = second.wait_for_exit(hand_over_limit);
    if (!ended.has_value())
        return make_error(failure("the second launch did not hand its link over and end; its log:\n" + second.log()));
    if (*ended != 0)
        return make_error(
            failure("the second launch ended with " + std::to_string(*ended) + "; its log:\n" + second.log()));
    return second.log();
}

std::filesystem::path EndToEndSession::data_dir() const
{
    return m_home.path() / "data" / std::string(core::app_identifier);
}

Result<nlohmann::json> EndToEndSession::read_store(std::string const& file) const
{
    std::ifstream stream(data_dir() / file);
    if (!stream)
        return make_error(failure("the program has no " + file));
    std::stringstream text;
    text << stream.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded())
        return make_error(failure(file + " is not JSON: " + text.str()));
    return parsed;
}

Result<void> EndToEndSession::sign_in(std::string const& email, std::string const& password)
{
    RETURN_IF_ERROR(m_page->wait_for(email_field, sign_in_limit));
    RETURN_IF_ERROR(m_page->set_text(email_field, email));
    RETURN_IF_ERROR(m_page->set_text(password_field, password));
    RETURN_IF_ERROR(m_page->press(sign_in_button));
    if (auto gone = m_page->wait_until_gone(email_field, sign_in_limit); !gone.has_value())
        return make_error(failure("the sign-in screen stayed; the page holds:\n" + m_page->outline()));
    return {};
}

Result<void> EndToEndSession::open_target(testing::TextTargetProcess::Options const& options)
{
    ASSIGN_OR_RETURN(m_target, testing::TextTargetProcess::start(options, 20s));
    return {};
}

Result<void> EndToEndSession::wait_for_entry(std::string const& text, std::chrono::milliseconds limit)
{
    if (!m_target)
        return make_error(failure("no text target: open_target first"));
    std::string entry;
    for (auto const until = Clock::now() + limit; Clock::now() < until;) {
        ASSIGN_OR_RETURN(auto const contents, m_target->contents());
        if (contents.entry == text)
            return {};
        entry = contents.entry;
        std::this_thread::sleep_for(50ms);
    }
    return make_error(failure("the target's entry holds \"" + entry + "\", not \"" + text + "\""));
}

Result<void> EndToEndSession::press_hotkey()
{
    RETURN_IF_ERROR(m_input.press(hotkey));
    m_hotkey_down = true;
    return {};
}

Result<void> EndToEndSession::release_hotkey()
{
    m_hotkey_down = false;
    return m_input.release(hotkey);
}

Result<std::chrono::steady_clock::time_point> EndToEndSession::hold_until_audio()
{
    auto const pressed = Clock::now();
    RETURN_IF_ERROR(press_hotkey());
    // Speaking before the capture runs would only lose the first words: a user waits for the
    // start chime, the test for the first audio at the service. Looked at in place, under the
    // service's lock, from the newest frame back: a copy of the connections would copy every
    // audio frame the service ever received.
    std::optional<Clock::time_point> arrived;
    (void)m_speech->wait_until(
        [&](std::vector<testing::SpeechConnectionLog> const& connections) {
            for (auto const& connection : connections) {
                for (auto const& frame : connection.frames | std::views::reverse) {
                    if (frame.received_at < pressed)
                        break;
                    if (frame.kind == testing::SpeechFrame::Kind::Binary && (!arrived || frame.received_at < *arrived))
                        arrived = frame.received_at;
                }
            }
            return arrived.has_value();
        },
        first_audio_limit);
    if (!arrived) {
        (void)release_hotkey();
        return make_error(failure("no audio reached the speech service after the hotkey went down; the program's "
                                  "log:\n"
                                  + m_program->log()));
    }
    return *arrived;
}

Result<void> EndToEndSession::dictate(std::string const& sentence)
{
    ASSIGN_OR_RETURN(auto samples, testing::spoken_sentence(sentence));
    RETURN_IF_ERROR(hold_until_audio());
    auto const length = m_microphone->say(std::move(samples));
    std::this_thread::sleep_for(length + silence_after_speech);
    return release_hotkey();
}

}
