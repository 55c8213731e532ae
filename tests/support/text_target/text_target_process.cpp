/*
 * Runs a helper program as a child process and talks to it in lines of text: commands go out over
 * a socket that is the child's standard input, and answers come back through a pipe from its
 * standard output. start hands out an object only after the child has said "ready". From then on
 * each query sends one command and takes one line with read_line. Answers carry no tag, so they
 * pair with commands by order alone, and bytes read beyond a line wait in m_buffered for the next
 * call.
 */
#include "support/text_target/text_target_process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace parlavo::testing {

namespace {

using Clock = std::chrono::steady_clock;

AppError failure(std::string message) { return core::OtherError{"text target: " + std::move(message), {}}; }

// The words serve both the --focus option and the focus command, so a change here affects both.
std::string widget_name(TextTargetProcess::Widget widget)
{
    return widget == TextTargetProcess::Widget::Entry ? "entry" : "view";
}

// The first element is the program's path, which start uses both as the file to run and as
// argv[0]. A selection of {2, 5} becomes "--select" "2:5".
std::vector<std::string> arguments(TextTargetProcess::Options const& options)
{
    std::vector<std::string> args{
        PARLAVO_TEXT_TARGET_PATH,   "--entry", options.entry_text,           "--view", options.view_text, "--focus",
        widget_name(options.focus), "--caret", std::to_string(options.caret)};
    if (options.selection) {
        args.push_back("--select");
        args.push_back(std::to_string(options.selection->first) + ":" + std::to_string(options.selection->second));
    }
    if (options.password)
        args.push_back("--password");
    if (options.read_only)
        args.push_back("--read-only");
    return args;
}

// The test's environment; under scripts/test-env the program's home and runtime folders are
// the environment's own, so that the sockets and files GTK leaves behind when the program is
// killed stay out of the real home.
std::vector<std::string> child_environment()
{
    char const* test_env = std::getenv("TEST_ENV_DIR");
    std::vector<std::pair<std::string, std::string>> replaced;
    // Without TEST_ENV_DIR the list stays empty and the environment is copied unchanged.
    if (test_env != nullptr) {
        std::string const root = test_env;
        replaced = {{"HOME", root + "/home"},
                    {"XDG_DATA_HOME", root + "/home/.local/share"},
                    {"XDG_CONFIG_HOME", root + "/home/.config"},
                    {"XDG_CACHE_HOME", root + "/home/.cache"},
                    {"XDG_RUNTIME_DIR", root + "/runtime"}};
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string_view const entry = *variable;
        std::string_view const name = entry.substr(0, entry.find('='));
        // Replaced variables are left out of the copy, because with two entries of one name it
        // would depend on their order which one the child finds.
        bool const overridden =
            std::any_of(replaced.begin(), replaced.end(), [&](auto const& pair) { return pair.first == name; });
        if (!overridden)
            environment.emplace_back(entry);
    }
    for (auto const& [name, value] : replaced)
        environment.push_back(name + "=" + value);
    return environment;
}

// Waits up to `limit` for the child to end; true once it is reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds limit)
{
    // Polls with WNOHANG, since waitpid itself has no time limit. The child is checked before the
    // clock, so even a limit of zero looks once.
    auto const deadline = Clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t const done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as reaped.
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}

Result<std::unique_ptr<TextTargetProcess>> TextTargetProcess::start(Options const& options,
                                                                    std::chrono::milliseconds ready_limit)
{
    // Commands go over a socket so that writing to a program that has ended fails with an
    // error (MSG_NOSIGNAL) instead of a SIGPIPE that would end the test.
    int to_child[2];
    int from_child[2];
    // Index 0 is the child's end and index 1 stays here. Close-on-exec keeps both from leaking
    // into other programs this process starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_child) != 0)
        return make_error(failure(std::strerror(errno)));
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return make_error(failure(std::strerror(errno)));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps its standard input
    // and output while the original descriptors go away.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    // Only the standard streams go to the child: a socket of a test's loopback service that
    // the child also held would outlive the service closing it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::vector<std::string> args = arguments(options);
    // These pointers lead into the strings of args, which must stay unchanged until the spawn is
    // done. The list ends with a null pointer, as exec requires; envp below works the same way.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    int const spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The child's ends are closed here whether or not the spawn worked. While this process held
    // the pipe's write end, read_line would never see the end of file that tells it the program
    // has ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (spawned != 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        return make_error(failure(std::string("cannot start: ") + std::strerror(spawned)));
    }

    // From here the object owns the process and both descriptors, so a failed return below also
    // ends the child through the destructor. The constructor is private, which rules out
    // make_unique.
    std::unique_ptr<TextTargetProcess> process(new TextTargetProcess(pid, to_child[1], from_child[0]));
    ASSIGN_OR_RETURN(std::string const line, process->read_line(ready_limit));
    if (line != "ready")
        return make_error(failure("expected \"ready\", got \"" + line + "\""));
    return process;
}

TextTargetProcess::TextTargetProcess(pid_t pid, int to_child, int from_child)
    : m_pid(pid)
    , m_to_child(to_child)
    , m_from_child(from_child)
{
}

