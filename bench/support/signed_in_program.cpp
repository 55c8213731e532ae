#include "signed_in_program.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fmt/format.h>

#include "support/speech_script.h"

namespace parlavo::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::SpeechConnectionLog;
using testing::SpeechFrame;

constexpr char const* email = "bench@example.com";
constexpr char const* password = "bench password";
constexpr auto page_limit = 60s;
constexpr auto settle_limit = 30s;
constexpr auto text_limit = 30s;
// After the speech, the quiet the program hears before the key goes up: the capture's
// level follows within a buffer, so the tail after the release finds the input quiet at
// once, as after a person's last word.
constexpr auto quiet_before_release = 300ms;

AppError failure(std::string message) { return core::OtherError{"benchmark: " + std::move(message), {}}; }

std::string sentence(std::size_t dictation) { return fmt::format("Dictation {} is in. ", dictation); }

// A duration as the program's log writes it: "250ms", "1.5s", "12.5µs".
std::chrono::nanoseconds parse_duration(std::string_view text)
{
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return {};
    std::string_view const unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    double const scale = unit.starts_with("ms") ? 1e6 : unit.starts_with("µs") ? 1e3 : unit.starts_with("ns") ? 1 : 1e9;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(value * scale));
}

// The program's idle connection: upgraded, still open, and never used for a dictation.
bool idle_connection(SpeechConnectionLog const& connection)
{
    if (!connection.upgraded || connection.closed)
        return false;
    return std::ranges::none_of(connection.frames, [](SpeechFrame const& frame) {
        return frame.kind == SpeechFrame::Kind::Binary || testing::is_finalize_text(frame.payload);
    });
}

// The window the window manager names active (_NET_ACTIVE_WINDOW); 0 when none.
std::uint64_t active_window()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::uint64_t window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr && count == 1)
        window = *reinterpret_cast<Window*>(data);
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return window;
}

}

std::optional<std::string> SignedInProgram::missing_environment()
{
    return e2e::EndToEndSession::missing_environment();
}

Result<std::unique_ptr<SignedInProgram>> SignedInProgram::start(std::string const& name, e2e::SessionOptions options)
{
    std::unique_ptr<SignedInProgram> program(new SignedInProgram());
    ASSIGN_OR_RETURN(program->m_session, e2e::EndToEndSession::start(name, std::move(options)));
    auto& session = *program->m_session;
    program->m_log = std::make_unique<StampedLog>(session.program().log_path());
    session.auth().add_user(email, password);
    session.speech().set_default_script(testing::SpeechScript::answering("this is a benchmark dictation"));
    session.api().http().handle("POST", "/v1/correct", [corrections = program->m_corrections](auto const&) {
        return testing::ScriptedReply::json(200, {{"corrected_text", sentence(++*corrections)}});
    });

    RETURN_IF_ERROR(session.page().wait_for({"push button", "Continuar com o Google"}, page_limit));
    RETURN_IF_ERROR(session.sign_in(email, password));
    // Signed in, the onboarding finishes by itself (the environment has a microphone) and
    // stores its choices; the hotkey is the stored one.
    bool onboarded = false;
    for (auto const until = Clock::now() + settle_limit; !onboarded && Clock::now() < until;) {
        auto const stored = session.read_store("settings.json");
        onboarded = stored.has_value() && stored->contains("app_settings")
                    && (*stored)["app_settings"].value("onboarding_completed", false);
        if (!onboarded)
            std::this_thread::sleep_for(100ms);
    }
    if (!onboarded)
        return make_error(failure("the onboarding did not finish after the sign-in"));
    RETURN_IF_ERROR(program->fresh_target());
    RETURN_IF_ERROR(program->wait_for_warm_connection());
    return program;
}

Result<void> SignedInProgram::fresh_target()
{
    RETURN_IF_ERROR(m_session->open_target({}));
    m_entry.clear();
    // The target's toolkit reports its window active when the window has the keyboard focus;
    // the program asks the window manager which window is in front, and the window manager
    // says so a moment later. A press in between would find no target.
    ASSIGN_OR_RETURN(auto const window, m_session->target().window_id());
    for (auto const until = Clock::now() + settle_limit; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        if (active_window() == window)
            return {};
    }
    return make_error(failure("the window manager never made the target the active window"));
}

Result<void> SignedInProgram::wait_for_warm_connection()
{
    bool const warm = m_session->speech().wait_until(
        [](std::vector<SpeechConnectionLog> const& connections) {
            return std::ranges::any_of(connections, idle_connection);
        },
        settle_limit);
    if (!warm)
        return make_error(failure("the program opened no idle connection to the speech service"));
    return {};
}

