#pragma once

#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "net/websocket_client.h"
#include "runtime/clock.h"
#include "transcription/timings.h"

// What the speech tasks need of their surroundings: where they run, how they measure time,
// and where the speech service is. The pipeline builds one at start-up and copies it into
// every session and into the warm connection manager; tests pass a manual clock and the
// address of a loopback service.
namespace parlavo::transcription {

struct SpeechLinks {
    // The runtime's executor: every speech task runs on it, and the connections' halves are
    // used only from it.
    boost::asio::any_io_executor executor;
    // Outlives every task.
    runtime::Clock& clock;
    transcription::Timings timings;
    // The real-time endpoint, "wss://<host>/transcribe-websocket".
    std::string service_url;
    net::WsConnectOptions connect_options;
};

// The program's links: real clock, shipped durations, the built-in service address.
SpeechLinks default_speech_links(boost::asio::any_io_executor executor);

// The links' options for a connection opened with `api_key`: the service takes the key on
// the upgrade request ("Authorization: Bearer <key>") and refuses connections without it.
// A connection keeps the key it was opened with for its whole life; an empty key adds no
// header, and the service refuses the connection.
net::WsConnectOptions connect_options_with_key(SpeechLinks const& links, std::string const& api_key);

}
