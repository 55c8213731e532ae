#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "support/speech_script.h"

// A loopback fake of the real-time speech service: a WebSocket server on 127.0.0.1 with an
// ephemeral port and a thread of its own. Each connection follows a script taken in
// accept order (then the default script): accept the upgrade, refuse it with a status (or
// when it lacks the scripted key) or never answer it; answer or ignore Pings; and at the points the protocol gives
// (upgrade, configuration, first audio, finalize, end frame) send text, binary, control frames, token messages and
// error reports, close, or drop the connection. Tests can also act on a live connection at any moment. Every frame
// received is recorded per connection.
//
// Tests call every member from their own thread (or from a coroutine on it); the server
// runs on its own thread. The TLS variant serves the identity the test supplies (see
// self_signed_certificate.h).
namespace parlavo::testing {

struct TlsIdentity;

class FakeSpeechService {
public:
    FakeSpeechService();
    // On a fixed port, as a deployment names it; throws boost::system::system_error when
    // the port is taken.
    explicit FakeSpeechService(std::uint16_t port);
    explicit FakeSpeechService(TlsIdentity const& identity);
    ~FakeSpeechService();
    FakeSpeechService(FakeSpeechService const&) = delete;
    FakeSpeechService& operator=(FakeSpeechService const&) = delete;

    std::uint16_t port() const;
    // "ws://127.0.0.1:<port>/transcribe-websocket" ("wss://..." for the TLS variant).
    std::string url() const;

    // Scripts for the next connections, one each in accept order.
    void script_next(SpeechScript script);
    // The script of connections beyond the queued ones (at first: accept, answer pings).
    void set_default_script(SpeechScript script);
    // Scripts for the next speech sessions, one each in the order they start: a connection
    // takes the next one when its configuration message arrives, in place of the script it
    // was accepted with. A connection the program warmed before the test knew what the next
    // dictation should hear then still answers that dictation as the test wants.
    void script_next_session(SpeechScript script);
    // Runs actions on connection `index` (accept order) after those already queued on it.
    void act(std::size_t index, std::vector<SpeechAction> actions);

    std::size_t connection_count() const;
    // True while a connection waits to be accepted or for the answer to its upgrade: on a
    // busy machine that can take longer than any fixed moment.
    bool answering() const;
    // True while the service has something to do for the client: answering() or, on a live
    // connection, a frame that came in and is not yet read, or a frame to send that is not
    // behind a scripted wait. A test clock holds still meanwhile, so that the client's time
    // limits never overtake the service's reply on a busy machine.
    bool working() const;
    SpeechConnectionLog connection(std::size_t index) const;
    std::vector<SpeechConnectionLog> connections() const;

    using Condition = std::function<bool(std::vector<SpeechConnectionLog> const&)>;
    // Blocks the calling thread until `done` holds or the time runs out.
    bool wait_until(Condition const& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // The same from a coroutine: polls, so the caller's executor keeps running meanwhile.
    boost::asio::awaitable<bool> until(Condition done,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}
