/*
 * Exercises the rule that one process is the instance and later launches hand it their links over
 * a Unix socket. claim() either makes the caller the instance, whose handler then gets the links
 * of other launches, or passes the links on and returns after an acknowledgement. The tests play
 * several launches inside one process, and speak the protocol by hand where a peer must misbehave.
 * They cover races, stale sockets, hung and silent peers, malformed messages, foreign users and
 * what gets logged.
 */
#include "platform/linux/unix_single_instance.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/detail/launch_message.h"
#include "platform/linux/detail/socket_io.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;
using detail::UniqueFd;
using platform::LaunchRole;

// Short limits keep the tests for hung peers quick. read_limit has to stay well below
// acknowledgement_limit: a launch queued behind a silent peer waits up to 300 ms for it and must
// still be answered within its own 1 s.
constexpr SingleInstanceTimings short_timings{.connect_limit = 500ms, .acknowledgement_limit = 1s, .read_limit = 300ms};

// Every launch the instance's handler received, in order.
class Launches {
public:
    // The handler keeps a pointer to this object, so a Launches must outlive the instance that
    // uses it. The tests declare it first for that reason, as locals are destroyed in reverse
    // order.
    platform::LaunchHandler handler()
    {
        return [this](std::vector<std::string> urls) {
            std::lock_guard lock(m_mutex);
            m_received.push_back(std::move(urls));
        };
    }
    // Returns a copy made under the lock, because a handler may still be adding entries.
    std::vector<std::vector<std::string>> received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_received;
};

// Each test gets a temporary folder of its own. make() only constructs an object with the same
// folder and limits; it competes for the role when claim() is called, so two objects from make()
// stand for two launches.
class SingleInstanceIntegration : public ::testing::Test {
protected:
    std::filesystem::path dir() const { return m_runtime.path() / "parlavo"; }
    std::unique_ptr<UnixSingleInstance> make() const
    {
        return std::make_unique<UnixSingleInstance>(dir(), short_timings);
    }

    // A connected peer that speaks the protocol by hand: sends `bytes`, ends its side, and
    // returns what the instance answered before closing (empty when it answered nothing).
    std::string exchange_by_hand(std::string const& bytes) const
    {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        auto const address = *detail::unix_address(dir() / "instance.sock");
        EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);
        auto const deadline = std::chrono::steady_clock::now() + 3s;
        detail::send_all(socket.get(), bytes, deadline);  // may fail once the instance gives up on us
        ::shutdown(socket.get(), SHUT_WR);
        // An accepted message is answered with "A". Up to 16 bytes are read, so a longer answer
        // would show up in the comparison.
        return detail::read_to_end(socket.get(), 16, deadline).bytes;
    }

    testing::TempDir m_runtime;
};

TEST_F(SingleInstanceIntegration, LaterLaunchesHandTheirLinksToTheInstance)
{
    Launches launches;
    auto instance = make();
    ASSERT_OK_AND_ASSIGN(auto const role, instance->claim({"parlavo://own"}, launches.handler()));
    EXPECT_EQ(role, LaunchRole::Primary);

    std::vector<std::string> const urls{"parlavo://auth/callback?code=1", "parlavo://second"};
    ASSERT_OK_AND_ASSIGN(auto const second, make()->claim(urls, [](auto) { ADD_FAILURE() << "not the instance"; }));
    EXPECT_EQ(second, LaunchRole::HandedOver);
    // A launch without links is still reported, as an empty list, so the instance learns that it
    // was started again.
    ASSERT_OK_AND_ASSIGN(auto const third, make()->claim({}, {}));
    EXPECT_EQ(third, LaunchRole::HandedOver);
    // The acknowledgement follows the handler, so both launches are in by now.
    EXPECT_EQ(launches.received(), (std::vector<std::vector<std::string>>{urls, {}}));

    struct stat folder_status { };
    struct stat socket_status { };
    ASSERT_EQ(::stat(dir().c_str(), &folder_status), 0);
    ASSERT_EQ(::stat(instance->socket_path().c_str(), &socket_status), 0);
    // Only the owner may enter the folder or connect to the socket.
    EXPECT_EQ(folder_status.st_mode & 0777, 0700u);
    EXPECT_EQ(socket_status.st_mode & 0777, 0600u);

    // Destroying the instance must remove the socket file and give up the role, or the next launch
    // would have nobody to hand its links to.
    instance.reset();
    EXPECT_FALSE(std::filesystem::exists(dir() / "instance.sock"));
    ASSERT_OK_AND_ASSIGN(auto const next, make()->claim({}, {}));
    EXPECT_EQ(next, LaunchRole::Primary) << "a launch after the instance ended becomes the instance";
}

