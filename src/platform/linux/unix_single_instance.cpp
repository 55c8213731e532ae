/*
 * Makes one process the running instance for a folder and lets later launches pass their URLs to
 * it. claim tries a file lock and a socket connection in a loop: a process that connects goes
 * through hand_over, while one that has the lock and finds no listener goes through
 * listen_as_instance, which starts the thread running serve. That thread takes one peer at a time
 * into serve_peer, which reads the message, calls the launch handler and answers with one byte.
 * The destructor signals the eventfd m_stop to end the thread's waits before joining it.
 */
#include "platform/linux/unix_single_instance.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "devlog/log.h"
#include "platform/deep_link_url.h"
#include "platform/linux/detail/launch_message.h"
#include "platform/linux/detail/socket_io.h"
#include "platform/linux/xdg_dirs.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view unix_single_instance_log_target = "parlavo_lib::platform::linux::single_instance";
constexpr std::chrono::milliseconds retry_pause{10};
// Launches queue here while serve is busy with one peer. When the queue is full, connect gives
// EAGAIN, which try_connect reports as Busy and claim retries.
constexpr int listen_backlog = 16;

using detail::UniqueFd;

tl::unexpected<AppError> os_failure(std::string_view what, int code)
{
    return make_error(core::IoError::custom(fmt::format("Failed to {}: {}", what, std::strerror(code))));
}

