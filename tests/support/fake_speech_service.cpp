#include "support/fake_speech_service.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/ssl.h>

#include "support/self_signed_certificate.h"
#include "support/socket_bytes.h"
#include "support/websocket_frames.h"

namespace parlavo::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using namespace asio::experimental::awaitable_operators;
// Makes each awaited operation return its error code as a value; with plain use_awaitable a client
// hanging up would throw out of the coroutine.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The TCP socket under a stream: the stream itself when plain, the layer below when TLS. Shutdown,
// linger, close and the descriptor are all handled at this level.
template <typename Stream> tcp::socket& lowest(Stream& stream)
{
    if constexpr (std::is_same_v<Stream, tcp::socket>)
        return stream;
    else
        return stream.next_layer();
}

}

// The state of one live connection, shared by its reading and its writing coroutines.
struct LiveConnection {
    explicit LiveConnection(asio::any_io_executor executor)
        : wake(executor, asio::steady_timer::time_point::max())
    {
    }

    std::size_t index = 0;
    SpeechScript script;
    std::deque<SpeechAction> actions;
    asio::steady_timer wake;
    bool sent_close = false;
    bool over = false;           // the socket is closed: both coroutines stop
    bool dropping = false;       // our end is shut; only the client's frames are left to drain
    bool answered = false;       // the upgrade was answered (or will never be)
    bool waiting = false;        // a scripted wait is running
    bool writing = false;        // a frame is being written
    std::uint64_t consumed = 0;  // bytes read from the socket so far

    void add(std::vector<SpeechAction> const& more)
    {
        actions.insert(actions.end(), more.begin(), more.end());
        // Wakes the writer if it is waiting on an empty queue. If it is busy, the cancel has no
        // effect and it finds the new actions when it next looks at the queue.
        wake.cancel();
    }
};