TEST_F(SingleInstanceIntegration, OpenFolderIsClosedToOthersBeforeUse)
{
    std::filesystem::create_directory(dir());
    ::chmod(dir().c_str(), 0777);
    // The folder exists with mode 0777 beforehand, so claim() can't rely on creation to set the
    // mode; it has to tighten it.
    ASSERT_OK(make()->claim({}, {}));
    struct stat folder { };
    ASSERT_EQ(::stat(dir().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceIntegration, StaleSocketIsReplaced)
{
    // A socket file that nobody listens on, as a killed instance leaves it: connecting is refused.
    std::filesystem::create_directory(dir(), m_runtime.path());
    {
        // Closing a bound Unix socket doesn't remove its path, so the file is still there after
        // this block.
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        auto const address = *detail::unix_address(dir() / "instance.sock");
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(dir() / "instance.sock"));

    Launches launches;
    auto instance = make();
    ASSERT_OK_AND_ASSIGN(auto const role, instance->claim({}, launches.handler()));
    EXPECT_EQ(role, LaunchRole::Primary);
    // The replacement must also be reachable, not merely claimed: this launch connects through the
    // new socket.
    ASSERT_OK_AND_ASSIGN(auto const second, make()->claim({"parlavo://x"}, {}));
    EXPECT_EQ(second, LaunchRole::HandedOver);
    EXPECT_EQ(launches.received().size(), 1u);
}

TEST_F(SingleInstanceIntegration, RacingFirstLaunchesEndWithOneInstance)
{
    // The outcome depends on thread timing, so the race is repeated with a fresh set of three
    // contenders. The instances of a round are destroyed before the next, which frees the role
    // again.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Launches launches;
        std::vector<std::unique_ptr<UnixSingleInstance>> instances;
        for (int i = 0; i < 3; ++i)
            instances.push_back(make());
        // Filled with an error up front, so a thread that didn't run would be noticed. Each thread
        // writes only its own element and the vector isn't resized, so no lock is needed.
        std::vector<Result<LaunchRole>> roles(instances.size(), make_error(core::IoError::custom("not run")));
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < instances.size(); ++i)
            threads.emplace_back([&, i] {
                // Spins so that all the threads start their claims as close together as possible.
                while (!go) { }
                roles[i] = instances[i]->claim({"parlavo://" + std::to_string(i)}, launches.handler());
            });
        go = true;
        for (auto& thread : threads)
            thread.join();

        int primaries = 0;
        // Losing the race isn't an error: every claim must succeed, one as the instance and the
        // others by handing over.
        for (auto const& role : roles) {
            ASSERT_OK(role);
            primaries += *role == LaunchRole::Primary ? 1 : 0;
        }
        EXPECT_EQ(primaries, 1);
        // With three launches, one becomes the instance and two lists arrive. Joining the threads
        // is enough of a wait, since claim() returns after the acknowledgement, which follows the
        // handler.
        EXPECT_EQ(launches.received().size(), instances.size() - 1) << "every other launch reached the one instance";
    }
}

TEST_F(SingleInstanceIntegration, OutOfBoundsOrMalformedMessagesAreRefused)
{
    Launches launches;
    auto instance = make();
    ASSERT_OK(instance->claim({}, launches.handler()));

    std::string const header = "PLV1";
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    // The bytes after the header are big-endian numbers. 00 00 10 00 announces 4096 links. The
    // cut-short case announces one link of 9 bytes and brings only the 4 bytes "parl".
    Case const cases[] = {
        {.name = "more bytes than a message may have", .bytes = std::string(detail::max_launch_message_bytes + 1, 'x')},
        {.name = "more links than allowed", .bytes = header + std::string("\0\0\x10\0", 4)},
        {.name = "not our protocol", .bytes = "GET / HTTP/1.1\r\n\r\n"},
        {.name = "cut short", .bytes = header + std::string("\0\0\0\x01\0\0\0\x09parl", 12)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange_by_hand(c.bytes), "") << "no acknowledgement";
    }
    EXPECT_TRUE(launches.received().empty());
    // The same instance must still serve a valid message after all the refusals.
    EXPECT_EQ(exchange_by_hand(*detail::encode_launch_message({"parlavo://ok"})), "A");
    EXPECT_EQ(launches.received(), (std::vector<std::vector<std::string>>{{"parlavo://ok"}}));
}

