#pragma once

#include <string>
#include <string_view>

// Edits the user's mimeapps.list, the desktop's record of default applications, as text: every
// line that is not ours stays as it was, comments and other sections included.
namespace parlavo::platform::linux {

// `contents` with `mime_type=desktop_id` in its [Default Applications] section, replacing
// the entry for that type (and any repeats of it) or adding one; the section is added at the
// end when missing. Applied to its own result it changes nothing.
std::string with_default_application(std::string_view contents, std::string_view mime_type,
                                     std::string_view desktop_id);

}
