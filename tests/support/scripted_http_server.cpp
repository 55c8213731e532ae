/*
 * Runs a small HTTP/1 server on its own thread so that tests can script replies and inspect what a
 * client sent. The public methods forward to Impl, where an io_context drives one coroutine
 * accepting connections and one session coroutine per connection, which reads a request, records
 * it, picks a reply and writes it. The test's thread and the server's thread share the recorded
 * requests, scripts, routes and counters under m_mutex, and changes that tests wait for are
 * signalled through m_changed. A second set of state, m_answering and m_open, lets working() judge
 * from outside whether the server still has something to do.
 */
#include "support/scripted_http_server.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "support/self_signed_certificate.h"

namespace parlavo::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Makes each co_await yield its error code as the first tuple element instead of throwing, so the
// sessions handle a closed connection as an ordinary result.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Script {
    std::string method;
    std::string path;
    std::vector<ScriptedReply> replies;
};

struct Route {
    std::string method;
    std::string path;
    bool prefix;
    RouteHandler handler;
};

bool method_matches(std::string const& wanted, std::string const& method) { return wanted.empty() || wanted == method; }

// Splits at the first '?' only: "/a?b=c?d" gives path "/a" and query "b=c?d". Without a '?',
// `question` is npos and the path is the whole target. Nothing is percent-decoded here, so routes
// match the path as it was sent.
RecordedRequest record(http::request<http::string_body> const& request)
{
    RecordedRequest recorded;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    auto const question = recorded.target.find('?');
    recorded.path = recorded.target.substr(0, question);
    if (question != std::string::npos)
        recorded.query = recorded.target.substr(question + 1);
    for (auto const& field : request)
        recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    recorded.body = request.body();
    return recorded;
}

http::response<http::string_body> response_for(ScriptedReply const& reply,
                                               http::request<http::string_body> const& request)
{
    http::response<http::string_body> response;
    response.version(request.version());
    response.result(static_cast<unsigned>(reply.status));
    // insert() adds a field even if one of that name exists, so a reply can carry the same header
    // twice.
    for (auto const& [name, value] : reply.headers)
        response.insert(name, value);
    response.keep_alive(request.keep_alive());
    // An answer to HEAD announces the length that the body would have but must not carry the body,
    // or the client would take those bytes for the start of the next response.
    if (request.method() == http::verb::head) {
        response.content_length(reply.body.size());
    } else {
        response.body() = reply.body;
        response.prepare_payload();
    }
    return response;
}

}

class ScriptedHttpServer::Impl {
public:
    Impl(TlsIdentity const* identity, std::uint16_t port)
        : m_tls(make_server_tls(identity))
        , m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port))
    {
        // Port 0 lets the system choose, so the real number is known only once the acceptor is
        // bound.
        m_port = m_acceptor.local_endpoint().port();
        m_listener_fd = m_acceptor.native_handle();
        // Spawned before the thread starts, since run() returns at once when the io_context has no
        // work. The empty completion handler drops an exception, so it does not escape from run()
        // and end the thread.
        asio::co_spawn(m_io, accept_loop(), [](std::exception_ptr) {});
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~Impl()
    {
        // stop() makes run() return without waiting for open sessions; those stay suspended until
        // m_io is destroyed. The join must come first, so that no session runs while the members
        // go.
        m_io.stop();
        m_thread.join();
    }

    std::uint16_t port() const { return m_port; }
    bool is_tls() const { return m_tls.has_value(); }

    bool working() const
    {
        // Covers requests being answered, handshakes, and sockets accepted but not yet tracked.
        if (m_answering > 0)
            return true;
        // A listening socket polls readable when a connection waits to be accepted; the zero
        // timeout makes this a mere look that never blocks.
        pollfd waiting{.fd = m_listener_fd, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 0) > 0)
            return true;
        // Holding the lock keeps each descriptor from being forgotten, and so from being closed
        // and reused, while it is queried. FIONREAD gives the bytes that have arrived but that the
        // session has not read.
        std::lock_guard lock(m_work_mutex);
        for (int const fd : m_open) {
            int unread = 0;
            if (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0)
                return true;
        }
        return false;
    }

    void add_script(Script script)
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
    }

    void add_route(Route route)
    {
        std::lock_guard lock(m_mutex);
        m_routes.push_back(std::move(route));
    }

    // Returns by value, so what `f` reads is copied before the lock is released. `f` must not take
    // m_mutex again, as the mutex is not recursive.
    template <typename F> auto locked(F f) const
    {
        std::lock_guard lock(m_mutex);
        return f();
    }

    // `done` runs with m_mutex held and may read the guarded members directly. On time-out the
    // result is that of a last check of `done`.
    bool wait_until(std::chrono::milliseconds timeout, std::function<bool()> const& done) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, done);
    }

    // What the server saw; read through `locked` and `wait_until`, which hold m_mutex.
    std::vector<RecordedRequest> m_requests;
    // Includes connections whose handshake failed, so one refused certificate raises both this and
    // m_failed_handshakes.
    std::size_t m_closed = 0;
    std::size_t m_failed_handshakes = 0;

