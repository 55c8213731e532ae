#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What analytics reports about the machine it runs on, read once at start-up: the
// platform and its version, the processor architecture, the user's interface language,
// the primary screen's size and the local time zone. The readers are plain functions;
// any thread.
namespace parlavo::analytics {

struct SystemInfo {
    std::string platform;    // "linux", "windows"
    std::string os_version;  // the kernel release on Linux; the "OS" variable on Windows
    std::string arch;        // "x86_64"
    std::string locale;      // a language tag such as "pt-BR"; "en" when the system names none
    // Pixels of the primary screen; 0 when unknown.
    std::uint32_t screen_width = 0;
    std::uint32_t screen_height = 0;
};

SystemInfo read_system_info();

// The platform the program runs on: "linux", "windows".
std::string platform_name();
// The user's preferred interface language as a tag such as "pt-BR"; none when the system
// names none.
std::optional<std::string> preferred_ui_language();

// PostHog's spelling of a platform: "windows" -> "Windows", "macos" -> "macOS",
// "linux" -> "Linux"; any other text unchanged.
std::string os_display_name(std::string_view platform);

// The language tag of a POSIX locale name: "pt_BR.UTF-8@euro" -> "pt-BR"; none for "",
// "C" and "POSIX", which name no language.
std::optional<std::string> language_tag_from_locale(std::string_view locale_name);

// The local offset from UTC (local minus UTC) at `when`, in seconds.
std::int64_t local_utc_offset_seconds(std::chrono::system_clock::time_point when);

// "+05:30", "-03:00", "-00:30": sign, hours to two digits, minutes to two digits; seconds
// of the offset are dropped.
std::string time_zone_text(std::int64_t offset_seconds);

}
