/*
 * Renders a Close as text, with its reason in quotes.
 */
#include "net/websocket_message.h"

namespace parlavo::net {

std::string close_text(WsClose const& close)
{
    if (!close.frame)
        return "None";
    return fmt::format("{} \"{}\"", close.frame->code, close.frame->reason);
}

}
