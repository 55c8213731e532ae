/*
 * Carries a client WebSocket connection over Beast, either directly on TCP or inside TLS. One
 * template does the stream work, and its two subclasses differ in the layer below and in what
 * tls_handshake does. The order of calls matters: connect through socket(), then tls_handshake,
 * then upgrade, and only then messages and control frames. Failures come back as returned error
 * codes. TLS transports keep shared ownership of their context, which is normally the same one for
 * the whole process.
 */
#include "net/detail/websocket_transport.h"

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace parlavo::net::detail {
namespace {

namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
// Puts the error into the awaited result, where a bare use_awaitable would throw it as an
// exception from co_await.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Atomic because contexts with an extra root can be built on several threads at once.
std::atomic<std::size_t> tls_client_contexts_built{0};

// The operations common to both stream kinds; Next is the layer under the WebSocket.
template <typename Next> class BeastTransport : public WebSocketTransport {
public:
    // The arguments pass through the WebSocket stream to the layer below: an executor for TCP, an
    // executor and a context for TLS.
    template <typename... Args>
    explicit BeastTransport(Args&&... args)
        : m_stream(std::forward<Args>(args)...)
    {
        // Callers bound their waits themselves and send their own keep-alive pings; Beast
        // still answers the peer's pings, as the protocol requires.
        m_stream.set_option(websocket::stream_base::timeout{
            .handshake_timeout = websocket::stream_base::none(),
            .idle_timeout = websocket::stream_base::none(),
            .keep_alive_pings = false,
        });
    }

    // Reaches through the TLS layer where there is one, so connecting and shut() work alike for
    // both kinds.
    tcp::socket& socket() override { return beast::get_lowest_layer(m_stream); }

    asio::awaitable<ErrorCode> upgrade(std::string host_header, std::string target, HeaderList headers,
                                       UpgradeResponse& response) override
    {
        // Must be set before the handshake, which runs it on the request it builds. set() replaces
        // a field of the same name, so X: 1 followed by X: 2 sends only X: 2.
        m_stream.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
            for (auto const& [name, value] : headers)
                request.set(name, value);
        }));
        // The host and target live in this coroutine's frame across the suspension, but response
        // is the caller's and must outlive the operation.
        auto [error] = co_await m_stream.async_handshake(response, host_header, target, use_tuple);
        co_return error;
    }

    asio::awaitable<ErrorCode> read(beast::flat_buffer& buffer) override
    {
        // Appends one whole message to the buffer, so the caller has to consume the previous
        // message first or the two run together.
        auto [error, size] = co_await m_stream.async_read(buffer, use_tuple);
        co_return error;
    }

    asio::awaitable<ErrorCode> write(bool binary, asio::const_buffer payload) override
    {
        // The stream remembers this setting between messages, so it is set for each write;
        // otherwise text sent after a binary message would go out as binary.
        m_stream.binary(binary);
        // The payload is not copied: its memory must stay valid until the write completes.
        auto [error, size] = co_await m_stream.async_write(payload, use_tuple);
        co_return error;
    }

    asio::awaitable<ErrorCode> ping(websocket::ping_data payload) override
    {
        auto [error] = co_await m_stream.async_ping(payload, use_tuple);
        co_return error;
    }

    asio::awaitable<ErrorCode> pong(websocket::ping_data payload) override
    {
        auto [error] = co_await m_stream.async_pong(payload, use_tuple);
        co_return error;
    }

    asio::awaitable<ErrorCode> close(websocket::close_reason reason) override
    {
        auto [error] = co_await m_stream.async_close(reason, use_tuple);
        co_return error;
    }

    bool got_text() const override { return m_stream.got_text(); }
    websocket::close_reason const& close_reason() const override { return m_stream.reason(); }

    void set_control_callback(ControlCallback callback) override
    {
        m_stream.control_callback(
            [callback = std::move(callback)](websocket::frame_type kind, beast::string_view payload) {
                auto const frame = kind == websocket::frame_type::ping   ? ControlFrame::Ping
                                   : kind == websocket::frame_type::pong ? ControlFrame::Pong
                                                                         : ControlFrame::Close;
                // The view is passed on without a copy, so a callback that wants to keep the
                // payload must copy it.
                callback(frame, std::string_view(payload.data(), payload.size()));
            });
    }

