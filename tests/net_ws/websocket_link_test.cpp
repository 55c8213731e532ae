#include "net/detail/websocket_link.h"

#include <algorithm>
#include <functional>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "support/cancellation.h"
#include "support/run_awaitable.h"

namespace parlavo::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using detail::ErrorCode;
using testing::run_awaitable;

// How a write stands still on a peer that stopped reading: inside a socket operation,
// which hears the caller's cancellation, or between two socket operations of one message,
// where nothing listens for it (as in Beast's write of a large message).
enum class Stall { None, HearingCancellation, Deaf };

// The parts of a transport the link tests leave alone: an open connection whose control
// operations succeed at once.
class SimpleTransport : public detail::WebSocketTransport {
public:
    explicit SimpleTransport(tcp::socket socket)
        : m_socket(std::move(socket))
    {
    }

    tcp::socket& socket() override { return m_socket; }
    asio::awaitable<ErrorCode> tls_handshake(std::string) override { co_return ErrorCode{}; }
    asio::awaitable<ErrorCode> upgrade(std::string, std::string, detail::HeaderList, detail::UpgradeResponse&) override
    {
        co_return ErrorCode{};
    }
    asio::awaitable<ErrorCode> ping(beast::websocket::ping_data) override { co_return ErrorCode{}; }
    asio::awaitable<ErrorCode> pong(beast::websocket::ping_data) override { co_return ErrorCode{}; }
    asio::awaitable<ErrorCode> close(beast::websocket::close_reason) override { co_return ErrorCode{}; }
    bool got_text() const override { return false; }
    beast::websocket::close_reason const& close_reason() const override { return m_close_reason; }
    void set_control_callback(ControlCallback) override { }

protected:
    tcp::socket m_socket;

private:
    beast::websocket::close_reason m_close_reason;
};

// A transport whose writes stall until its socket is closed, on a loopback connection whose
// far end never sends. `on_write` runs as each write begins. Beast allows one write at a
// time on a stream, so a second one that starts before the first has ended fails the test.
class StallingTransport final : public SimpleTransport {
public:
    StallingTransport(tcp::socket socket, Stall stall, std::function<void()> on_write)
        : SimpleTransport(std::move(socket))
        , m_stall(stall)
        , m_on_write(std::move(on_write))
    {
    }

    asio::awaitable<ErrorCode> read(beast::flat_buffer&) override { co_return asio::error::operation_not_supported; }

    asio::awaitable<ErrorCode> write(bool, asio::const_buffer) override
    {
        ++m_writes;
        if (m_writing)
            ADD_FAILURE() << "a write began while another was still going on";
        m_writing = true;
        auto const error = co_await stall();
        m_writing = false;
        co_return error;
    }

    int writes() const { return m_writes; }

    asio::awaitable<ErrorCode> stall()
    {
        m_on_write();
        constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
        if (m_stall == Stall::None)
            co_return ErrorCode{};
        if (m_stall == Stall::HearingCancellation) {
            auto [error] = co_await m_socket.async_wait(tcp::socket::wait_read, use_tuple);
            co_return error;
        }
        auto deaf = asio::bind_cancellation_slot(asio::cancellation_slot(), use_tuple);
        auto [error] = co_await m_socket.async_wait(tcp::socket::wait_read, std::move(deaf));
        co_return error;
    }

private:
    Stall m_stall;
    std::function<void()> m_on_write;
    int m_writes = 0;
    bool m_writing = false;
};

// A connection the peer has reset, as Beast reports it: the write sees the reset, and the
// read waiting beside it is aborted; the link hears of the read's end before the write's.
class ResetTransport final : public SimpleTransport {
public:
    explicit ResetTransport(asio::any_io_executor executor)
        : SimpleTransport(tcp::socket(executor))
        , m_read_wait(executor, asio::steady_timer::time_point::max())
        , m_write_wait(executor, asio::steady_timer::time_point::max())
    {
    }

