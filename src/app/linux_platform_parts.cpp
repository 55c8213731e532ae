/*
 * Builds the Linux implementations of the platform interfaces and returns them as one record. The
 * three parts whose creation can report an error are made first, one after the other, and the
 * first failure ends the function; what was made before it is released as the locals go out of
 * scope. The other parts are constructed only once those three exist.
 */
#include "app/platform_parts.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/mpris_media_players.h"
#include "platform/linux/pulse_audio_host.h"
#include "platform/linux/pulse_audio_output.h"
#include "platform/linux/pulse_endpoint_volume.h"
#include "platform/linux/secret_token_store.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_desktop_geometry.h"
#include "platform/linux/x11_foreground_windows.h"
#include "platform/linux/x11_global_shortcuts.h"
#include "platform/linux/x11_keyboard.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "platform/linux/xdg_system_handler.h"

namespace parlavo::app {

namespace {

// How long a registration of the hotkey may wait for the X server's answer.
constexpr std::chrono::milliseconds shortcut_reply_limit{2000};

// Puts the failed step and its reason into one sentence for the user, such as "... (DISPLAY): the
// global shortcuts failed: " followed by the reason.
AppError desktop_error(std::string_view what, std::string const& why)
{
    return AppError(
        core::OtherError{fmt::format("Parlavo needs an X11 desktop session (DISPLAY): {} failed: {}", what, why), {}});
}

}

Result<PlatformParts> linux_platform_parts()
{
    using namespace platform::linux;

    // The clipboard opens its own connection to the X server first: without one nothing else
    // of the desktop can work, and the user is told so.
    auto clipboard = X11Clipboard::create();
    if (!clipboard.has_value())
        return tl::unexpected(desktop_error("the clipboard connection", clipboard.error()));
    auto shortcuts = X11GlobalShortcuts::start(shortcut_reply_limit);
    if (!shortcuts.has_value())
        return tl::unexpected(desktop_error("the global shortcuts", shortcuts.error()));
    auto launch_at_login = XdgLaunchAtLogin::create();
    // Passed on unchanged: the hint about DISPLAY belongs to the two X11 steps above.
    if (!launch_at_login.has_value())
        return tl::unexpected(launch_at_login.error());

    // The parts created above are moved out of their results into shared pointers to the interface
    // type, so from here on the record owns them and the locals hold nothing.
    return PlatformParts{
        .token_store = std::make_shared<SecretTokenStore>(),
        .microphone = std::make_shared<PulseAudioHost>(),
        .media_players = std::make_shared<MprisMediaPlayers>(),
        .chimes = std::make_shared<PulseAudioOutput>(),
        .volume = std::make_shared<PulseEndpointVolumeHost>(),
        .geometry = std::make_shared<X11DesktopGeometry>(),
        .foreground = std::make_shared<X11ForegroundWindows>(),
        .keyboard = std::make_shared<X11Keyboard>(),
        .clipboard = std::shared_ptr<platform::Clipboard>(std::move(*clipboard)),
        .accessibility = std::make_shared<AtspiAccessibility>(),
        .shortcuts = std::shared_ptr<platform::GlobalShortcuts>(std::move(*shortcuts)),
        .launch_at_login = std::shared_ptr<platform::LaunchAtLogin>(std::move(*launch_at_login)),
        .system_handler = std::make_shared<XdgSystemHandler>(),
    };
}

}
