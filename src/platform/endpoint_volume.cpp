/*
 * Defines the destructors of the two endpoint volume interfaces out of line.
 */
#include "platform/endpoint_volume.h"

namespace parlavo::platform {

EndpointVolume::~EndpointVolume() = default;

EndpointVolumeHost::~EndpointVolumeHost() = default;

}
