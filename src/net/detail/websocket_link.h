#pragma once

#include <deque>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "net/detail/websocket_transport.h"
#include "net/websocket_error.h"
#include "net/websocket_halves.h"
#include "net/websocket_message.h"

// The state the two halves of one connection share: the stream, the turn of the one
// sender at a time, and the messages received but not yet taken. Lives as long as a half
// or a pending operation needs it. Everything runs on the transport's executor.
namespace parlavo::net::detail {

// One waiter's wake-up call: wait() completes at wake() or when the awaiting operation is
// cancelled, whichever comes first. A wake() with nobody waiting is lost, so waiters check
// their condition before they wait; that is safe because everything runs on one executor.
class Wakeup {
public:
    explicit Wakeup(asio::any_io_executor executor);
    asio::awaitable<void> wait();
    void wake();

private:
    asio::steady_timer m_timer;
};

class WebSocketLink : public std::enable_shared_from_this<WebSocketLink> {
public:
    explicit WebSocketLink(std::unique_ptr<WebSocketTransport> transport);

    // The caller keeps the link alive until these complete.
    asio::awaitable<WsResult<void>> send(WsMessage message);
    asio::awaitable<WsNext> next();

    // Closes the socket; every pending and later operation fails.
    void shut();

private:
    struct Turn {
        explicit Turn(asio::any_io_executor executor)
            : wakeup(std::move(executor))
        {
        }
        Wakeup wakeup;
        bool granted = false;
    };

    // A message on its way out, shared by the send that waits for it and the task that
    // writes it, so that a cancelled send may leave before the write has wound down.
    struct PendingWrite {
        PendingWrite(asio::any_io_executor executor, WsMessage message_to_write)
            : message(std::move(message_to_write))
            , done(std::move(executor))
        {
        }
        WsMessage message;
        std::optional<ErrorCode> outcome;
        Wakeup done;
    };

    asio::awaitable<bool> take_send_turn();
    void pass_send_turn();
    std::shared_ptr<PendingWrite> start_write(WsMessage message);
    asio::awaitable<ErrorCode> write(WsMessage const& message);

    void start_read();
    void finish_read(ErrorCode error);
    void deliver(WsNext next);
    WsError closed_error() const;

    std::unique_ptr<WebSocketTransport> m_transport;
    asio::any_io_executor m_executor;
    bool m_shut = false;
    std::optional<WsError> m_failure;

    bool m_sending = false;
    std::deque<Turn*> m_turns;

    beast::flat_buffer m_buffer;
    bool m_reading = false;
    bool m_read_over = false;
    // The read ended because a send failed; its outcome waits for the failing send to shut
    // the link with the reason.
    bool m_read_awaits_send_failure = false;
    std::deque<WsNext> m_inbox;
    Wakeup m_inbox_wakeup;
};

// Shuts the link when the last half (or the unsplit connection) lets go of it.
struct LinkOwner {
    std::shared_ptr<WebSocketLink> link;
    ~LinkOwner()
    {
        if (link)
            link->shut();
    }
};

}
