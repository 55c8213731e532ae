#include "core/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "devlog/log.h"

namespace parlavo::core {

namespace {

constexpr std::string_view atomic_file_log_target = "parlavo_lib::core::atomic_file";

std::mutex hook_mutex;
AtomicWriteHook write_hook;

constexpr std::string_view temporary_suffix = ".tmp-";
constexpr std::size_t temporary_random_length = 6;  // the XXXXXX that mkostemp replaces

// Temporary files of this process that exist now, by device and inode, so that one is known
// whichever name of its folder a clean-up reaches it by. Creating one and looking for stale
// ones both happen under the mutex, so a clean-up never meets a temporary being written.
std::mutex in_flight_mutex;
std::set<std::pair<dev_t, ino_t>> temporaries_in_flight;

// "<target>.tmp-XXXXXX" with letters or digits in place of the X; any non-empty target when
// `target` is empty.
bool is_temporary_name_of(std::string_view name, std::string_view target)
{
    auto const tail_length = temporary_suffix.size() + temporary_random_length;
    if (name.size() <= tail_length || (!target.empty() && name.size() != target.size() + tail_length)
        || !name.starts_with(target))
        return false;
    auto const tail = name.substr(name.size() - tail_length);
    auto const random = tail.substr(temporary_suffix.size());
    return tail.starts_with(temporary_suffix) && std::all_of(random.begin(), random.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// Removes the regular files of `dir` named as temporaries of `target` (of any file when
// empty) that no write of this process has open, and says how many went.
int remove_temporaries(std::filesystem::path const& dir, std::string_view target)
{
    std::lock_guard lock(in_flight_mutex);
    int removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        auto const& entry = *entries;
        struct stat info { };
        if (!is_temporary_name_of(entry.path().filename().string(), target) || ::lstat(entry.path().c_str(), &info) != 0
            || !S_ISREG(info.st_mode) || temporaries_in_flight.contains({info.st_dev, info.st_ino}))
            continue;
        // unlink removes the entry itself, whatever it may have been replaced by meanwhile.
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
        else
            PLOG_WARN(atomic_file_log_target, "Could not remove {}: {}", entry.path().string(), std::strerror(errno));
    }
    return removed;
}

tl::unexpected<StoreError> os_failure(std::string_view what, std::filesystem::path const& path, int code)
{
    return store_error(fmt::format("Failed to {} {}: {}", what, path.string(), std::strerror(code)));
}

// Owns the temporary file until it has been renamed into place; any earlier exit removes it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path const& target)
        : m_path(target.string() + std::string(temporary_suffix) + std::string(temporary_random_length, 'X'))
    {
        std::string pattern = m_path.string();
        std::lock_guard lock(in_flight_mutex);
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        m_errno = m_fd < 0 ? errno : 0;
        m_path = pattern;
        struct stat info { };
        if (m_errno == 0 && ::fstat(m_fd, &info) != 0) {
            m_errno = errno;
            ::close(m_fd);
            m_fd = -1;
            ::unlink(m_path.c_str());
        }
        if (m_errno == 0) {
            m_identity = {info.st_dev, info.st_ino};
            temporaries_in_flight.insert(m_identity);
        }
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed && m_errno == 0)
            ::unlink(m_path.c_str());
        if (m_errno == 0) {
            std::lock_guard lock(in_flight_mutex);
            temporaries_in_flight.erase(m_identity);
        }
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    int open_errno() const { return m_errno; }

    int write_all(std::string_view contents)
    {
        while (!contents.empty()) {
            auto const written = ::write(m_fd, contents.data(), contents.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
        if (::fsync(m_fd) != 0)
            return errno;
        int const fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

    void mark_renamed() { m_renamed = true; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    int m_errno = 0;
    std::pair<dev_t, ino_t> m_identity{};
    bool m_renamed = false;
};

// The rename is only durable once the folder's entry is on disk too. The new content is in
// place either way, so a failure here is logged rather than reported as a failed write.
void sync_directory(std::filesystem::path const& dir)
{
    int const fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        PLOG_WARN(atomic_file_log_target, "Could not flush folder {}: {}", dir.string(), std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

}

StoreResult<void> write_file_atomically(std::filesystem::path const& path, std::string_view contents)
{
    TemporaryFile temporary(path);
    if (temporary.open_errno() != 0)
        return os_failure("create a temporary file for", path, temporary.open_errno());
    if (int const code = temporary.write_all(contents); code != 0)
        return os_failure("write", temporary.path(), code);
    {
        std::lock_guard lock(hook_mutex);
        if (write_hook) {
            auto hooked = write_hook(temporary.path());
            if (!hooked.has_value())
                return tl::unexpected(std::move(hooked).error());
        }
    }
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return os_failure("replace", path, errno);
    temporary.mark_renamed();
    sync_directory(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    return {};
}

void remove_stale_temporaries(std::filesystem::path const& path)
{
    auto const dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (int const removed = remove_temporaries(dir, path.filename().string()); removed > 0)
        PLOG_INFO(atomic_file_log_target, "Removed {} temporary files of {} left behind by interrupted saves", removed,
                  path.string());
}

void remove_stale_temporaries_in(std::filesystem::path const& dir)
{
    if (int const removed = remove_temporaries(dir, {}); removed > 0)
        PLOG_INFO(atomic_file_log_target, "Removed {} temporary files left behind in {} by interrupted saves", removed,
                  dir.string());
}

StoreResult<void> create_private_directory(std::filesystem::path const& dir)
{
    std::error_code error;
    if (dir.has_parent_path())
        std::filesystem::create_directories(dir.parent_path(), error);
    if (error)
        return store_error(fmt::format("Failed to create {}: {}", dir.parent_path().string(), error.message()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return os_failure("create", dir, errno);
    if (!std::filesystem::is_directory(dir, error))
        return store_error(fmt::format("Failed to create {}: it is not a folder", dir.string()));
    return {};
}

void set_atomic_write_hook_for_testing(AtomicWriteHook hook)
{
    std::lock_guard lock(hook_mutex);
    write_hook = std::move(hook);
}

}
