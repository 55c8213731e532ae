/*
 * Reads small text files whole and rewrites one only when its text would change. The writer
 * resolves a symbolic link first, then reads the target through the reader, so a read error ends
 * the update before anything is written. Only after that comparison does it create the parent
 * folder and hand the text to the atomic writer.
 */
#include "platform/linux/detail/text_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_file.h"

namespace parlavo::platform::linux::detail {

Result<std::optional<std::string>> read_text_file(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return std::optional<std::string>();
    if (fd < 0)
        return make_error(
            core::IoError::custom(fmt::format("Failed to read {}: {}", path.string(), std::strerror(errno))));
    std::string text;
    char buffer[4096];
    while (true) {
        auto const got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved before the close, which may set errno itself and would then put the wrong
            // reason in the message.
            int const code = errno;
            ::close(fd);
            return make_error(
                core::IoError::custom(fmt::format("Failed to read {}: {}", path.string(), std::strerror(code))));
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

Result<void> replace_text_file(std::filesystem::path const& path, std::string_view contents)
{
    std::error_code error;
    auto target = path;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        target = std::filesystem::weakly_canonical(path, error);
    // A path that does not exist yet may leave this error code behind, and that is no failure: the
    // file is created below.
    if (error && error != std::errc::no_such_file_or_directory)
        return make_error(
            core::IoError::custom(fmt::format("Failed to resolve {}: {}", path.string(), error.message())));
    error.clear();
    ASSIGN_OR_RETURN(auto const existing, read_text_file(target));
    // A missing file reads as nullopt, which equals no text, so even empty `contents` still
    // creates it.
    if (existing == contents)
        return {};
    std::filesystem::create_directories(target.parent_path(), error);
    if (error)
        return make_error(core::IoError::custom(
            fmt::format("Failed to create {}: {}", target.parent_path().string(), error.message())));
    auto written = core::write_file_atomically(target, contents);
    if (!written.has_value())
        return make_error(core::IoError::custom(std::move(written).error().message));
    return {};
}

}