private:
    // Counts a request from its arrival until its answer is written, but not while a scripted
    // delay holds the answer back.
    class Answering {
    public:
        explicit Answering(std::atomic<int>& count)
            : m_count(count)
        {
            ++m_count;
        }
        // Takes over a count made already.
        struct Taken { };
        // Adds nothing to the count but still owes one decrement: accept_loop has made the
        // increment.
        Answering(std::atomic<int>& count, Taken)
            : m_count(count)
        {
        }
        ~Answering() { hold(); }
        Answering(Answering const&) = delete;
        Answering& operator=(Answering const&) = delete;

        // m_counted remembers whether this object holds a share of the count, so a repeated
        // hold(), or the destructor after one, does not subtract twice.
        void hold()
        {
            if (std::exchange(m_counted, false))
                --m_count;
        }
        void resume()
        {
            if (!std::exchange(m_counted, true))
                ++m_count;
        }

    private:
        std::atomic<int>& m_count;
        bool m_counted = true;
    };

    // The descriptor of an open connection, for working() on the test's thread; forgotten
    // before the socket closes, after which the number may be reused.
    class Tracked {
    public:
        Tracked(Impl& impl, int fd)
            : m_impl(impl)
            , m_fd(fd)
        {
            std::lock_guard lock(m_impl.m_work_mutex);
            m_impl.m_open.insert(m_fd);
        }
        ~Tracked()
        {
            std::lock_guard lock(m_impl.m_work_mutex);
            m_impl.m_open.erase(m_fd);
        }
        Tracked(Tracked const&) = delete;
        Tracked& operator=(Tracked const&) = delete;

    private:
        Impl& m_impl;
        int m_fd;
    };

    // Records the request first, so waiting tests see it even if its reply is delayed or never
    // sent. An exhausted script is passed over: with two replies scripted for "/a" and a route on
    // "/a", the first two requests use up the script and the third reaches the route.
    ScriptedReply take_reply(RecordedRequest const& request)
    {
        RouteHandler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            m_changed.notify_all();
            for (auto& script : m_scripts) {
                if (method_matches(script.method, request.method) && script.path == request.path
                    && !script.replies.empty()) {
                    auto reply = std::move(script.replies.front());
                    script.replies.erase(script.replies.begin());
                    return reply;
                }
            }
            // The route registered last wins, so a test can override a fake's default.
            for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
                bool const path_matches = it->prefix ? request.path.starts_with(it->path) : request.path == it->path;
                if (method_matches(it->method, request.method) && path_matches) {
                    // Copied so that it can run after the lock is released; a slow handler then
                    // does not block a test that reads the requests.
                    handler = it->handler;
                    break;
                }
            }
        }
        if (handler)
            return handler(request);
        return ScriptedReply::text(404, "no route");
    }

    // `counter` must be one of the members guarded by m_mutex; wakes those in wait_until to check
    // again.
    void note(std::size_t& counter)
    {
        std::lock_guard lock(m_mutex);
        ++counter;
        m_changed.notify_all();
    }

    asio::awaitable<void> accept_loop()
    {
        for (;;) {
            auto [error, socket] = co_await m_acceptor.async_accept(use_tuple);
            if (error)
                co_return;
            // Counted until its session has it tracked.
            ++m_answering;
            if (m_tls)
                asio::co_spawn(m_io, serve_tls(std::move(socket)), [](std::exception_ptr) {});
            else
                asio::co_spawn(m_io, serve_plain(std::move(socket)), [](std::exception_ptr) {});
        }
    }

    // The inner scope ends the tracking before the socket is shut down and closed. The socket
    // belongs to the coroutine and closes when its frame is destroyed.
    asio::awaitable<void> serve_plain(tcp::socket socket)
    {
        {
            Tracked tracked(*this, socket.native_handle());
            --m_answering;
            co_await serve_requests(socket);
        }
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        note(m_closed);
    }

    asio::awaitable<void> serve_tls(tcp::socket socket)
    {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *m_tls);
        {
            Tracked tracked(*this, stream.next_layer().native_handle());
            // The count the accept took stands for the handshake now.
            Answering handshake(m_answering, Answering::Taken{});
            auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
            // Gives the count up as soon as the handshake ends, as serve_requests counts each
            // request itself. Otherwise an idle connection would look like work for as long as it
            // stayed open.
            handshake.hold();
            if (error)
                note(m_failed_handshakes);
            else
                co_await serve_requests(stream);
        }
        note(m_closed);
    }

    template <typename Stream> asio::awaitable<void> serve_requests(Stream& stream)
    {
        // Outlives the single request: a read may take in bytes of the next one, which must be
        // kept for the next round. The parser, by contrast, serves one message and is made anew.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            // 64 MiB; a larger body makes the read fail and ends the session.
            parser.body_limit(64 * 1024 * 1024);
            auto [read_error, read] = co_await http::async_read(stream, buffer, parser, use_tuple);
            if (read_error)
                co_return;
            Answering answering(m_answering);
            auto const& request = parser.get();
            auto reply = take_reply(record(request));
            // From here until resume() the request does not count as work, so working() can turn
            // false during a scripted wait.
            answering.hold();
            if (reply.delay.count() > 0) {
                asio::steady_timer timer(m_io, reply.delay);
                co_await timer.async_wait(use_tuple);
            }
            if (reply.ready) {
                // The limit starts after the delay: with a delay of 50 ms and a limit of 200 ms,
                // the reply goes out after about 250 ms even if `ready` never returns true.
                // Waiting on a timer between checks leaves the thread free for other connections.
                auto const give_up = std::chrono::steady_clock::now() + reply.ready_limit;
                while (!reply.ready() && std::chrono::steady_clock::now() < give_up) {
                    asio::steady_timer timer(m_io, std::chrono::milliseconds(10));
                    co_await timer.async_wait(use_tuple);
                }
            }
            if (reply.action == ScriptedReply::Action::NeverAnswer)
                continue;  // the next read ends when the client closes the connection
            answering.resume();
            if (reply.action == ScriptedReply::Action::Close)
                co_return;
            if (reply.action == ScriptedReply::Action::CutShort) {
                co_await write_cut_short(stream, reply, request);
                co_return;
            }
            // The response must stay alive until the write completes, which this local in the
            // coroutine's frame ensures.
            auto response = response_for(reply, request);
            auto [write_error, written] = co_await http::async_write(stream, response, use_tuple);
            if (write_error || !response.keep_alive())
                co_return;
        }
    }

    // Sends the head by itself, since a normal response would make the announced length agree with
    // the bytes written. For a body of 10 bytes and sent_bytes of 4, the client reads
    // "Content-Length: 10", gets 4 bytes, and then sees the connection end when the caller
    // returns.
    template <typename Stream>
    asio::awaitable<void> write_cut_short(Stream& stream, ScriptedReply const& reply,
                                          http::request<http::string_body> const& request)
    {
        http::response<http::empty_body> head;
        head.version(request.version());
        head.result(static_cast<unsigned>(reply.status));
        for (auto const& [name, value] : reply.headers)
            head.insert(name, value);
        head.content_length(reply.body.size());
        http::response_serializer<http::empty_body> serializer(head);
        auto [head_error, head_written] = co_await http::async_write_header(stream, serializer, use_tuple);
        if (head_error)
            co_return;
        co_await asio::async_write(stream, asio::buffer(reply.body.data(), reply.sent_bytes), use_tuple);
    }

    // Destroyed in reverse: the thread is joined in ~Impl, then the acceptor goes, then the
    // io_context (taking the suspended sessions with it), then the TLS context they used.
    std::optional<asio::ssl::context> m_tls;
    // Guards m_requests, m_closed, m_failed_handshakes, m_scripts and m_routes.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Script> m_scripts;
    std::vector<Route> m_routes;
    // Before the io_context: the sessions it destroys still let go of them.
    std::atomic<int> m_answering = 0;
    // Guards m_open alone.
    mutable std::mutex m_work_mutex;
    std::set<int> m_open;  // descriptors of the open connections
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    // This and m_listener_fd are set before the thread starts and not changed later, so they are
    // read without a lock.
    std::uint16_t m_port = 0;
    int m_listener_fd = -1;
    std::thread m_thread;
};

