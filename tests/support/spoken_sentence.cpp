/*
 * Turns text into samples by running two programs one after the other, with files in a temporary
 * folder passing the sound between them. The first writes a WAV file, the second converts it to
 * headerless samples, and these are read back and decoded. A failure at any step ends the chain
 * and is returned as an error.
 */
#include "support/spoken_sentence.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

extern char** environ;

namespace parlavo::testing {

namespace {

using namespace std::chrono_literals;

// Applies to each tool run on its own, so a sentence can take up to twice this long.
constexpr auto tool_limit = 30s;

AppError failure(std::string message) { return core::OtherError{"spoken sentence: " + std::move(message), {}}; }

// Runs a tool found on PATH with its output discarded; ends it when it takes too long.
Result<void> run_tool(std::vector<std::string> arguments)
{
    // The pointers refer to the strings in `arguments`, which therefore must stay unchanged until
    // the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Only the standard streams go to the tool (see program_launch.cpp).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0)
        return make_error(failure(arguments[0] + " cannot be started (scripts/setup installs it)"));
    int status = 0;
    for (auto const until = std::chrono::steady_clock::now() + tool_limit;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise stay behind as a zombie.
            waitpid(pid, &status, 0);
            return make_error(failure(arguments[0] + " did not finish in time"));
        }
        std::this_thread::sleep_for(10ms);
    }
    // A tool ended by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return make_error(failure(arguments[0] + " failed"));
    return {};
}

}

Result<std::vector<std::int16_t>> spoken_sentence(std::string const& text)
{
    TempDir folder;
    auto const wave = (folder.path() / "sentence.wav").string();
    auto const raw = (folder.path() / "sentence.raw").string();
    // The "--" keeps a text that begins with a dash from being read as an option.
    RETURN_IF_ERROR(run_tool({"espeak-ng", "-v", "en", "-w", wave, "--", text}));
    RETURN_IF_ERROR(run_tool(
        {"sox", "-q", wave, "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw", raw}));
    std::ifstream file(raw, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2)
        return make_error(failure("the recording is empty"));
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Joins little-endian pairs: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF give -1. Without the
    // unsigned casts, a low byte of 0x80 or more would be sign-extended and overwrite the high
    // byte.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i])
                                               | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

}
