#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_error.h"
#include "net/websocket_halves.h"

// Opens WebSocket connections from coroutines. A wss:// peer must present a certificate
// that the system's store trusts for the URL's host (server name sent, host name or
// address checked); plain ws:// is allowed only to this machine (127.0.0.0/8, ::1,
// "localhost"), since anything sent on it could be read or changed on the way.
namespace parlavo::net {

// Not an aggregate on purpose (see websocket_message.h): fill a named variable.
struct WsConnectOptions {
    WsConnectOptions() { }

    // Added to the upgrade request.
    std::vector<std::pair<std::string, std::string>> headers = {};
    // A PEM certificate authority trusted next to the system store, for tests that serve
    // TLS with a certificate of their own.
    std::string extra_root_certificate_pem_for_testing = {};
};

// An open connection, not yet split. Dropping it closes the socket. A default-made one
// holds no connection (its halves fail every operation); it exists because results handed
// through co_spawn must be default-constructible.
class WsConnection {
public:
    WsConnection() = default;
    explicit WsConnection(std::shared_ptr<detail::LinkOwner> owner);
    WsConnection(WsConnection&&) noexcept = default;
    WsConnection& operator=(WsConnection&&) noexcept = default;
    ~WsConnection();

private:
    friend std::pair<WsSender, WsReceiver> ws_split(WsConnection connection);
    std::shared_ptr<detail::LinkOwner> m_owner;
};

// Resolves the host, connects, runs the TLS handshake for wss:// and the WebSocket upgrade,
// on the awaiting coroutine's executor. Fails with `Refused` and the status (`http_status()`,
// also in the text as "HTTP 401 Unauthorized") when the server answers the upgrade with
// anything but 101. Cancelling the awaiting operation stops whichever step is running and
// leaves nothing open.
boost::asio::awaitable<WsResult<WsConnection>> ws_connect(std::string url, WsConnectOptions options = {});

std::pair<WsSender, WsReceiver> ws_split(WsConnection connection);

}
