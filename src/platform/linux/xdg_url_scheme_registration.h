#pragma once

#include <filesystem>
#include <memory>

#include "platform/url_scheme_registration.h"

// Registers the program for "parlavo:" links the freedesktop way: a hidden desktop entry in
// the user's applications folder declares the scheme, and the user's mimeapps.list makes it
// the default handler. Both files are edited directly, without the desktop's helper tools, so
// that registering works the same on every desktop and needs no program that may be missing.
// Blocking file work: call it off the runtime thread.
namespace parlavo::platform::linux {

class XdgUrlSchemeRegistration final : public platform::UrlSchemeRegistration {
public:
    // For this executable in the session's XDG folders.
    static Result<std::unique_ptr<XdgUrlSchemeRegistration>> create();

    XdgUrlSchemeRegistration(std::filesystem::path executable, std::filesystem::path data_home,
                             std::filesystem::path config_home);

    Result<void> register_url_scheme() override;

private:
    std::filesystem::path m_executable;
    std::filesystem::path m_data_home;
    std::filesystem::path m_config_home;
};

}
