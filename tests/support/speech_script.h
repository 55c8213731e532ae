#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the loopback speech service (fake_speech_service.h) is told to do on a connection,
// and what it recorded there. Plain values; any thread.
namespace parlavo::testing {

// A text message whose JSON object has "type": "finalize".
bool is_finalize_text(std::string const& text);

// One frame the client sent (fragments already joined).
struct SpeechFrame {
    enum class Kind { Text, Binary, Ping, Pong, Close };
    Kind kind;
    std::string payload;  // of a Close: the reason, after the code
    std::optional<std::uint16_t> close_code;
    // When its last fragment arrived: a benchmark times the client's stop sequence by it.
    std::chrono::steady_clock::time_point received_at = {};
};

struct SpeechConnectionLog {
    std::optional<std::string> server_name;  // what the client named in the TLS handshake (SNI)
    std::string target;                      // of the upgrade request, "/transcribe-websocket"
    std::vector<std::pair<std::string, std::string>> headers;
    bool upgraded = false;
    std::vector<SpeechFrame> frames;  // in arrival order, control frames included
    // The text messages the service sent, in order, each with the moment its write ended in
    // `received_at`: a test times the client's answer to one of them by it.
    std::vector<SpeechFrame> sent_texts;
    bool closed = false;       // the TCP connection is over (either side)
    bool client_left = false;  // the client closed its end first

    // The payloads of one kind of frame, in order.
    std::vector<std::string> payloads(SpeechFrame::Kind kind) const;
    std::vector<std::string> texts() const { return payloads(SpeechFrame::Kind::Text); }
    std::vector<std::string> audio() const { return payloads(SpeechFrame::Kind::Binary); }
    std::vector<std::string> pings() const { return payloads(SpeechFrame::Kind::Ping); }
    std::vector<std::string> pongs() const { return payloads(SpeechFrame::Kind::Pong); }
    std::optional<std::string> config() const;  // the first text message
    // The value of an upgrade request header (its name matched in any case).
    std::optional<std::string> header(std::string_view name) const;
    bool finalize_received() const;   // a text message with "type": "finalize"
    bool end_frame_received() const;  // an empty text message
    std::optional<SpeechFrame> close() const;
};

// A token of a scripted token message.
struct SpeechToken {
    std::string text;
    bool is_final = false;
    std::optional<std::string> speaker = {};
    std::optional<double> confidence = {};
};

struct SpeechAction {
    enum class Kind { Text, Binary, Ping, Pong, Close, Drop, Reset, Wait };
    Kind kind = Kind::Text;
    std::string payload = {};
    std::optional<std::uint16_t> close_code = {};
    std::chrono::milliseconds delay{0};

    static SpeechAction text(std::string text);
    static SpeechAction binary(std::string bytes);
    static SpeechAction ping(std::string payload);
    static SpeechAction pong(std::string payload);
    static SpeechAction close(std::uint16_t code, std::string reason);
    static SpeechAction close_without_code();
    // Ends the TCP connection without a Close frame (a FIN; the client's stream ends).
    static SpeechAction drop();
    // Aborts the TCP connection (a RST; the client's read fails).
    static SpeechAction reset();
    static SpeechAction wait(std::chrono::milliseconds delay);

    // Service messages: {"tokens":[...]}, {"finished":true}, {"error_code":..,"error_message":..}.
    static SpeechAction tokens(std::vector<SpeechToken> tokens);
    static SpeechAction finished();
    static SpeechAction error(int code, std::optional<std::string> message);
};

struct SpeechScript {
    enum class Upgrade { Accept, Refuse, NeverAnswer };
    Upgrade upgrade = Upgrade::Accept;
    unsigned refuse_status = 401;
    // When set, an upgrade request without "Authorization: Bearer <required_key>" is refused
    // with 401, as the service refuses a connection that does not bring its key.
    std::optional<std::string> required_key = std::nullopt;
    bool answer_pings = true;
    // Reads nothing after the upgrade, so the client's sends back up once the socket
    // buffers are full.
    bool stop_reading = false;
    std::vector<SpeechAction> on_open = {};       // right after the upgrade
    std::vector<SpeechAction> on_config = {};     // after the first text message
    std::vector<SpeechAction> on_audio = {};      // after the first binary message
    std::vector<SpeechAction> on_finalize = {};   // after the finalize message
    std::vector<SpeechAction> on_end_frame = {};  // after the empty text message

    // The service as it answers a dictation of `words`: heard while the audio flows, final
    // once the client asks for the last words, finished at the end of the stream.
    static SpeechScript answering(std::string const& words);
    static SpeechScript refuse(unsigned status);
    static SpeechScript never_answer();
};

}
