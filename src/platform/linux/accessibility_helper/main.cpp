// parlavo-accessibility: the one program of ours that loads libatspi. The application runs it
// as a child process (AtspiAccessibility) and sends it one request per line on standard
// input; each answer is one line on standard output (platform/linux/accessibility_protocol.h).
// It leaves when its standard input ends. It logs to standard error, and never the texts it
// reads or inserts, only their lengths.
//
// Usage: parlavo-accessibility [--call-limit-ms N] [--search-limit-ms N] [--walk-only]

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "devlog/init.h"
#include "devlog/log.h"
#include "platform/linux/accessibility_helper/atspi_text_fields.h"
#include "platform/linux/accessibility_protocol.h"

namespace {

using namespace parlavo::platform::linux;
using accessibility_helper::AtspiCallLimits;
using accessibility_helper::FocusSearch;

constexpr std::string_view log_target = "parlavo_lib::platform::linux::accessibility_helper";

struct Options {
    AtspiCallLimits limits;
    FocusSearch search = FocusSearch::CollectionThenWalk;
};

std::optional<std::chrono::milliseconds> milliseconds_of(char const* text)
{
    std::string_view const digits = text;
    long count = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc() || end != digits.data() + digits.size() || count <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(count);
}

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view const option = argv[i];
        if (option == "--walk-only") {
            options.search = FocusSearch::WalkOnly;
            continue;
        }
        if (i + 1 == argc)
            return std::nullopt;
        auto const limit = milliseconds_of(argv[++i]);
        if (!limit.has_value())
            return std::nullopt;
        if (option == "--call-limit-ms")
            options.limits.call_limit = *limit;
        else if (option == "--search-limit-ms")
            options.limits.search_limit = *limit;
        else
            return std::nullopt;
    }
    return options;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

}

int main(int argc, char** argv)
{
    auto const options = parse_options(argc, argv);
    if (!options.has_value()) {
        std::fputs("usage: parlavo-accessibility [--call-limit-ms N] [--search-limit-ms N] [--walk-only]\n", stderr);
        return 2;
    }
    // Answers go to a private copy of standard output, and standard output itself becomes
    // standard error: whatever a library prints can then never land inside an answer.
    int const answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("parlavo-accessibility");
        return 1;
    }
    parlavo::devlog::init();
    // Nobody here shows captured records.
    parlavo::devlog::take_capture_receiver();

    // Our parent is the application: its own windows are never where a dictation goes.
    accessibility_helper::AtspiTextFields fields(options->limits, ::getppid(), options->search);
    std::string request;
    while (std::getline(std::cin, request)) {
        auto const began = std::chrono::steady_clock::now();
        std::string answer = answer_line(fields, request);
        PLOG_DEBUG(
            log_target, "Answered a request of {} bytes with {} bytes in {} ms", request.size(), answer.size(),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
        answer += '\n';
        if (!write_all(answers, answer))
            return 1;
    }
    return 0;
}
