#pragma once

#include <string_view>

// Values fixed when the program is built for a deployment (CMake cache variables, see
// cmake/deployment.cmake). Everything that names an outside service reads them here. The
// definitions come with each executable: the product's, or the loopback ones of the
// end-to-end program (src/deployment/CMakeLists.txt).
namespace parlavo::deployment {

std::string_view api_base_url();
std::string_view auth_base_url();
std::string_view auth_anon_key();
std::string_view analytics_host();
std::string_view analytics_key();
std::string_view speech_service_url();
std::string_view update_manifest_url();
std::string_view update_public_key();

}
