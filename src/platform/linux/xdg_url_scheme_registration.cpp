/*
 * Writes two files for the user: a desktop entry for the stored executable, then a mimeapps.list
 * that names this entry as default. create() looks up the executable and both folders and fails at
 * the first one it cannot get. The constructor takes the paths as given, so the same steps can run
 * on other folders.
 */
#include "platform/linux/xdg_url_scheme_registration.h"

#include "platform/linux/desktop_entry.h"
#include "platform/linux/detail/text_file.h"
#include "platform/linux/mimeapps_list.h"
#include "platform/linux/xdg_dirs.h"

namespace parlavo::platform::linux {

Result<std::unique_ptr<XdgUrlSchemeRegistration>> XdgUrlSchemeRegistration::create()
{
    ASSIGN_OR_RETURN(auto executable, current_executable_path());
    ASSIGN_OR_RETURN(auto data_home, xdg_data_home());
    ASSIGN_OR_RETURN(auto config_home, xdg_config_home());
    return std::make_unique<XdgUrlSchemeRegistration>(std::move(executable), std::move(data_home),
                                                      std::move(config_home));
}

XdgUrlSchemeRegistration::XdgUrlSchemeRegistration(std::filesystem::path executable, std::filesystem::path data_home,
                                                   std::filesystem::path config_home)
    : m_executable(std::move(executable))
    , m_data_home(std::move(data_home))
    , m_config_home(std::move(config_home))
{
}

Result<void> XdgUrlSchemeRegistration::register_url_scheme()
{
    // The entry first: a default that names a missing entry would leave links with no handler.
    RETURN_IF_ERROR(detail::replace_text_file(m_data_home / "applications" / url_handler_desktop_id,
                                              url_handler_desktop_entry(m_executable)));
    auto const list_path = m_config_home / "mimeapps.list";
    // A list without a value counts as empty text and is built from nothing. A read error returns
    // here, before the replacement could overwrite the user's other defaults.
    ASSIGN_OR_RETURN(auto const list, detail::read_text_file(list_path));
    return detail::replace_text_file(
        list_path, with_default_application(list.value_or(""), url_scheme_mime_type, url_handler_desktop_id));
}

}
