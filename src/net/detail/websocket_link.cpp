#include "net/detail/websocket_link.h"

#include <algorithm>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "devlog/log.h"

namespace parlavo::net::detail {
namespace {

namespace websocket = beast::websocket;
constexpr std::string_view websocket_link_log_target = "parlavo_lib::net::websocket";

// A peer that closes its end without a Close frame ends the stream; so does a TLS peer that
// skips its close_notify, which is how most servers end a connection.
bool is_end_of_stream(ErrorCode const& error)
{
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated
           || error == beast::http::error::end_of_stream;
}

websocket::ping_data control_payload(std::string const& text)
{
    return websocket::ping_data(text.substr(0, websocket::ping_data::static_capacity));
}

websocket::close_reason close_reason_of(WsClose const& close)
{
    if (!close.frame)
        return {};
    websocket::close_reason reason(close.frame->code);
    reason.reason = close.frame->reason.substr(0, decltype(reason.reason)::static_capacity);
    return reason;
}

std::string describe_exception(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

}

Wakeup::Wakeup(asio::any_io_executor executor)
    : m_timer(std::move(executor), asio::steady_timer::time_point::max())
{
}

asio::awaitable<void> Wakeup::wait()
{
    m_timer.expires_at(asio::steady_timer::time_point::max());
    co_await m_timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

void Wakeup::wake() { m_timer.cancel(); }

WebSocketLink::WebSocketLink(std::unique_ptr<WebSocketTransport> transport)
    : m_transport(std::move(transport))
    , m_executor(m_transport->socket().get_executor())
    , m_inbox_wakeup(m_executor)
{
    m_transport->set_control_callback([this](ControlFrame kind, std::string_view payload) {
        // The Close arrives as the end of the read itself, with its frame.
        if (kind == ControlFrame::Ping)
            deliver(WsMessage(WsPing{std::string(payload)}));
        else if (kind == ControlFrame::Pong)
            deliver(WsMessage(WsPong{std::string(payload)}));
    });
}

void WebSocketLink::shut()
{
    if (m_shut)
        return;
    m_shut = true;
    m_transport->shut();
    for (auto* turn : m_turns)
        turn->wakeup.wake();
    if (m_read_awaits_send_failure) {
        m_read_awaits_send_failure = false;
        m_read_over = true;
        deliver(tl::unexpected(closed_error()));
    }
    m_inbox_wakeup.wake();
}

WsError WebSocketLink::closed_error() const
{
    if (m_failure)
        return *m_failure;
    return {WsError::Kind::Closed, "connection closed"};
}

asio::awaitable<WsResult<void>> WebSocketLink::send(WsMessage message)
{
    if (m_shut)
        co_return tl::unexpected(closed_error());
    bool const my_turn = co_await take_send_turn();
    if (!my_turn)
        co_return tl::unexpected(m_shut ? closed_error() : WsError::cancelled());
    bool const is_close = std::holds_alternative<WsClose>(message);
    auto const pending = start_write(std::move(message));
    bool cancelled = false;
    for (;;) {
        auto const state = co_await asio::this_coro::cancellation_state;
        cancelled = is_cancelled(state);
        if (pending->outcome || cancelled)
            break;
        co_await pending->done.wait();
    }
    if (pending->outcome == ErrorCode{}) {
        pass_send_turn();
        // The closing handshake is over and the stream torn down.
        if (is_close)
            shut();
        co_return WsResult<void>{};
    }
    // Part of the message may be on the wire, and a broken frame leaves nothing usable
    // behind it. Shutting the socket also ends a write that is still going on, whatever
    // state it is in; the turn passes only after that, so the next sender finds the
    // connection closed instead of starting a second write beside the first.
    if (!m_shut)
        m_failure = cancelled ? WsError(WsError::Kind::Closed, "connection closed after a cancelled send")
                              : WsError(WsError::Kind::Io, pending->outcome->message());
    shut();
    pass_send_turn();
    co_return tl::unexpected(cancelled ? WsError::cancelled() : closed_error());
}

std::shared_ptr<WebSocketLink::PendingWrite> WebSocketLink::start_write(WsMessage message)
{
    auto pending = std::make_shared<PendingWrite>(m_executor, std::move(message));
    // Not tied to the sender's cancellation: Beast loses a cancellation that arrives between
    // two socket writes of one message, and the write then waits for good on a peer that
    // stopped reading. The sender shuts the socket instead, which no state of the write
    // misses.
    auto write = [](std::shared_ptr<WebSocketLink> self, std::shared_ptr<PendingWrite> job) -> asio::awaitable<void> {
        auto const error = co_await self->write(job->message);
        job->outcome = error;
        job->done.wake();
    };
    asio::co_spawn(m_executor, write(shared_from_this(), pending), [pending](std::exception_ptr error) {
        if (!error)
            return;
        PLOG_ERROR(websocket_link_log_target, "WebSocket write task failed: {}", describe_exception(error));
        pending->outcome = asio::error::fault;
        pending->done.wake();
    });
    return pending;
}

asio::awaitable<ErrorCode> WebSocketLink::write(WsMessage const& message)
{
    auto& transport = *m_transport;
    if (auto const* text = std::get_if<WsText>(&message))
        co_return co_await transport.write(false, asio::buffer(text->text));
    if (auto const* binary = std::get_if<WsBinary>(&message))
        co_return co_await transport.write(true, asio::buffer(binary->bytes));
    if (auto const* ping = std::get_if<WsPing>(&message))
        co_return co_await transport.ping(control_payload(ping->payload));
    if (auto const* pong = std::get_if<WsPong>(&message))
        co_return co_await transport.pong(control_payload(pong->payload));
    co_return co_await transport.close(close_reason_of(std::get<WsClose>(message)));
}

asio::awaitable<bool> WebSocketLink::take_send_turn()
{
    if (!m_sending) {
        m_sending = true;
        co_return true;
    }
    Turn turn(m_executor);
    m_turns.push_back(&turn);
    co_await turn.wakeup.wait();
    if (!turn.granted) {
        std::erase(m_turns, &turn);
        co_return false;
    }
    auto const state = co_await asio::this_coro::cancellation_state;
    if (is_cancelled(state)) {
        pass_send_turn();
        co_return false;
    }
    co_return true;
}

void WebSocketLink::pass_send_turn()
{
    if (m_turns.empty() || m_shut) {
        m_sending = false;
        return;
    }
    auto* next = m_turns.front();
    m_turns.pop_front();
    next->granted = true;
    next->wakeup.wake();
}

asio::awaitable<WsNext> WebSocketLink::next()
{
    for (;;) {
        // A cancelled caller takes nothing, so a message that arrived meanwhile stays
        // for the next call instead of vanishing with the cancelled one.
        auto const state = co_await asio::this_coro::cancellation_state;
        if (is_cancelled(state))
            co_return tl::unexpected(WsError::cancelled());
        if (!m_inbox.empty()) {
            auto next = std::move(m_inbox.front());
            m_inbox.pop_front();
            co_return next;
        }
        if (m_read_over)
            co_return std::nullopt;
        if (m_shut)
            co_return tl::unexpected(closed_error());
        if (!m_reading && !m_read_awaits_send_failure)
            start_read();
        co_await m_inbox_wakeup.wait();
    }
}

void WebSocketLink::start_read()
{
    m_reading = true;
    // Not tied to the caller's cancellation: a cancelled read would leave the stream
    // unusable, so the read goes on and its message waits in the inbox.
    auto read = [](std::shared_ptr<WebSocketLink> self) -> asio::awaitable<void> {
        auto const error = co_await self->m_transport->read(self->m_buffer);
        self->finish_read(error);
    };
    asio::co_spawn(m_executor, read(shared_from_this()), [](std::exception_ptr error) {
        if (error)
            PLOG_ERROR(websocket_link_log_target, "WebSocket read task failed: {}", describe_exception(error));
    });
}

void WebSocketLink::finish_read(ErrorCode error)
{
    m_reading = false;
    if (!error) {
        auto const data = m_buffer.data();
        if (m_transport->got_text()) {
            deliver(WsMessage(WsText{beast::buffers_to_string(data)}));
        } else {
            auto const* begin = static_cast<std::uint8_t const*>(data.data());
            deliver(WsMessage(WsBinary{std::vector<std::uint8_t>(begin, begin + data.size())}));
        }
        m_buffer.consume(m_buffer.size());
        return;
    }
    if (error == asio::error::operation_aborted && !m_shut) {
        // Beast hands a broken connection's error to the one operation that saw it and
        // aborts the others. Nothing but shut() cancels a read, so a send saw the reason;
        // its sender shuts the link with it, and the read reports it then, instead of an
        // "Operation canceled" that only says the peer's reset reached the send first.
        m_read_awaits_send_failure = true;
        return;
    }
    m_read_over = true;
    if (error == websocket::error::closed) {
        auto const& reason = m_transport->close_reason();
        WsClose close;
        if (reason.code != websocket::close_code::none)
            close.frame = WsCloseFrame{static_cast<std::uint16_t>(reason.code),
                                       std::string(reason.reason.data(), reason.reason.size())};
        deliver(WsMessage(std::move(close)));
    } else if (is_end_of_stream(error)) {
        deliver(std::nullopt);
    } else if (m_shut) {
        deliver(tl::unexpected(closed_error()));
    } else {
        deliver(tl::unexpected(WsError(WsError::Kind::Io, error.message())));
    }
}

void WebSocketLink::deliver(WsNext next)
{
    m_inbox.push_back(std::move(next));
    m_inbox_wakeup.wake();
}

}