    asio::awaitable<ErrorCode> read(beast::flat_buffer&) override
    {
        ++m_reads;
        auto [error] = co_await m_read_wait.async_wait(asio::as_tuple(asio::use_awaitable));
        // Runs once the link has taken this read's end, which it does as this returns.
        asio::post(m_socket.get_executor(), [this] { m_write_wait.cancel(); });
        co_return error;
    }
    asio::awaitable<ErrorCode> write(bool, asio::const_buffer) override
    {
        m_read_wait.cancel();
        co_await m_write_wait.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return asio::error::connection_reset;
    }

    int reads() const { return m_reads; }

private:
    asio::steady_timer m_read_wait;
    asio::steady_timer m_write_wait;
    int m_reads = 0;
};

std::optional<WsError::Kind> failure_kind(WsResult<void> const& result)
{
    if (result.has_value())
        return std::nullopt;
    return result.error().kind();
}

struct SocketPair {
    tcp::socket near;
    tcp::socket far;
};

asio::awaitable<SocketPair> loopback_pair()
{
    auto const executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket near(executor);
    auto const endpoint = acceptor.local_endpoint();
    co_await near.async_connect(endpoint, asio::use_awaitable);
    auto far = co_await acceptor.async_accept(asio::use_awaitable);
    SocketPair pair{std::move(near), std::move(far)};
    co_return std::move(pair);
}

