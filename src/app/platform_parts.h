#pragma once

#include <memory>

#include "core/result.h"

namespace parlavo::platform {
class Accessibility;
class AudioHost;
class AudioOutput;
class Clipboard;
class DesktopGeometry;
class EndpointVolumeHost;
class ForegroundWindows;
class GlobalShortcuts;
class Keyboard;
class LaunchAtLogin;
class MediaPlayers;
class SystemHandler;
class TokenStore;
}

// The operating-system facilities the application is built on, as the interfaces the rest of
// the program uses: the real Linux ones for the program (linux_platform_parts), fakes in
// tests. The application owns them and drops them last.
namespace parlavo::app {

struct PlatformParts {
    std::shared_ptr<platform::TokenStore> token_store;
    std::shared_ptr<platform::AudioHost> microphone;
    std::shared_ptr<platform::MediaPlayers> media_players;
    std::shared_ptr<platform::AudioOutput> chimes;
    std::shared_ptr<platform::EndpointVolumeHost> volume;
    std::shared_ptr<platform::DesktopGeometry> geometry;
    std::shared_ptr<platform::ForegroundWindows> foreground;
    std::shared_ptr<platform::Keyboard> keyboard;
    std::shared_ptr<platform::Clipboard> clipboard;
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::GlobalShortcuts> shortcuts;
    std::shared_ptr<platform::LaunchAtLogin> launch_at_login;
    std::shared_ptr<platform::SystemHandler> system_handler;
};

// The Linux facilities of an X11 session with a PulseAudio (or PipeWire) sound server. Fails
// with a text for the user when the X server cannot be reached.
Result<PlatformParts> linux_platform_parts();

}
