/*
 * Defines the deployment accessors by returning what the loopback namespace holds, so an
 * executable linked with these definitions takes its service addresses and keys from there. The
 * update public key alone has no loopback counterpart and is empty.
 */
#include "deployment/loopback.h"
#include "deployment/values.h"

namespace parlavo::deployment {

std::string_view api_base_url() { return loopback::api_base_url; }
std::string_view auth_base_url() { return loopback::auth_base_url; }
std::string_view auth_anon_key() { return loopback::auth_anon_key; }
std::string_view analytics_host() { return loopback::analytics_host; }
std::string_view analytics_key() { return loopback::analytics_key; }
std::string_view speech_service_url() { return loopback::speech_service_url; }
std::string_view update_manifest_url() { return loopback::update_manifest_url; }
std::string_view update_public_key() { return {}; }

}