TEST_F(SingleInstanceIntegration, SilentPeerIsDroppedAfterTheReadLimit)
{
    Launches launches;
    auto instance = make();
    ASSERT_OK(instance->claim({}, launches.handler()));

    // Connects before the real launch and sends nothing, so the instance is kept waiting for it
    // first.
    UniqueFd silent(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto const address = *detail::unix_address(instance->socket_path());
    ASSERT_EQ(::connect(silent.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);

    auto const started = std::chrono::steady_clock::now();
    ASSERT_OK_AND_ASSIGN(auto const role, make()->claim({"parlavo://after"}, {}));
    EXPECT_EQ(role, LaunchRole::HandedOver);
    // The launch had to wait behind the silent peer. Half the limit, 150 ms, is asked for because
    // the instance may have begun waiting before `started` was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - started, short_timings.read_limit / 2);
    EXPECT_EQ(launches.received(), (std::vector<std::vector<std::string>>{{"parlavo://after"}}));
}

TEST_F(SingleInstanceIntegration, InstanceThatNeverAnswersFailsTheLaunchWithinItsLimits)
{
    // Holds the lock and listens, but never accepts: a hung instance.
    std::filesystem::create_directory(dir());
    // A flock belongs to the open file description, so this lock blocks the claims below even
    // though they run in the same process.
    UniqueFd lock(::open((dir() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    auto const started = std::chrono::steady_clock::now();
    // With the lock held and no socket there, the launch can neither become the instance nor
    // connect. It must give up with an error instead of waiting for the lock.
    auto const no_listener = make()->claim({}, {});
    EXPECT_ERROR(no_listener) << "the lock holder does not listen";

    UniqueFd hung(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    auto const address = *detail::unix_address(dir() / "instance.sock");
    ASSERT_EQ(::bind(hung.get(), reinterpret_cast<sockaddr const*>(&address), sizeof(address)), 0);
    // The kernel completes connections into the listen queue without an accept. The next launch
    // can therefore connect and send, and fails only while waiting for its acknowledgement.
    ASSERT_EQ(::listen(hung.get(), 4), 0);
    auto const no_answer = make()->claim({"parlavo://x"}, {});
    ASSERT_ERROR(no_answer);
    EXPECT_NE(no_answer.error().to_string().find("did not confirm"), std::string::npos)
        << no_answer.error().to_string();
    // The bound covers both launches: 500 ms to connect, 1 s for the acknowledgement and 1 s of
    // slack, 2.5 s in total.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              short_timings.connect_limit + short_timings.acknowledgement_limit + 1s);
}

TEST_F(SingleInstanceIntegration, TooManyLinksFailTheLaunchInsteadOfDroppingSome)
{
    Launches launches;
    auto instance = make();
    ASSERT_OK(instance->claim({}, launches.handler()));
    // One link over the limit fails the whole launch, and the handler sees nothing, not even the
    // links that would have fitted.
    EXPECT_ERROR(make()->claim(std::vector<std::string>(detail::max_launch_urls + 1, "parlavo://x"), {}));
    EXPECT_TRUE(launches.received().empty());
}

TEST_F(SingleInstanceIntegration, PeerOfAnotherUserIsRefusedBeforeItIsRead)
{
    // The kernel's credentials are replaced here; the next test checks the real ones where it
    // can switch users.
    Launches launches;
    auto instance = make();
    // Reports a user id one above our own, so every peer looks foreign. It is set before claim(),
    // so the first connection is already judged by it.
    instance->set_peer_uid_source_for_testing([](int) { return std::optional<uid_t>(::geteuid() + 1); });
    ASSERT_OK(instance->claim({}, launches.handler()));
    testing::LogCapture logs;
    EXPECT_ERROR(make()->claim({"parlavo://x"}, {}));
    EXPECT_TRUE(launches.received().empty());
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "from another user"));
}

TEST_F(SingleInstanceIntegration, PeerOfAnotherUserIsRefusedByItsKernelCredentials)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    Launches launches;
    auto instance = make();
    ASSERT_OK(instance->claim({}, launches.handler()));
    // Let the other user reach the socket at all; the check under test is the one left.
    ::chmod(m_runtime.path().c_str(), 0711);
    ::chmod(dir().c_str(), 0711);
    ::chmod(instance->socket_path().c_str(), 0666);
    // Message and address are built before the fork: the process has other threads, and a child
    // that allocated memory could hang on a lock one of them held.
    auto const message = *detail::encode_launch_message({"parlavo://from-nobody"});
    auto const address = *detail::unix_address(instance->socket_path());

    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls until _exit. Exit codes: 2 setup failed, 1 acknowledged,
        // 0 refused as expected.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0)
            ::_exit(2);
        // The instance may refuse and close before the bytes are sent, so a failed send is fine.
        // MSG_NOSIGNAL keeps it from killing the child with SIGPIPE, which would fail the
        // WIFEXITED check.
        [[maybe_unused]] auto const sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // Only a received byte counts as an acknowledgement. An orderly close gives 0 and a reset
        // gives -1, and both mean refused.
        char reply = 0;
        ::_exit(::recv(fd, &reply, 1, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(launches.received().empty());
}

TEST_F(SingleInstanceIntegration, LogLinesNeverCarryQueryOrFragmentValues)
{
    testing::LogCapture logs;
    Launches launches;
    auto instance = make();
    ASSERT_OK(instance->claim({}, launches.handler()));
    // The marker SECRET is in both the query and the fragment, so the count of zero below covers
    // both. The masked URL must be present as well, or a log without any link would pass.
    ASSERT_OK(make()->claim({"parlavo://auth/callback?code=SECRETCODE#access_token=SECRETTOKEN"}, {}));
    EXPECT_EQ(launches.received().size(), 1u);
    EXPECT_TRUE(logs.contains("parlavo://auth/callback?code=***#access_token=***"));
    EXPECT_EQ(logs.count("SECRET"), 0u);
}

}
}