ScriptedHttpServer::ScriptedHttpServer()
    : m_impl(std::make_unique<Impl>(nullptr, 0))
{
}

ScriptedHttpServer::ScriptedHttpServer(std::uint16_t port)
    : m_impl(std::make_unique<Impl>(nullptr, port))
{
}

ScriptedHttpServer::ScriptedHttpServer(TlsIdentity const& identity)
    : m_impl(std::make_unique<Impl>(&identity, 0))
{
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
ScriptedHttpServer::~ScriptedHttpServer() = default;

std::uint16_t ScriptedHttpServer::port() const { return m_impl->port(); }

std::string ScriptedHttpServer::base_url() const
{
    return (m_impl->is_tls() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

void ScriptedHttpServer::script(std::string method, std::string path, std::vector<ScriptedReply> replies)
{
    m_impl->add_script({std::move(method), std::move(path), std::move(replies)});
}

void ScriptedHttpServer::handle(std::string method, std::string path, RouteHandler handler)
{
    m_impl->add_route({std::move(method), std::move(path), false, std::move(handler)});
}

void ScriptedHttpServer::handle_prefix(std::string method, std::string path_prefix, RouteHandler handler)
{
    m_impl->add_route({std::move(method), std::move(path_prefix), true, std::move(handler)});
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const
{
    return m_impl->locked([&] { return m_impl->m_requests; });
}

// requests() returns a copy, so moving elements out of it leaves the server's own record intact.
std::vector<RecordedRequest> ScriptedHttpServer::requests_to(std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    for (auto& request : requests())
        if (request.path == path)
            matching.push_back(std::move(request));
    return matching;
}

std::size_t ScriptedHttpServer::request_count() const
{
    return m_impl->locked([&] { return m_impl->m_requests.size(); });
}

// Later counts start from zero again, so wait_for_requests after this call counts new requests
// only. The connection counters and the scripts stay as they are.
void ScriptedHttpServer::clear_requests()
{
    m_impl->locked([&] { m_impl->m_requests.clear(); });
}

bool ScriptedHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return m_impl->wait_until(timeout, [&] { return m_impl->m_requests.size() >= count; });
}

std::size_t ScriptedHttpServer::closed_connections() const
{
    return m_impl->locked([&] { return m_impl->m_closed; });
}

bool ScriptedHttpServer::wait_for_closed_connections(std::size_t count, std::chrono::milliseconds timeout) const
{
    return m_impl->wait_until(timeout, [&] { return m_impl->m_closed >= count; });
}

bool ScriptedHttpServer::working() const { return m_impl->working(); }

std::size_t ScriptedHttpServer::failed_handshakes() const
{
    return m_impl->locked([&] { return m_impl->m_failed_handshakes; });
}

}