TextTargetProcess::~TextTargetProcess()
{
    ::close(m_to_child);
    ::close(m_from_child);
    ::kill(m_pid, SIGTERM);
    // SIGTERM gets two seconds to work before SIGKILL, which a process cannot catch or ignore. The
    // waits add up to about seven seconds at worst.
    if (!reap_within(m_pid, std::chrono::seconds(2))) {
        ::kill(m_pid, SIGKILL);
        reap_within(m_pid, std::chrono::seconds(5));
    }
}

Result<void> TextTargetProcess::send(std::string const& line)
{
    std::string const message = line + "\n";
    // A partial write counts as a failure too, as the program would be left with an unfinished
    // line.
    if (::send(m_to_child, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
        return make_error(failure(std::string("cannot write: ") + std::strerror(errno)));
    return {};
}

Result<std::string> TextTargetProcess::read_line(std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so an answer that trickles in piece by piece cannot stretch the
    // wait.
    auto const deadline = Clock::now() + limit;
    while (true) {
        // The buffer is searched before the clock is checked, so a line already received is
        // returned even when no time is left. With "a\nb" buffered, the call returns "a" and keeps
        // "b".
        auto const newline = m_buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_buffered.substr(0, newline);
            m_buffered.erase(0, newline + 1);
            return line;
        }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative timeout from reaching poll, which would take it as waiting
        // forever. Less than a whole millisecond rounds down to zero and ends the wait.
        if (left.count() <= 0)
            return make_error(failure("no answer in time"));
        pollfd waiting{m_from_child, POLLIN, 0};
        int const ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return make_error(failure(std::strerror(errno)));
        // A timeout or an interrupting signal goes round again, and the check of the time left
        // decides whether to give up.
        if (ready <= 0)
            continue;
        char chunk[4096];
        ssize_t const got = ::read(m_from_child, chunk, sizeof chunk);
        // Zero bytes mean every write end of the pipe is closed. Part of a line still in the
        // buffer is not returned.
        if (got == 0)
            return make_error(failure("the program ended before answering"));
        if (got < 0 && errno != EINTR)
            return make_error(failure(std::strerror(errno)));
        if (got > 0)
            m_buffered.append(chunk, static_cast<std::size_t>(got));
    }
}

Result<TextTargetProcess::Contents> TextTargetProcess::contents(std::chrono::milliseconds limit)
{
    RETURN_IF_ERROR(send("dump"));
    ASSIGN_OR_RETURN(std::string const line, read_line(limit));
    // With exceptions switched off by the last argument, malformed JSON gives a discarded value,
    // which is checked next.
    auto const value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object() || !value.contains("entry") || !value.contains("view"))
        return make_error(failure("unreadable contents: " + line));
    return Contents{value["entry"].get<std::string>(), value["view"].get<std::string>()};
}

std::string TextTargetProcess::program_path()
{
    std::error_code error;
    // The overload with an error code does not throw. If the path cannot be resolved, for instance
    // because the file does not exist, the configured path is returned as it is.
    auto const resolved = std::filesystem::canonical(PARLAVO_TEXT_TARGET_PATH, error);
    return error ? std::string(PARLAVO_TEXT_TARGET_PATH) : resolved.string();
}

Result<std::vector<std::string>> TextTargetProcess::key_presses(std::chrono::milliseconds limit)
{
    RETURN_IF_ERROR(send("keys"));
    ASSIGN_OR_RETURN(std::string const line, read_line(limit));
    auto const value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return make_error(failure("unreadable key list: " + line));
    std::vector<std::string> keys;
    for (auto const& key : value) {
        // Checked first because get would throw on an element of another type. One such element
        // fails the whole list.
        if (!key.is_string())
            return make_error(failure("unreadable key list: " + line));
        keys.push_back(key.get<std::string>());
    }
    return keys;
}

Result<std::uint64_t> TextTargetProcess::window_id(std::chrono::milliseconds limit)
{
    RETURN_IF_ERROR(send("window"));
    ASSIGN_OR_RETURN(std::string const line, read_line(limit));
    std::uint64_t id = 0;
    auto const [end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
    // from_chars stops at the first character that is no digit, so "12ab" yields 12 without an
    // error; comparing the end refuses it. Zero is refused as well.
    if (error != std::errc() || end != line.data() + line.size() || id == 0)
        return make_error(failure("unreadable window id: " + line));
    return id;
}

Result<std::optional<Clock::time_point>> TextTargetProcess::last_change(std::chrono::milliseconds limit)
{
    RETURN_IF_ERROR(send("changed"));
    ASSIGN_OR_RETURN(std::string const line, read_line(limit));
    std::int64_t microseconds = 0;
    auto const [end, error] = std::from_chars(line.data(), line.data() + line.size(), microseconds);
    if (error != std::errc() || end != line.data() + line.size() || microseconds < 0)
        return make_error(failure("unreadable change time: " + line));
    // Zero stands for no change so far, so it becomes an empty optional and not the clock's epoch.
    if (microseconds == 0)
        return std::optional<Clock::time_point>();
    // The number counts from the steady clock's epoch: 1500000 is the point 1.5 seconds after it.
    return std::optional<Clock::time_point>(Clock::time_point(std::chrono::microseconds(microseconds)));
}

Result<void> TextTargetProcess::focus(Widget widget, std::chrono::milliseconds limit)
{
    RETURN_IF_ERROR(send("focus " + widget_name(widget)));
    ASSIGN_OR_RETURN(std::string const line, read_line(limit));
    if (line != "focused")
        return make_error(failure("expected \"focused\", got \"" + line + "\""));
    return {};
}

}
