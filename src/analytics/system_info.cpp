/*
 * Describes the machine through two sets of platform helpers, one for Windows and one for other
 * systems, chosen when compiling and sharing the same names. read_system_info calls them and fills
 * one record, with fallbacks where the system gives no answer. On Linux the language comes from
 * environment variables and passes through language_tag_from_locale. The time zone takes two
 * steps: a moment becomes an offset by comparing its local and UTC calendar readings, and the
 * offset then becomes text.
 */
#include "analytics/system_info.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace parlavo::analytics {
namespace {

constexpr std::string_view fallback_locale = "en";

#if defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view build_arch = "aarch64";
#else
constexpr std::string_view build_arch = "x86_64";
#endif

// Seconds from the epoch to `tm` read as a UTC date and time.
std::int64_t seconds_since_epoch(std::tm const& tm)
{
    namespace chrono = std::chrono;
    // tm counts years from 1900 and months from 0, while year_month_day takes calendar numbers:
    // tm_year 124 with tm_mon 0 is January 2024.
    chrono::year_month_day const date{chrono::year(tm.tm_year + 1900),
                                      chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                      chrono::day(static_cast<unsigned>(tm.tm_mday))};
    auto const days = chrono::sys_days(date).time_since_epoch();
    return chrono::duration_cast<chrono::seconds>(days).count() + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

#if defined(_WIN32)

std::string read_platform_name() { return "windows"; }

std::string os_version()
{
    char const* os = std::getenv("OS");
    return os != nullptr ? std::string(os) : std::string("Windows_NT");
}

std::optional<std::string> read_preferred_ui_language()
{
    ULONG count = 0;
    ULONG length = 0;
    // The first call has no buffer and asks for the length in characters; the second fills a
    // buffer of that size.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0)
        return std::nullopt;
    std::vector<wchar_t> names(length);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length) || names[0] == L'\0')
        return std::nullopt;
    std::string tag;
    // The buffer holds a list of null-terminated names in order of preference; stopping at the
    // first null keeps the preferred one.
    for (wchar_t const* c = names.data(); *c != L'\0'; ++c)
        tag += static_cast<char>(*c < 0x80 ? *c : L'?');  // language tags are ASCII
    return tag;
}

void read_screen_size(SystemInfo& info)
{
    info.screen_width = static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN));
    info.screen_height = static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN));
}

bool broken_down(std::time_t time, std::tm& local, std::tm& utc)
{
    // These return 0 on success and take the output first, the reverse of the POSIX pair.
    return localtime_s(&local, &time) == 0 && gmtime_s(&utc, &time) == 0;
}

#else

std::string read_platform_name() { return "linux"; }

std::string os_version()
{
    utsname names{};
    if (::uname(&names) != 0 || names.release[0] == '\0')
        return "Linux";
    return names.release;
}

std::string_view environment(char const* name)
{
    char const* value = std::getenv(name);
    // An unset variable reads the same as an empty one, so callers test for empty alone.
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// The language gettext would translate messages into: the first entry of LANGUAGE unless
// messages are untranslated ("C"), else the message locale.
std::optional<std::string> read_preferred_ui_language()
{
    std::string_view messages;
    // The first non-empty variable decides, even if it names no language: LC_ALL=C hides
    // LANG=pt_BR.UTF-8, and the result is none.
    for (char const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = environment(name);
        if (!messages.empty())
            break;
    }
    auto const message_language = language_tag_from_locale(messages);
    if (!message_language)
        return std::nullopt;
    auto list = environment("LANGUAGE");
    while (!list.empty()) {
        auto const end = list.find(':');
        // Entries that name no language are skipped: with LANG=de_DE.UTF-8, a LANGUAGE of
        // "C:pt_BR:en" gives "pt-BR". When no entry is usable, the message locale decides.
        if (auto tag = language_tag_from_locale(list.substr(0, end)))
            return tag;
        // After the last entry `end` is npos, and end + 1 would wrap to 0 and repeat the same list
        // forever; the empty view ends the loop.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return message_language;
}

// The primary screen's size needs the X11 monitor layer, which the program does not have
// yet; until then the size is reported as unknown.
void read_screen_size(SystemInfo&) { }

bool broken_down(std::time_t time, std::tm& local, std::tm& utc)
{
    // The _r forms write to the caller's buffers, so threads do not share a result.
    return localtime_r(&time, &local) != nullptr && gmtime_r(&time, &utc) != nullptr;
}

#endif

}

std::string platform_name() { return read_platform_name(); }

std::optional<std::string> preferred_ui_language() { return read_preferred_ui_language(); }

SystemInfo read_system_info()
{
    SystemInfo info;
    info.platform = platform_name();
    info.os_version = os_version();
    info.arch = std::string(build_arch);
    info.locale = preferred_ui_language().value_or(std::string(fallback_locale));
    read_screen_size(info);
    return info;
}

std::string os_display_name(std::string_view platform)
{
    if (platform == "windows")
        return "Windows";
    if (platform == "macos")
        return "macOS";
    if (platform == "linux")
        return "Linux";
    return std::string(platform);
}

std::optional<std::string> language_tag_from_locale(std::string_view locale_name)
{
    // Without "." or "@" the search gives npos, and the whole name stays.
    auto name = locale_name.substr(0, locale_name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    std::string tag(name);
    for (auto& c : tag)
        if (c == '_')
            c = '-';
    return tag;
}

std::int64_t local_utc_offset_seconds(std::chrono::system_clock::time_point when)
{
    std::time_t const time = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    std::tm utc{};
    // A time that cannot be broken down is reported as having no offset.
    if (!broken_down(time, local, utc))
        return 0;
    // Both readings are counted as if they were UTC, so the difference is right even across
    // midnight: local 01:00 on 1 January against 23:30 on 31 December gives 5400.
    return seconds_since_epoch(local) - seconds_since_epoch(utc);
}

std::string time_zone_text(std::int64_t offset_seconds)
{
    // The sign comes from the offset itself: a zone half an hour behind UTC has zero whole
    // hours yet is still "-00:30".
    auto const magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    // For 19800 this gives 5 whole hours and 1800 / 60 = 30 minutes, "+05:30".
    return fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

}