// The kernel records these credentials when the peer connects, so nothing the peer writes in its
// message can alter them.
std::optional<uid_t> kernel_peer_uid(int socket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// The folder must be ours and closed to others: whoever can write into it could put a socket
// of their own in our place and receive the sign-in links.
Result<void> ensure_private_dir(std::filesystem::path const& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return os_failure(fmt::format("create {}", dir.string()), errno);
    // lstat does not follow a symbolic link, so a link at this path fails the directory test, even
    // one that leads to a folder of this user.
    struct stat status { };
    if (::lstat(dir.c_str(), &status) != 0)
        return os_failure(fmt::format("inspect {}", dir.string()), errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return make_error(core::IoError::custom(fmt::format(
            "{} is not a folder of this user; the single-instance socket is not placed there", dir.string())));
    // Reached only for our own folder. Mode 0755 & 077 leaves 055 and is tightened to 0700; a 0700
    // folder leaves 0 and is not touched.
    if ((status.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return os_failure(fmt::format("restrict {}", dir.string()), errno);
    return {};
}

enum class Reach { Connected, NoListener, Busy };

struct Attempt {
    Reach reach;
    UniqueFd socket;
};

// Makes one non-blocking attempt. A missing socket file (ENOENT) and a file nobody listens on
// (ECONNREFUSED) both count as NoListener; conditions that may pass by themselves count as Busy,
// and other errors end claim.
Result<Attempt> try_connect(sockaddr_un const& address)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return os_failure("create a socket", errno);
    if (::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) == 0)
        return Attempt{Reach::Connected, std::move(socket)};
    switch (errno) {
    case ENOENT:
    case ECONNREFUSED:
        return Attempt{Reach::NoListener, {}};
    case EAGAIN:  // the instance's backlog is full
    case EINTR:
        return Attempt{Reach::Busy, {}};
    default:
        return os_failure(fmt::format("connect to {}", address.sun_path), errno);
    }
}

std::string masked_list(std::vector<std::string> const& urls)
{
    std::string list;
    for (auto const& url : urls)
        list += (list.empty() ? "" : ", ") + mask_url_for_log(url);
    return list;
}

}

Result<std::unique_ptr<UnixSingleInstance>> UnixSingleInstance::create(Timings timings)
{
    ASSIGN_OR_RETURN(auto runtime_dir, xdg_runtime_dir());
    return std::make_unique<UnixSingleInstance>(runtime_dir / "parlavo", timings);
}

UnixSingleInstance::UnixSingleInstance(std::filesystem::path dir, Timings timings)
    : m_dir(std::move(dir))
    , m_timings(timings)
    , m_peer_uid(kernel_peer_uid)
{
}

UnixSingleInstance::~UnixSingleInstance()
{
    // No thread exists when claim was not called, failed or handed over. An eventfd takes writes
    // of eight bytes, hence the 64-bit value.
    if (m_thread.joinable()) {
        std::uint64_t const one = 1;
        [[maybe_unused]] auto const written = ::write(m_stop.get(), &one, sizeof(one));
        m_thread.join();
    }
    // The listener is valid only in the process that became the instance, so a launch that handed
    // over leaves the instance's socket file alone. m_lock is still held here, which keeps a
    // successor from binding the path before the unlink.
    if (m_listener.valid()) {
        m_listener.reset();
        ::unlink(socket_path().c_str());
    }
}

void UnixSingleInstance::set_peer_uid_source_for_testing(PeerUidSource source) { m_peer_uid = std::move(source); }

Result<platform::LaunchRole> UnixSingleInstance::claim(std::vector<std::string> urls, platform::LaunchHandler on_launch)
{
    if (m_claimed)
        return make_error(core::IoError::custom("The single instance was already claimed"));
    // Set before the steps that can fail, so a failed claim cannot be repeated on this object
    // either.
    m_claimed = true;
    RETURN_IF_ERROR(ensure_private_dir(m_dir));
    auto const address = detail::unix_address(socket_path());
    if (!address)
        return make_error(core::IoError::custom(fmt::format("The socket path {} is too long", socket_path().string())));

    // The lock belongs to the open file description, so O_CLOEXEC keeps a program executed later
    // from holding it beyond this process. O_NOFOLLOW makes a symbolic link at this name an error.
    UniqueFd lock(::open((m_dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return os_failure("open the instance lock", errno);

    auto const deadline = std::chrono::steady_clock::now() + m_timings.connect_limit;
    // A round that neither connects nor finds itself locked without a listener pauses and retries;
    // that covers a lock holder not listening yet and a full backlog. With a limit of 3000 ms and
    // pauses of 10 ms there are at most about 300 rounds. The deadline is checked after the
    // attempt, so even a zero limit gives one try.
    while (true) {
        bool const locked = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK)
            return os_failure("lock the instance lock", errno);
        ASSIGN_OR_RETURN(auto attempt, try_connect(*address));
        // A listener is asked even when we hold the lock: one that started while the lock
        // file was missing still is the instance the user sees.
        if (attempt.reach == Reach::Connected)
            return hand_over(std::move(attempt.socket), urls);
        if (locked && attempt.reach == Reach::NoListener) {
            // Moved into the member so that the lock outlives this call; on the other returns the
            // local descriptor closes and releases it.
            m_lock = std::move(lock);
            RETURN_IF_ERROR(listen_as_instance(std::move(on_launch)));
            return platform::LaunchRole::Primary;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return make_error(core::IoError::custom(fmt::format(
                "The running instance did not accept a connection within {}ms", m_timings.connect_limit.count())));
        std::this_thread::sleep_for(retry_pause);
    }
}

Result<void> UnixSingleInstance::listen_as_instance(platform::LaunchHandler on_launch)
{
    auto const path = socket_path();
    // Holding the lock, nobody else is the instance: a socket file left here is stale.
    if (::unlink(path.c_str()) == 0)
        PLOG_INFO(unix_single_instance_log_target, "Replaced the stale instance socket {}", path.string());
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid())
        return os_failure("create a socket", errno);
    auto const address = *detail::unix_address(path);
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0)
        return os_failure(fmt::format("bind {}", path.string()), errno);
    // Connections are refused until listen, so setting the mode first means nobody connects while
    // the file still has the permissions bind gave it.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), listen_backlog) != 0) {
        int const code = errno;
        ::unlink(path.c_str());
        return os_failure(fmt::format("listen on {}", path.string()), code);
    }
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The destructor removes the socket file only once m_listener is set, so a failure here has to
    // unlink it, after saving errno.
    if (!stop.valid()) {
        int const code = errno;
        ::unlink(path.c_str());
        return os_failure("create an eventfd", code);
    }
    // The new thread reads these members, so they are set before it starts.
    m_listener = std::move(listener);
    m_stop = std::move(stop);
    m_on_launch = std::move(on_launch);
    m_thread = std::thread([this] { serve(); });
    return {};
}

Result<platform::LaunchRole> UnixSingleInstance::hand_over(UniqueFd socket, std::vector<std::string> const& urls) const
{
    auto const message = detail::encode_launch_message(urls);
    if (!message)
        return make_error(core::IoError::custom(
            fmt::format("Too many or too long links to hand to the running instance ({} links)", urls.size())));
    auto const deadline = std::chrono::steady_clock::now() + m_timings.acknowledgement_limit;
    if (int const code = detail::send_all(socket.get(), *message, deadline); code != 0)
        return os_failure("send the links to the running instance", code);
    ::shutdown(socket.get(), SHUT_WR);
    // The shutdown above marks the end of the message, which the instance waits for. An instance
    // that refuses closes without replying, so the bytes are empty and the comparison below fails.
    auto const reply = detail::read_to_end(socket.get(), 1, deadline);
    if (reply.end == detail::ReadEnd::TimedOut)
        return make_error(
            core::IoError::custom(fmt::format("The running instance did not confirm the hand-over within {}ms",
                                              m_timings.acknowledgement_limit.count())));
    if (reply.end == detail::ReadEnd::Failed)
        return os_failure("read the running instance's reply", reply.os_error);
    if (reply.bytes != std::string(1, detail::launch_acknowledgement))
        return make_error(core::IoError::custom("The running instance refused the hand-over"));
    PLOG_INFO(unix_single_instance_log_target, "Handed {} links to the running instance", urls.size());
    return platform::LaunchRole::HandedOver;
}

void UnixSingleInstance::serve()
{
    while (true) {
        auto const ready =
            detail::wait_for(m_listener.get(), POLLIN, std::chrono::steady_clock::time_point::max(), m_stop.get());
        if (ready == detail::WaitEnd::Stopped)
            return;
        UniqueFd peer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.valid()) {
            serve_peer(peer.get());
            continue;
        }
        // The peer left between the wait and the accept, or a signal interrupted it; waiting again
        // is enough. The non-blocking listener keeps accept4 from hanging in the first case.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
            continue;
        // Out of descriptors or memory: pause rather than spin on a listener that stays ready.
        PLOG_WARN(unix_single_instance_log_target, "Failed to accept a launch: {}", std::strerror(errno));
        // Waits on m_stop itself, so Ready here means stop, and a timeout means try accepting
        // again.
        if (detail::wait_for(m_stop.get(), POLLIN, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))
            == detail::WaitEnd::Ready)
            return;
    }
}

