/*
 * Defines the abstract class's virtual destructor once, outside the header.
 */
#include "platform/media_players.h"

namespace parlavo::platform {

MediaPlayers::~MediaPlayers() = default;

}
