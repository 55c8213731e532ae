#include "updater/installer.h"

namespace parlavo::updater {

// Linux packages are installed by the system's package tools with the user's consent, so the
// program never replaces itself, and nothing it downloaded is ever run.
Result<void> install_update(std::string_view)
{
    return make_error(core::OtherError{
        "Installing updates from the application is not available on Linux: install the new version's package",
        {}});
}

}