void UnixSingleInstance::serve_peer(int peer)
{
    auto const uid = m_peer_uid(peer);
    if (!uid || *uid != ::geteuid()) {
        PLOG_WARN(unix_single_instance_log_target, "Refused a launch hand-over from another user (uid {})",
                  uid ? std::to_string(*uid) : std::string("unknown"));
        return;
    }
    // The limit bounds how long one peer can hold up the launches queued behind it, and m_stop
    // cuts the read short on destruction.
    auto const deadline = std::chrono::steady_clock::now() + m_timings.read_limit;
    auto const message = detail::read_to_end(peer, detail::max_launch_message_bytes, deadline, m_stop.get());
    switch (message.end) {
    case detail::ReadEnd::Complete:
        break;
    case detail::ReadEnd::TooLarge:
        PLOG_WARN(unix_single_instance_log_target, "Refused a launch hand-over larger than {} bytes",
                  detail::max_launch_message_bytes);
        return;
    case detail::ReadEnd::TimedOut:
        PLOG_WARN(unix_single_instance_log_target, "Dropped a launch hand-over not completed within {}ms",
                  m_timings.read_limit.count());
        return;
    case detail::ReadEnd::Stopped:
        return;
    case detail::ReadEnd::Failed:
        PLOG_WARN(unix_single_instance_log_target, "Failed to read a launch hand-over: {}",
                  std::strerror(message.os_error));
        return;
    }
    auto urls = detail::decode_launch_message(message.bytes);
    if (!urls) {
        PLOG_WARN(unix_single_instance_log_target, "Refused a malformed launch hand-over of {} bytes",
                  message.bytes.size());
        return;
    }
    PLOG_INFO(unix_single_instance_log_target, "A later launch handed over {} links: [{}]", urls->size(),
              masked_list(*urls));
    // Runs on the accepting thread, so no other launch is served until it returns, and a slow
    // handler uses up the later launch's acknowledgement_limit. The handler must not destroy this
    // object, as the destructor would then join the thread from itself.
    m_on_launch(std::move(*urls));
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it, SIGPIPE would by
    // default end the process.
    char const acknowledgement = detail::launch_acknowledgement;
    // The peer is waiting for this one byte; if it has gone meanwhile there is nobody to tell.
    [[maybe_unused]] auto const sent = ::send(peer, &acknowledgement, 1, MSG_NOSIGNAL);
}

}