class FakeSpeechService::Impl {
public:
    Impl(TlsIdentity const* identity, std::uint16_t port)
        : m_tls(make_server_tls(identity))
        , m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port))
    {
        // Port 0 lets the system choose a free port, so the real number has to be read back from
        // the bound socket.
        m_port = m_acceptor.local_endpoint().port();
        m_listener_fd = m_acceptor.native_handle();
        // Spawned before the thread starts, since run() returns at once when the context has no
        // work. The port and descriptor are also set by then and never change, so they can be read
        // without a lock.
        asio::co_spawn(m_io, accept_loop(), [](std::exception_ptr) {});
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~Impl()
    {
        m_io.stop();
        m_thread.join();
        // Each connection's timer belongs to the io_context, so the connections must not
        // outlive it; those still suspended go with their coroutines as the context shuts down.
        m_live.clear();
    }

    std::uint16_t port() const { return m_port; }
    bool is_tls() const { return m_tls.has_value(); }

    // Returns by value, so a log handed out here is a copy that the server thread can no longer
    // change.
    template <typename F> auto locked(F f) const
    {
        std::lock_guard lock(m_mutex);
        return f();
    }

    // All changes to logs and scripts go through here, so that each one wakes the waiters to test
    // their condition again.
    template <typename F> void change(F f)
    {
        std::lock_guard lock(m_mutex);
        f();
        m_changed.notify_all();
    }

    bool wait_until(std::chrono::milliseconds timeout, Condition const& done) const
    {
        std::unique_lock lock(m_mutex);
        // The condition runs with m_mutex held; calling a method of the service that takes that
        // mutex from inside it would deadlock.
        return m_changed.wait_for(lock, timeout, [&] { return done(m_logs); });
    }

    void act(std::size_t index, std::vector<SpeechAction> actions)
    {
        // Posting moves the work to the server thread, the only one that may touch m_live and the
        // action queues. If the connection has ended by the time this runs, the actions are
        // dropped without notice.
        asio::post(m_io, [this, index, actions = std::move(actions)] {
            auto live = m_live.find(index);
            if (live != m_live.end())
                push(*live->second, actions);
        });
    }

    bool answering() const
    {
        // Covers both stages of a new client: accepted but not yet answered, and still in the
        // listen queue, where a readable listening socket gives it away. The poll has a zero
        // timeout and never blocks.
        if (m_unanswered > 0)
            return true;
        pollfd waiting{.fd = m_listener_fd, .events = POLLIN, .revents = 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

    bool working() const
    {
        if (answering())
            return true;
        std::lock_guard lock(m_work_mutex);
        // Work is pending when a frame is due for writing or when received bytes have not been
        // dealt with. The second is ignored for a script that stops reading, whose bytes would
        // stay unread and look like work for ever.
        for (auto const& [index, work] : m_work) {
            if (work.due || (work.reads && unhandled(work)))
                return true;
        }
        return false;
    }

    // The scripts and logs are guarded by m_mutex and reached through locked() and change().
    // m_scripts is used up one per connection in the order of acceptance, m_session_scripts one
    // per first text message.
    std::deque<SpeechScript> m_scripts;
    std::deque<SpeechScript> m_session_scripts;
    SpeechScript m_default;
    std::vector<SpeechConnectionLog> m_logs;

private:
    // What working() sees of a live connection from the test's thread.
    struct Work {
        int fd = -1;
        bool reads = true;  // frames that come in are read (the script does not stop reading)
        bool due = false;   // a frame to write is queued or being written, with no scripted wait before it
        bool tls = false;
        std::uint64_t handled = 0;  // bytes read and dealt with, up to the next read
    };

    // Data came in that the service has not dealt with: still in the socket, or read and
    // not yet answered. The kernel's count covers the moment between the read and its handler
    // too, which the socket's unread bytes alone would miss; over TLS it counts ciphertext, so
    // only the unread bytes tell there.
    static bool unhandled(Work const& work)
    {
        if (!work.tls) {
            // If the kernel has received 206 bytes and 200 are handled, 6 are still to be dealt
            // with. Without a count the unread bytes decide, as they do for TLS.
            if (auto const received = tcp_bytes_received(work.fd))
                return *received > work.handled;
        }
        int unread = 0;
        return ::ioctl(work.fd, FIONREAD, &unread) == 0 && unread > 0;
    }

    // Everything read so far is dealt with: what it asked for is queued (and due) already.
    void handled(LiveConnection const& live)
    {
        std::lock_guard lock(m_work_mutex);
        if (auto work = m_work.find(live.index); work != m_work.end())
            work->second.handled = live.consumed;
    }

    template <typename Stream> void track(Stream& stream, LiveConnection const& live)
    {
        std::lock_guard lock(m_work_mutex);
        // The handled count starts at 0, so on a plain connection that is read the upgrade request
        // itself counts as unhandled until the first call of handled(). That bridges the step from
        // answering the upgrade to queueing the opening actions.
        m_work[live.index] = Work{.fd = lowest(stream).native_handle(),
                                  .reads = !live.script.stop_reading,
                                  .tls = !std::is_same_v<Stream, tcp::socket>};
    }

    // The socket is about to close: its descriptor may be reused from then on.
    void untrack(LiveConnection const& live)
    {
        std::lock_guard lock(m_work_mutex);
        m_work.erase(live.index);
    }

    void refresh_due(LiveConnection const& live)
    {
        // A queue of text then wait is due; wait then text is not, nor is text queued behind a
        // wait that is running. A frame being written has already left the queue, so the writing
        // flag has to speak for it.
        bool const due =
            live.writing
            || (!live.waiting && !live.actions.empty() && live.actions.front().kind != SpeechAction::Kind::Wait);
        std::lock_guard lock(m_work_mutex);
        if (auto work = m_work.find(live.index); work != m_work.end())
            work->second.due = due;
    }

    void push(LiveConnection& live, std::vector<SpeechAction> const& more)
    {
        // Both steps belong together: queueing without the refresh would leave working() unaware
        // of the new frame.
        live.add(more);
        refresh_due(live);
    }

    void answered(LiveConnection& live)
    {
        // Called from several exits of a connection, so the flag makes sure the count goes down
        // once per connection and cannot fall below zero.
        if (live.answered)
            return;
        live.answered = true;
        --m_unanswered;
    }

    asio::awaitable<void> accept_loop()
    {
        for (;;) {
            auto [error, socket] = co_await m_acceptor.async_accept(use_tuple);
            if (error)
                co_return;
            // At once: from here until the upgrade is answered, only this count shows the
            // connection to working().
            ++m_unanswered;
            boost::system::error_code no_delay_error;
            // Small frames go out at once instead of being held back to be merged; a failure to
            // set this is ignored.
            socket.set_option(asio::ip::tcp::no_delay(true), no_delay_error);
            auto live = std::make_shared<LiveConnection>(m_io.get_executor());
            change([&] {
                // The index is the log's position, taken and filled under one lock. Logs are never
                // removed, so it stays valid after the connection has ended.
                live->index = m_logs.size();
                m_logs.emplace_back();
                if (m_scripts.empty()) {
                    live->script = m_default;
                } else {
                    live->script = std::move(m_scripts.front());
                    m_scripts.pop_front();
                }
            });
            // Entered before serve() is started, so act() can find the connection from its first
            // step on.
            m_live[live->index] = live;
            asio::co_spawn(m_io, serve(std::move(socket), live), [](std::exception_ptr) {});
        }
    }

    asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<LiveConnection> live)
    {
        if (m_tls) {
            asio::ssl::stream<tcp::socket> stream(std::move(socket), *m_tls);
            auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
            // Read before the handshake's error is looked at, so that a failed handshake can still
            // leave the requested server name in the log.
            if (auto const* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name))
                change([&] { m_logs[live->index].server_name = name; });
            if (!error) {
                co_await serve_stream(stream, *live);
                // Has to come before the stream goes out of scope, because its destructor closes
                // the socket and frees the descriptor number that working() would go on polling.
                untrack(*live);
            } else
                lowest(stream).close();
        } else {
            co_await serve_stream(socket, *live);
            untrack(*live);
        }
        // Catches connections that ended before any answer, such as a failed handshake; for the
        // others it does nothing.
        answered(*live);
        live->over = true;
        m_live.erase(live->index);
        // Set last, so a test that sees closed knows that the connection has already left m_live.
        change([&] { m_logs[live->index].closed = true; });
    }

    template <typename Stream> asio::awaitable<void> serve_stream(Stream& stream, LiveConnection& live)
    {
        track(stream, live);
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        auto [read_error, read] = co_await http::async_read(stream, buffer, request, use_tuple);
        // The buffer may hold frames sent right behind the request. With a request of 200 bytes
        // and 6 more in the buffer, 206 is what matches the kernel's count.
        live.consumed += read + buffer.size();
        if (read_error) {
            client_left(live);
            co_return;
        }
        change([&] {
            auto& log = m_logs[live.index];
            log.target = std::string(request.target());
            for (auto const& field : request)
                log.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        });

        auto const& script = live.script;
        if (script.upgrade == SpeechScript::Upgrade::NeverAnswer) {
            // Nothing more will be sent, so the connection must stop counting as unanswered, or
            // answering() would stay true as long as it is open.
            answered(live);
            co_await drain(stream, live);
            co_return;
        }
        // An absent header reads as empty and so differs from any "Bearer " value. A missing or
        // wrong key gives 401 even if the script asks for a refusal with another status.
        bool const key_missing =
            script.required_key && request[http::field::authorization] != "Bearer " + *script.required_key;
        http::response<http::string_body> response;
        response.version(request.version());
        if (script.upgrade == SpeechScript::Upgrade::Refuse || key_missing) {
            response.result(key_missing ? 401u : script.refuse_status);
            response.set(http::field::connection, "close");
            response.body() = "refused by the test script";
            response.prepare_payload();
            co_await http::async_write(stream, response, use_tuple);
            answered(live);
            // Sends a FIN but keeps reading until the client goes. Closing with unread data could
            // cause a reset, and the client might lose the refusal.
            lowest(stream).shutdown(tcp::socket::shutdown_send);
            co_await drain(stream, live);
            co_return;
        }
        response.result(http::status::switching_protocols);
        response.set(http::field::upgrade, "websocket");
        response.set(http::field::connection, "Upgrade");
        response.set(http::field::sec_websocket_accept, websocket_accept_key(request[http::field::sec_websocket_key]));
        auto [write_error, written] = co_await http::async_write(stream, response, use_tuple);
        if (write_error) {
            client_left(live);
            co_return;
        }
        // Logged before the opening actions are queued, so no scripted frame goes out while the
        // log still says the upgrade is pending.
        change([&] { m_logs[live.index].upgraded = true; });
        answered(live);
        push(live, script.on_open);

        auto const leftover = buffer.data();
        // Bytes already read past the request go to the frame reader first; they will not come
        // from the socket again.
        std::string pending(static_cast<char const*>(leftover.data()), leftover.size());
        // Waits for both coroutines. With a script that stops reading, the reader ends at once and
        // the writer alone keeps the connection alive.
        co_await (read_frames(stream, live, std::move(pending)) && write_actions(stream, live));
    }

    // Reads until the client goes away, for connections that will never carry frames.
    template <typename Stream> asio::awaitable<void> drain(Stream& stream, LiveConnection& live)
    {
        std::array<char, 4096> chunk{};
        for (;;) {
            // What arrives here gets no reply, so it counts as handled as soon as it is read.
            handled(live);
            auto [error, size] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
            live.consumed += size;
            if (error)
                break;
        }
        client_left(live);
        close_socket(stream, live);
    }

    void client_left(LiveConnection& live)
    {
        // True only if the client went before this side had sent a Close, begun a drop or closed
        // the socket. It has to be worked out before close_socket() sets over.
        bool const first = !live.over && !live.dropping && !live.sent_close;
        change([&] { m_logs[live.index].client_left = first; });
    }

    template <typename Stream> void close_socket(Stream& stream, LiveConnection& live)
    {
        ErrorCode ignored;
        untrack(live);
        lowest(stream).close(ignored);
        live.over = true;
        // Wakes a writer waiting on an empty queue so that it sees over and ends; otherwise
        // serve_stream() would never finish.
        live.wake.cancel();
    }

    template <typename Stream>
    asio::awaitable<void> read_frames(Stream& stream, LiveConnection& live, std::string pending)
    {
        // Nothing to do until the connection ends, and the writer keeps it until then.
        // Waiting on `live.wake` here too would be a busy loop: each coroutine re-arming
        // the timer cancels the other's wait.
        if (live.script.stop_reading)
            co_return;
        std::array<char, 16384> chunk{};
        std::optional<WsFrame> message;  // a fragmented message being joined
        while (!live.over) {
            auto frame = take_frame(pending);
            if (!frame) {
                // No whole frame is left in pending, so all reactions to what was read are queued
                // by now. Marking the bytes earlier would let working() report idle with a reply
                // still to come.
                handled(live);
                auto [error, size] = co_await stream.async_read_some(asio::buffer(chunk), use_tuple);
                live.consumed += size;
                if (error) {
                    if (!live.over)
                        client_left(live);
                    close_socket(stream, live);
                    co_return;
                }
                pending.append(chunk.data(), size);
                continue;
            }
            // The payload is added to the first piece, which keeps its opcode: Text "ab" without
            // fin and Continuation "cd" with fin become one Text "abcd". A Ping between the pieces
            // is not a continuation and passes through on its own.
            if (frame->opcode == WsOpcode::Continuation && message) {
                message->payload += frame->payload;
                message->fin = frame->fin;
                frame = std::move(message);
                message.reset();
            }
            // Still incomplete, whether it is a first piece or a joined one, so it is put aside
            // until its next piece arrives.
            if (!frame->fin) {
                message = std::move(frame);
                continue;
            }
            on_frame(*frame, live);
        }
    }

    void on_frame(WsFrame const& frame, LiveConnection& live)
    {
        SpeechFrame recorded{.kind = SpeechFrame::Kind::Text,
                             .payload = frame.payload,
                             .close_code = std::nullopt,
                             .received_at = std::chrono::steady_clock::now()};
        switch (frame.opcode) {
        case WsOpcode::Text:
            recorded.kind = SpeechFrame::Kind::Text;
            break;
        case WsOpcode::Binary:
            recorded.kind = SpeechFrame::Kind::Binary;
            break;
        case WsOpcode::Ping:
            recorded.kind = SpeechFrame::Kind::Ping;
            break;
        case WsOpcode::Pong:
            recorded.kind = SpeechFrame::Kind::Pong;
            break;
        case WsOpcode::Close:
            recorded.kind = SpeechFrame::Kind::Close;
            // The code is two bytes, high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. The
            // casts keep a byte above 0x7F from turning negative. The rest is the reason text; a
            // Close without a code keeps nullopt.
            if (frame.payload.size() >= 2) {
                recorded.close_code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame.payload[0]) << 8)
                                                                 | static_cast<std::uint8_t>(frame.payload[1]));
                recorded.payload = frame.payload.substr(2);
            }
            break;
        case WsOpcode::Continuation:
            return;
        }
        std::size_t texts = 0;
        std::size_t binaries = 0;
        change([&] {
            auto& log = m_logs[live.index];
            log.frames.push_back(recorded);
            // Counted after the new frame is added, so the first text of a connection is seen with
            // texts equal to 1.
            for (auto const& f : log.frames) {
                texts += f.kind == SpeechFrame::Kind::Text;
                binaries += f.kind == SpeechFrame::Kind::Binary;
            }
        });
        // Once the drop has begun, frames are still logged but no longer answered.
        if (!live.dropping)
            react(recorded, texts, binaries, live);
    }

    // The script of the session that a configuration message starts on `live`.
    SpeechScript const& start_session(LiveConnection& live)
    {
        locked([&] {
            if (!m_session_scripts.empty()) {
                // Replaces the whole script, so later audio, finalize and end frames of this
                // connection follow the new one. With no session script queued the connection
                // keeps the script it has.
                live.script = std::move(m_session_scripts.front());
                m_session_scripts.pop_front();
            }
        });
        return live.script;
    }

    void react(SpeechFrame const& frame, std::size_t texts, std::size_t binaries, LiveConnection& live)
    {
        auto const& script = live.script;
        switch (frame.kind) {
        case SpeechFrame::Kind::Text:
            // The empty text is tested first: it marks the end of the audio even if it is the
            // first text, and then no session is started.
            if (frame.payload.empty())
                push(live, script.on_end_frame);
            else if (texts == 1)
                push(live, start_session(live).on_config);
            else if (is_finalize_text(frame.payload))
                push(live, script.on_finalize);
            break;
        case SpeechFrame::Kind::Binary:
            // Only the first audio frame sets off on_audio; later ones are just logged.
            if (binaries == 1)
                push(live, script.on_audio);
            break;
        case SpeechFrame::Kind::Ping:
            if (script.answer_pings)
                push(live, {SpeechAction::pong(frame.payload)});
            break;
        case SpeechFrame::Kind::Pong:
            break;
        case SpeechFrame::Kind::Close:
            // The server ends the TCP connection once both Close frames have crossed.
            if (!live.sent_close) {
                auto answer =
                    frame.close_code ? SpeechAction::close(*frame.close_code, "") : SpeechAction::close_without_code();
                push(live, {answer});
            }
            // Queued behind the Close answer, so the writer sends that frame before it shuts the
            // connection.
            push(live, {SpeechAction::drop()});
            break;
        }
    }

    template <typename Stream> asio::awaitable<void> write_actions(Stream& stream, LiveConnection& live)
    {
        while (!live.over) {
            if (live.actions.empty()) {
                // Set anew before each wait. Nothing can be queued between the empty check and the
                // wait, as both coroutines share one thread and there is no suspension in between.
                live.wake.expires_at(asio::steady_timer::time_point::max());
                co_await live.wake.async_wait(use_tuple);
                continue;
            }
            auto action = std::move(live.actions.front());
            live.actions.pop_front();
            // Actions queued behind a drop are thrown away, and the refresh keeps them from
            // counting as work that is due.
            if (live.dropping) {
                refresh_due(live);
                continue;
            }
            bool const waits = action.kind == SpeechAction::Kind::Wait;
            // Set before the refresh, since the action has left the queue and only these flags
            // still tell working() about it.
            live.waiting = waits;
            live.writing = !waits;
            refresh_due(live);
            co_await perform(stream, live, action);
            live.waiting = false;
            live.writing = false;
            refresh_due(live);
        }
    }

    template <typename Stream>
    asio::awaitable<void> perform(Stream& stream, LiveConnection& live, SpeechAction const& action)
    {
        using Kind = SpeechAction::Kind;
        ErrorCode ignored;
        switch (action.kind) {
        case Kind::Wait: {
            // A timer of its own, because live.wake is cancelled by every push and would cut the
            // scripted wait short.
            asio::steady_timer timer(m_io, action.delay);
            co_await timer.async_wait(use_tuple);
            co_return;
        }
        case Kind::Drop:
            // A FIN, then the client's last frames are read and dropped, so closing the
            // socket later never turns into a reset.
            live.dropping = true;
            // Acts on the TCP socket directly, so over TLS no close_notify goes ahead of the FIN.
            lowest(stream).shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        case Kind::Reset:
            // Linger with a zero timeout makes the close send a reset instead of a FIN.
            lowest(stream).set_option(asio::socket_base::linger(true, 0), ignored);
            close_socket(stream, live);
            co_return;
        default:
            break;
        }
        auto const opcode = action.kind == Kind::Text     ? WsOpcode::Text
                            : action.kind == Kind::Binary ? WsOpcode::Binary
                            : action.kind == Kind::Ping   ? WsOpcode::Ping
                            : action.kind == Kind::Pong   ? WsOpcode::Pong
                                                          : WsOpcode::Close;
        std::string payload = action.payload;
        if (opcode == WsOpcode::Close) {
            // Set before the write suspends, so a client Close read meanwhile is not answered with
            // a second one.
            live.sent_close = true;
            payload = action.close_code ? close_payload(*action.close_code, action.payload) : std::string{};
        }
        // Kept in a local because the write refers to these bytes until it is finished, across the
        // suspension.
        auto const frame = encode_frame(opcode, payload);
        co_await asio::async_write(stream, asio::buffer(frame), use_tuple);
        if (opcode == WsOpcode::Text) {
            SpeechFrame sent{.kind = SpeechFrame::Kind::Text,
                             .payload = std::move(payload),
                             .close_code = std::nullopt,
                             .received_at = std::chrono::steady_clock::now()};
            // Logged after the write returns, so its time is when sending ended; only texts are
            // kept.
            change([&] { m_logs[live.index].sent_texts.push_back(std::move(sent)); });
        }
    }

    // Destroyed in reverse: the thread is joined in ~Impl, then the acceptor goes, then the
    // io_context (taking the suspended connections with it), then the state they used.
    std::optional<asio::ssl::context> m_tls;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::size_t, std::shared_ptr<LiveConnection>> m_live;  // server thread only
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::uint16_t m_port = 0;
    int m_listener_fd = -1;
    std::atomic<int> m_unanswered = 0;  // accepted connections whose upgrade is not answered
    mutable std::mutex m_work_mutex;
    std::map<std::size_t, Work> m_work;  // by connection index, while its socket is open
    std::thread m_thread;
};