std::vector<StampedLine> SignedInProgram::new_log() { return m_log->take(); }

Result<std::vector<StampedLine>> SignedInProgram::wait_for_stop_end()
{
    std::vector<StampedLine> log;
    for (auto const until = Clock::now() + text_limit; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        auto lines = new_log();
        log.insert(log.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        if (first_line(log, "stop_recording: completed in") != nullptr)
            return log;
        if (first_line(log, "Text injection failed") != nullptr)
            break;
    }
    std::string text;
    for (auto const& line : log)
        text += line.text + "\n";
    return make_error(failure("the program's stop did not complete; its log of the dictation:\n" + text));
}

namespace {

// The time from the first line holding `from` to the first one after it holding `to`; zero
// when either is missing.
std::chrono::nanoseconds between(std::vector<StampedLine> const& log, std::string_view from, std::string_view to)
{
    auto const* start = first_line(log, from);
    if (start == nullptr)
        return {};
    auto const* end = first_line(log, to, static_cast<std::size_t>(start - log.data()) + 1);
    return end == nullptr ? std::chrono::nanoseconds{} : end->at - start->at;
}

}

Result<DictationTimes> SignedInProgram::dictate(std::chrono::milliseconds speech,
                                                std::function<void()> const& speech_edge)
{
    auto& session = *m_session;
    auto const expected = m_entry + sentence(m_dictations + 1);
    auto const open_before = session.speech().connection_count();
    (void)new_log();

    DictationTimes times;
    times.pressed = Clock::now();
    ASSIGN_OR_RETURN(times.first_audio, session.hold_until_audio());
    std::size_t used = 0;
    (void)session.speech().wait_until([&](std::vector<SpeechConnectionLog> const& connections) {
        for (std::size_t index = connections.size(); index-- > 0;) {
            if (std::ranges::any_of(connections[index].frames,
                                    [&](SpeechFrame const& frame) { return frame.received_at == times.first_audio; })) {
                used = index;
                break;
            }
        }
        return true;
    });
    times.warm = used < open_before;

    if (speech_edge)
        speech_edge();
    session.microphone().speak(speech);
    std::this_thread::sleep_for(speech);
    if (speech_edge)
        speech_edge();
    std::this_thread::sleep_for(quiet_before_release);
    times.released = Clock::now();
    RETURN_IF_ERROR(session.release_hotkey());
    RETURN_IF_ERROR(session.wait_for_entry(expected, text_limit));
    ASSIGN_OR_RETURN(auto const changed, session.target().last_change());
    if (!changed || *changed < times.released)
        return make_error(failure("the target's field did not change after the release"));
    times.landed = *changed;
    ASSIGN_OR_RETURN(auto const log, wait_for_stop_end());
    m_entry = expected;
    ++m_dictations;

    times.pasted = first_line(log, "falling back to clipboard paste") != nullptr;
    constexpr std::string_view recovered = "Late text recovered after ";
    if (auto const* line = first_line(log, recovered)) {
        std::string_view const text = line->text;
        times.recovery = parse_duration(text.substr(text.find(recovered) + recovered.size()));
    }
    // The remaining audio is flushed (when there is any) and the sender closes once the
    // tail has ended; the activation's result, the focus check and the injection's start
    // bracket the pauses, with the overlay hidden in between.
    times.tail = between(log, "stop_recording: recording lasted", "Audio sender closing");
    if (auto const flushed = between(log, "stop_recording: recording lasted", "Flushing "); flushed.count() > 0)
        times.tail = std::min(times.tail, flushed);
    times.settles = between(log, "[DIAG-04] activation_handle result", "stop_recording: injecting text at")
                    + between(log, "[DIAG-03] overlay", "[DIAG-08] run_injection");

    bool finalized = false;
    bool ended = false;
    for (auto const& frame : session.speech().connection(used).frames) {
        if (frame.kind != SpeechFrame::Kind::Text || frame.received_at < times.released)
            continue;
        if (!finalized && testing::is_finalize_text(frame.payload)) {
            times.finalize = frame.received_at;
            finalized = true;
        } else if (finalized && frame.payload.empty()) {
            times.stream_end = frame.received_at;
            ended = true;
            break;
        }
    }
    if (!ended)
        return make_error(failure("the speech service saw no finalize and end of the stream after the release"));
    return times;
}

}