// Wherever a send is when its caller cancels it, the send returns promptly; it closes the
// connection exactly when part of its message may be on the wire.
TEST(WebSocketLink, CancelledSendEndsAtEveryPointOfTheWrite)
{
    struct Case {
        std::string_view name;
        Stall stall;
        bool behind_another_send;  // cancelled while it waits for its turn
        std::optional<WsError::Kind> failure;
        bool closes;
    };
    Case const cases[] = {
        {.name = "waiting for its turn",
         .stall = Stall::Deaf,
         .behind_another_send = true,
         .failure = WsError::Kind::Cancelled,
         .closes = false},
        {.name = "in a socket write",
         .stall = Stall::HearingCancellation,
         .behind_another_send = false,
         .failure = WsError::Kind::Cancelled,
         .closes = true},
        {.name = "between two socket writes of the message",
         .stall = Stall::Deaf,
         .behind_another_send = false,
         .failure = WsError::Kind::Cancelled,
         .closes = true},
        {.name = "after the whole message went out",
         .stall = Stall::None,
         .behind_another_send = false,
         .failure = std::nullopt,
         .closes = false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        run_awaitable(
            [&]() -> asio::awaitable<void> {
                auto const executor = co_await asio::this_coro::executor;
                auto sockets = co_await loopback_pair();
                asio::cancellation_signal signal;
                // As the first write begins, posted so that it comes once the write has got
                // where it stalls, and once a send behind it waits for its turn.
                std::function<void()> cancel = [&] {
                    asio::post(executor, [&] { signal.emit(asio::cancellation_type::terminal); });
                };
                auto transport = std::make_unique<StallingTransport>(std::move(sockets.near), c.stall, cancel);
                auto const& socket = transport->socket();
                auto owner =
                    std::make_shared<detail::LinkOwner>(std::make_shared<detail::WebSocketLink>(std::move(transport)));
                WsSender sender(owner);

                if (c.behind_another_send) {
                    WsMessage first = WsText("first");
                    asio::co_spawn(executor, sender.send(std::move(first)), [](std::exception_ptr, WsResult<void>) {});
                }
                WsMessage audio = WsBinary(std::vector<std::uint8_t>(4096, 0x55));
                auto const sent = co_await testing::cancellable_by(signal, sender.send(std::move(audio)));

                EXPECT_EQ(failure_kind(sent), c.failure);
                EXPECT_EQ(socket.is_open(), !c.closes);
                if (c.closes) {
                    WsMessage later = WsText("later");
                    auto const after = co_await sender.send(std::move(later));
                    EXPECT_EQ(failure_kind(after), std::optional(WsError::Kind::Closed));
                }
            }(),
            5s);
    }
}

// Sends queued behind a cancelled one find the connection closed; none of them starts a
// write while the cancelled one's is still winding down.
TEST(WebSocketLink, SendsBehindACancelledOneFailWithoutWriting)
{
    std::vector<std::optional<WsResult<void>>> results(3);  // the cancelled send first
    int writes = 0;
    run_awaitable(
        [&]() -> asio::awaitable<void> {
            auto const executor = co_await asio::this_coro::executor;
            auto sockets = co_await loopback_pair();
            asio::cancellation_signal signal;
            auto const cancel = [&] { asio::post(executor, [&] { signal.emit(asio::cancellation_type::terminal); }); };
            auto transport = std::make_unique<StallingTransport>(std::move(sockets.near), Stall::Deaf, cancel);
            auto const& stalling = *transport;
            auto owner =
                std::make_shared<detail::LinkOwner>(std::make_shared<detail::WebSocketLink>(std::move(transport)));
            WsSender sender(owner);

            auto const keep = [](std::optional<WsResult<void>>& slot) {
                return [&slot](std::exception_ptr, WsResult<void> sent) { slot = std::move(sent); };
            };
            WsMessage audio = WsBinary(std::vector<std::uint8_t>(4096, 0x55));
            asio::co_spawn(executor, sender.send(std::move(audio)),
                           asio::bind_cancellation_slot(signal.slot(), keep(results[0])));
            for (std::size_t i = 1; i < results.size(); ++i) {
                WsMessage text = WsText("queued");
                asio::co_spawn(executor, sender.send(std::move(text)), keep(results[i]));
            }
            asio::steady_timer poll(executor);
            for (int i = 0; i < 200 && std::ranges::any_of(results, [](auto const& r) { return !r.has_value(); });
                 ++i) {
                poll.expires_after(10ms);
                co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            writes = stalling.writes();
        }(),
        5s);

    std::vector<std::optional<WsError::Kind>> kinds;
    for (auto const& result : results)
        kinds.push_back(!result ? std::optional(WsError::Kind::Io) : failure_kind(*result));
    EXPECT_EQ(kinds, (std::vector<std::optional<WsError::Kind>>{WsError::Kind::Cancelled, WsError::Kind::Closed,
                                                                WsError::Kind::Closed}));
    EXPECT_EQ(writes, 1);
}

// Whichever of a send and a waiting read the peer's reset reaches, the reader learns why the
// connection ended, and no second read is started on the broken stream.
TEST(WebSocketLink, AReadEndedBySendsFailureReportsItsReason)
{
    run_awaitable(
        []() -> asio::awaitable<void> {
            auto const executor = co_await asio::this_coro::executor;
            auto transport = std::make_unique<ResetTransport>(executor);
            auto const& reset = *transport;
            auto owner =
                std::make_shared<detail::LinkOwner>(std::make_shared<detail::WebSocketLink>(std::move(transport)));
            WsSender sender(owner);
            WsReceiver receiver(owner);

            std::optional<WsNext> received;
            asio::co_spawn(executor, receiver.next(),
                           [&](std::exception_ptr, WsNext next) { received = std::move(next); });
            asio::steady_timer poll(executor);
            auto const until = [&](auto const& done) -> asio::awaitable<void> {
                for (int i = 0; i < 500 && !done(); ++i) {
                    poll.expires_after(1ms);
                    co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
                }
            };
            co_await until([&] { return reset.reads() > 0; });
            WsMessage audio = WsBinary(std::vector<std::uint8_t>(16, 0x55));
            auto const sent = co_await sender.send(std::move(audio));
            co_await until([&] { return received.has_value(); });
            auto const after = co_await receiver.next();

            auto const reason = tl::unexpected(WsError(WsError::Kind::Io, "Connection reset by peer"));
            EXPECT_EQ(sent.has_value() ? "(sent)" : sent.error().text(), reason.value().text());
            if (!received) {
                ADD_FAILURE() << "the read never ended";
                co_return;
            }
            EXPECT_EQ(received->has_value() ? "(a message)" : received->error().text(), reason.value().text());
            EXPECT_TRUE(*received == WsNext(reason)) << "not an I/O error";
            EXPECT_EQ(after, WsNext{std::nullopt});
            EXPECT_EQ(reset.reads(), 1);
        }(),
        5s);
}

}
}