FakeSpeechService::FakeSpeechService()
    : m_impl(std::make_unique<Impl>(nullptr, 0))
{
}

FakeSpeechService::FakeSpeechService(std::uint16_t port)
    : m_impl(std::make_unique<Impl>(nullptr, port))
{
}

FakeSpeechService::FakeSpeechService(TlsIdentity const& identity)
    : m_impl(std::make_unique<Impl>(&identity, 0))
{
}

FakeSpeechService::~FakeSpeechService() = default;

std::uint16_t FakeSpeechService::port() const { return m_impl->port(); }

std::string FakeSpeechService::url() const
{
    return (m_impl->is_tls() ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(port())
           + "/transcribe-websocket";
}

void FakeSpeechService::script_next(SpeechScript script)
{
    m_impl->change([&] { m_impl->m_scripts.push_back(std::move(script)); });
}

void FakeSpeechService::script_next_session(SpeechScript script)
{
    m_impl->change([&] { m_impl->m_session_scripts.push_back(std::move(script)); });
}

void FakeSpeechService::set_default_script(SpeechScript script)
{
    m_impl->change([&] { m_impl->m_default = std::move(script); });
}

void FakeSpeechService::act(std::size_t index, std::vector<SpeechAction> actions)
{
    m_impl->act(index, std::move(actions));
}

bool FakeSpeechService::answering() const { return m_impl->answering(); }

bool FakeSpeechService::working() const { return m_impl->working(); }

std::size_t FakeSpeechService::connection_count() const
{
    return m_impl->locked([&] { return m_impl->m_logs.size(); });
}

SpeechConnectionLog FakeSpeechService::connection(std::size_t index) const
{
    // An index that does not exist yet gives an empty log, so a test can ask before the client has
    // connected.
    return m_impl->locked(
        [&] { return index < m_impl->m_logs.size() ? m_impl->m_logs[index] : SpeechConnectionLog{}; });
}

std::vector<SpeechConnectionLog> FakeSpeechService::connections() const
{
    return m_impl->locked([&] { return m_impl->m_logs; });
}

bool FakeSpeechService::wait_until(Condition const& done, std::chrono::milliseconds timeout) const
{
    return m_impl->wait_until(timeout, done);
}

asio::awaitable<bool> FakeSpeechService::until(Condition done, std::chrono::milliseconds timeout) const
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    auto const executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    for (;;) {
        // Polls every 2 ms instead of blocking on the condition variable, which would stall the
        // caller's executor and the client running on it. The condition is tested before the
        // deadline, so even a zero timeout looks once. It runs under m_mutex and must not call
        // back into the service.
        if (m_impl->locked([&] { return done(m_impl->m_logs); }))
            co_return true;
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(use_tuple);
    }
}

}
