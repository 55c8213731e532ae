#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "net/websocket_halves.h"
#include "runtime/channel.h"

// Reads the idle warm connection while it waits for a dictation, so the service's Pongs
// and Pings are consumed and a connection the service closed or lost is noticed at once.
// The warm connection task starts it with the receiving half and gets that half back when
// it asks the reader to stop; a dead connection is reported on `dead` instead.
namespace parlavo::transcription {

struct DrainStop { };
struct ConnectionDead { };

boost::asio::awaitable<std::optional<net::WsReceiver>> drain_task(net::WsReceiver stream,
                                                                  runtime::Receiver<DrainStop> stop,
                                                                  runtime::Sender<ConnectionDead> dead);

}
