/*
 * Turns calls on the two handles into coroutines that run on the shared link, or that fail with
 * `Closed` when a handle has no owner. send() and next() are plain functions that choose the
 * coroutine at once, so the returned operation does not refer back to the handle.
 */
#include "net/websocket_halves.h"

#include "net/detail/websocket_link.h"

namespace parlavo::net {
namespace {

WsError closed() { return {WsError::Kind::Closed, "connection closed"}; }

boost::asio::awaitable<WsResult<void>> refuse_send() { co_return tl::unexpected(closed()); }

boost::asio::awaitable<WsNext> refuse_next() { co_return tl::unexpected(closed()); }

// The operation holds the link, so the handle may be moved or dropped before or while it runs.
boost::asio::awaitable<WsResult<void>> send_on(std::shared_ptr<detail::WebSocketLink> link, WsMessage message)
{
    co_return co_await link->send(std::move(message));
}

boost::asio::awaitable<WsNext> next_on(std::shared_ptr<detail::WebSocketLink> link) { co_return co_await link->next(); }

}

WsSender::WsSender(std::shared_ptr<detail::LinkOwner> owner)
    : m_owner(std::move(owner))
{
}

WsSender::~WsSender() = default;

boost::asio::awaitable<WsResult<void>> WsSender::send(WsMessage message)
{
    if (!m_owner)
        return refuse_send();
    // Only the link is passed on, not the owner, so a pending send does not keep the owner alive
    // after the last handle is dropped.
    return send_on(m_owner->link, std::move(message));
}

WsReceiver::WsReceiver(std::shared_ptr<detail::LinkOwner> owner)
    : m_owner(std::move(owner))
{
}

WsReceiver::~WsReceiver() = default;

boost::asio::awaitable<WsNext> WsReceiver::next()
{
    if (!m_owner)
        return refuse_next();
    return next_on(m_owner->link);
}

}
