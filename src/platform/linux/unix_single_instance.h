#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <sys/types.h>

#include "platform/linux/detail/unique_fd.h"
#include "platform/single_instance.h"

// The single instance over a Unix stream socket in the user's private runtime folder
// ($XDG_RUNTIME_DIR/parlavo/instance.sock, folder 0700, socket 0600). The instance holds an
// exclusive lock on "instance.lock" beside the socket for its whole life; the kernel drops the
// lock when the process dies, so a socket file found without a lock holder is stale and is
// replaced, and of two first launches racing only the lock's winner listens.
//
// The instance accepts later launches on a thread of its own, one at a time. A peer of another
// user is refused before anything is read; every read is bounded in size and time. `claim` is
// called once, from main(); the destructor stops and joins the thread and removes the socket.
namespace parlavo::platform::linux {

struct SingleInstanceTimings {
    // How long a later launch tries to reach an instance that holds the lock but is not
    // accepting yet (it may be starting).
    std::chrono::milliseconds connect_limit{3000};
    // How long a later launch waits for the instance to confirm it has the URLs.
    std::chrono::milliseconds acknowledgement_limit{5000};
    // How long the instance reads one peer's message before it drops the peer.
    std::chrono::milliseconds read_limit{2000};
};

class UnixSingleInstance final : public platform::SingleInstance {
public:
    using Timings = SingleInstanceTimings;
    // The user id of the process at the other end of a connected socket; nullopt when unknown.
    using PeerUidSource = std::function<std::optional<uid_t>(int socket)>;

    // In $XDG_RUNTIME_DIR/parlavo; fails when the session has no runtime folder.
    static Result<std::unique_ptr<UnixSingleInstance>> create(Timings timings = {});

    explicit UnixSingleInstance(std::filesystem::path dir, Timings timings = {});
    ~UnixSingleInstance() override;
    UnixSingleInstance(UnixSingleInstance const&) = delete;
    UnixSingleInstance& operator=(UnixSingleInstance const&) = delete;

    Result<platform::LaunchRole> claim(std::vector<std::string> urls, platform::LaunchHandler on_launch) override;

    std::filesystem::path socket_path() const { return m_dir / "instance.sock"; }

    // Stands in for the kernel's peer credentials, for a test that cannot connect as another
    // user. Call before `claim`.
    void set_peer_uid_source_for_testing(PeerUidSource source);

private:
    Result<void> listen_as_instance(platform::LaunchHandler on_launch);
    Result<platform::LaunchRole> hand_over(detail::UniqueFd socket, std::vector<std::string> const& urls) const;
    void serve();
    void serve_peer(int peer);

    std::filesystem::path m_dir;
    Timings m_timings;
    PeerUidSource m_peer_uid;
    bool m_claimed = false;
    // Declared first so that it is released last, after the socket file is gone.
    detail::UniqueFd m_lock;
    detail::UniqueFd m_listener;
    detail::UniqueFd m_stop;
    platform::LaunchHandler m_on_launch;
    std::thread m_thread;
};

}
