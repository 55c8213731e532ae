#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/enums.h"

namespace parlavo::settings {

// Decides what kind of application a dictation goes to, so the pipeline can pick the
// writing style the user chose for it. The identifier is what the pipeline captured for
// the target: an executable path (on Windows or Linux), or a macOS bundle identifier. A
// fixed table, no state: any thread may call it, and an unknown application is
// AppCategory::Other.
AppCategory classify_app_category(std::string_view app_identifier);

// The same, with the class of the target's window where the window system has one (X11's
// WM_CLASS). The class decides only when the identifier names no known application: an
// executable shared by many programs (an interpreter such as python3 or java, a shared
// electron) says nothing, while the class names the program.
AppCategory classify_app_category(std::string_view app_identifier, std::optional<std::string> const& window_class);

}
