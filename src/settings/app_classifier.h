#pragma once

#include <string_view>

#include "settings/enums.h"

namespace parlavo::settings {

// Decides what kind of application a dictation goes to, so the pipeline can pick the
// writing style the user chose for it. The identifier is what the pipeline captured for
// the target: an executable path on Windows, or a macOS bundle identifier. A fixed table,
// no state: any thread may call it, and an unknown application is AppCategory::Other.
AppCategory classify_app_category(std::string_view app_identifier);

}
