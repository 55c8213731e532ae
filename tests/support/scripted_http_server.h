#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A loopback HTTP server for tests, on 127.0.0.1 with an ephemeral port and a thread of its
// own. Routes answer with scripted replies in order, then with their handler, else 404.
// Every request is recorded. Replies can be delayed, withheld (the connection stays open
// until the client gives up), replaced by closing the connection, or cut short (the
// connection closes partway through the body). The TLS variant serves
// a certificate the test supplies (see self_signed_certificate.h).
//
// Tests call every member from their own thread; handlers run on the server's thread and
// must not call back into the server.
namespace parlavo::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;  // "GET"
    std::string target;  // "/v1/settings?a=b", as sent
    std::string path;    // "/v1/settings"
    std::string query;   // "a=b", without "?"
    HeaderList headers;  // in arrival order
    std::string body;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
    // The form-decoded value of the first query parameter of that name.
    std::optional<std::string> query_param(std::string_view name) const;
    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::json json() const;
};

struct ScriptedReply {
    enum class Action { Answer, NeverAnswer, Close, CutShort };

    int status = 200;
    HeaderList headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    // Of `when`: the reply waits until this returns true, at most `ready_limit`.
    std::function<bool()> ready;
    std::chrono::milliseconds ready_limit{0};
    Action action = Action::Answer;
    // Of CutShort: the body bytes sent before the connection closes.
    std::size_t sent_bytes = 0;

    static ScriptedReply text(int status, std::string body = {});
    static ScriptedReply json(int status, nlohmann::json const& body);
    // Reads the request and never answers it.
    static ScriptedReply never();
    // Reads the request and closes the connection without a word.
    static ScriptedReply close();

    ScriptedReply with_header(std::string name, std::string value) &&;
    ScriptedReply after(std::chrono::milliseconds wait) &&;
    // Holds the reply back until `is_ready` (called on the server's thread) says so, or for
    // `limit` at the most; other connections are served meanwhile.
    ScriptedReply when(std::function<bool()> is_ready, std::chrono::milliseconds limit) &&;
    // Announces the whole body's length but closes the connection after `sent` bytes of it.
    ScriptedReply cut_short(std::size_t sent) &&;
};

using RouteHandler = std::function<ScriptedReply(RecordedRequest const&)>;

struct TlsIdentity;

class ScriptedHttpServer {
public:
    ScriptedHttpServer();
    // On a fixed port, as a deployment names it; throws boost::system::system_error when
    // the port is taken.
    explicit ScriptedHttpServer(std::uint16_t port);
    explicit ScriptedHttpServer(TlsIdentity const& identity);
    ~ScriptedHttpServer();
    ScriptedHttpServer(ScriptedHttpServer const&) = delete;
    ScriptedHttpServer& operator=(ScriptedHttpServer const&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" ("https://..." for the TLS variant), no trailing "/".
    std::string base_url() const;

    // `method` empty matches every method; `path` is matched without the query.
    void script(std::string method, std::string path, std::vector<ScriptedReply> replies);
    void handle(std::string method, std::string path, RouteHandler handler);
    void handle_prefix(std::string method, std::string path_prefix, RouteHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    std::size_t request_count() const;
    void clear_requests();
    // Waits until at least `count` requests arrived; false on time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Connections that ended (closed by either side).
    std::size_t closed_connections() const;
    bool wait_for_closed_connections(std::size_t count, std::chrono::milliseconds timeout) const;
    // TLS handshakes that failed (the client refused the certificate, for one).
    std::size_t failed_handshakes() const;

    // True while the server has something to do for a client: a connection to accept or to
    // read, a handshake, or a request whose answer is not written yet (apart from the time a
    // scripted delay holds it back). A test clock holds still meanwhile.
    bool working() const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}
