#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "transcription/detail/warm_signals.h"
#include "transcription/detail/warm_slot.h"
#include "transcription/speech_links.h"

// The background task behind the warm connection manager: opens a connection to the
// speech service with the key its links carry on the upgrade request (no session yet: the
// configuration comes with the dictation), leaves its sending half in the slot, keeps it
// alive with Pings and replaces it when it dies or grows old; failed attempts are retried
// after growing pauses, except a refused login, which ends the task until the settings
// change. On a stop request it hands the receiving half back
// into the slot, so the slot holds the whole connection, and announces that it has ended.
//
// `WarmConnectionManager::warm` spawns it detached on the links' executor; only the stop
// signal steers it. Log target: parlavo_lib::transcription::warm_connection.
namespace parlavo::transcription {

boost::asio::awaitable<void> warm_connection_task(SpeechLinks links, detail::WarmStopReceiver stop,
                                                  std::shared_ptr<detail::WarmSlot> slot);

}