protected:
    websocket::stream<Next> m_stream;
};

class PlainTransport final : public BeastTransport<tcp::socket> {
public:
    explicit PlainTransport(asio::any_io_executor executor)
        : BeastTransport(std::move(executor))
    {
    }

    // Succeeds at once, so the same connection sequence serves both kinds of transport.
    asio::awaitable<ErrorCode> tls_handshake(std::string) override { co_return ErrorCode{}; }
};

// Peers are checked against the system's certificate store, and reading that store is the
// costly part of a context (tens of milliseconds), so every connection of the process
// shares one; OpenSSL allows that from any thread once the context is set up. A test
// authority gets a context of its own, which only tests pay for.
std::shared_ptr<ssl::context> make_client_context(std::string const& extra_root_pem, ErrorCode& error)
{
    // Counted before the work starts, so a failed build counts too.
    ++tls_client_contexts_built;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_default_verify_paths(error);
    // Adds to the system's authorities and does not replace them. It is skipped after a failure so
    // that the first error survives.
    if (!error && !extra_root_pem.empty())
        context->add_certificate_authority(asio::buffer(extra_root_pem), error);
    if (error)
        return nullptr;
    return context;
}

std::shared_ptr<ssl::context> client_context(std::string const& extra_root_pem, ErrorCode& error)
{
    if (!extra_root_pem.empty())
        return make_client_context(extra_root_pem, error);
    // Member order matters: the initialiser of context writes into error, so error must already be
    // constructed.
    struct Shared {
        ErrorCode error;
        std::shared_ptr<ssl::context> context = make_client_context({}, error);
    };
    // Initialised once, with concurrent first callers waiting for it. A failure is kept as well,
    // and later calls get the same error and a null context.
    static Shared const shared;
    error = shared.error;
    return shared.context;
}

// The context is held first and let go last: the stream refers to it.
struct TlsContextHolder {
    std::shared_ptr<ssl::context> context;
};

// Bases are constructed in the order listed here, so the holder must come first: the stream's
// constructor dereferences its context.
class TlsTransport final : private TlsContextHolder, public BeastTransport<ssl::stream<tcp::socket>> {
public:
    TlsTransport(asio::any_io_executor executor, std::shared_ptr<ssl::context> shared_context)
        : TlsContextHolder{std::move(shared_context)}
        , BeastTransport(std::move(executor), *context)
    {
    }

    asio::awaitable<ErrorCode> tls_handshake(std::string host) override
    {
        auto& tls = m_stream.next_layer();
        ErrorCode not_address;
        asio::ip::make_address(host, not_address);
        // Server name indication carries names only, never an address literal.
        if (not_address && !SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()))
            co_return ErrorCode(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
        // Both settings must precede the handshake. verify_peer makes a bad certificate chain fail
        // it, and the callback adds the check that the certificate was issued for this host.
        tls.set_verify_mode(ssl::verify_peer);
        tls.set_verify_callback(ssl::host_name_verification(host));
        auto [error] = co_await tls.async_handshake(ssl::stream_base::client, use_tuple);
        co_return error;
    }
};

}

std::size_t tls_client_contexts_built_for_testing() { return tls_client_contexts_built.load(); }

void WebSocketTransport::shut()
{
    // Errors are dropped so that a failed shutdown, as on an unconnected socket, still leads to
    // the close. The peer gets no WebSocket Close frame this way.
    ErrorCode ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

std::unique_ptr<WebSocketTransport> make_plain_transport(asio::any_io_executor executor)
{
    return std::make_unique<PlainTransport>(std::move(executor));
}

std::unique_ptr<WebSocketTransport> make_tls_transport(asio::any_io_executor executor,
                                                       std::string const& extra_root_pem, ErrorCode& error)
{
    // A null context comes with its reason already in error, so the caller gets both.
    auto context = client_context(extra_root_pem, error);
    if (!context)
        return nullptr;
    return std::make_unique<TlsTransport>(std::move(executor), std::move(context));
}

}
