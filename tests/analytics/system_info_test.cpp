/*
 * Checks how the machine is described to analytics: UTC offset, interface language, platform and
 * the random identifiers. The pure conversions run from tables of inputs, while the tests that
 * read the process environment change it through EnvironmentOverride, which restores it at the
 * end. Environment variables and the C library's time zone belong to the whole process, so these
 * tests must not run beside other threads that use them.
 */
#include "analytics/system_info.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "analytics/uuid.h"
#include "analytics_testing.h"

namespace parlavo::analytics {
namespace {

// Sets environment variables for one test and puts back what was there before.
class EnvironmentOverride {
public:
    // A value of nullopt removes the variable. Only the first call for a name saves the old value:
    // if TZ goes from unset to "UTC0" to "BRT3", the saved state is still "unset".
    void set(char const* name, std::optional<std::string> value)
    {
        if (!m_saved.contains(name)) {
            char const* old = std::getenv(name);
            // Copied at once, because changing the variable may invalidate the pointer getenv
            // returned.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        apply(name, value);
    }
    // The C library keeps its own reading of TZ, so it has to read the restored value again before
    // the next test.
    ~EnvironmentOverride()
    {
        for (auto const& [name, value] : m_saved)
            apply(name.c_str(), value);
        ::tzset();
    }

private:
    static void apply(char const* name, std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    // nullopt marks a variable that was not set, which differs from one set to an empty text.
    std::map<std::string, std::optional<std::string>> m_saved;
};

TEST(TimeZoneText, SignComesFromTheOffsetItself)
{
    struct Case {
        std::int64_t offset;
        std::string_view text;
    };
    // For -1800 the whole hours are 0, so a sign taken from the hours would be lost and the text
    // would read +00:30. Leftover seconds are dropped toward zero: -3661 is 1 h 1 min 1 s behind
    // and gives -01:01, and 59 gives +00:00.
    Case const cases[] = {
        {0, "+00:00"},      {-10800, "-03:00"}, {19800, "+05:30"}, {-12600, "-03:30"},
        {-1800, "-00:30"},  {1800, "+00:30"},   {20700, "+05:45"}, {50400, "+14:00"},
        {-34200, "-09:30"}, {-43200, "-12:00"}, {-3661, "-01:01"}, {59, "+00:00"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(time_zone_text(c.offset), c.text);
    }
}

TEST(TimeZoneText, LocalOffsetFollowsTheZoneOfTheProcess)
{
    // POSIX zone strings need no zone database; their sign is the opposite of the offset.
    struct Case {
        std::string_view tz;
        std::string_view text;
    };
    Case const cases[] = {
        {"UTC0", "+00:00"},    {"BRT3", "-03:00"},    {"IST-5:30", "+05:30"},
        {"NST3:30", "-03:30"}, {"XST0:30", "-00:30"}, {"NPT-5:45", "+05:45"},
    };
    using namespace std::chrono;
    // The zone strings below name no daylight saving time, so the offset is the same on any date.
    auto const when = sys_days(year(2025) / 1 / 1) + hours(12);
    EnvironmentOverride environment;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.tz);
        environment.set("TZ", std::string(c.tz));
        ::tzset();
        EXPECT_EQ(time_zone_text(local_utc_offset_seconds(when)), c.text);
    }
}

TEST(LanguageTag, FromPosixLocaleNames)
{
    struct Case {
        std::string_view locale;
        std::optional<std::string> tag;
    };
    // The encoding after the dot and the modifier after the @ are dropped, and the underscore
    // becomes a hyphen. C and POSIX name no language, so they give no tag.
    Case const cases[] = {
        {"pt_BR.UTF-8", "pt-BR"},
        {"en_US", "en-US"},
        {"de", "de"},
        {"sr_RS@latin", "sr-RS"},
        {"fr_CA.UTF-8@euro", "fr-CA"},
        {"C", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"POSIX", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(language_tag_from_locale(c.locale), c.tag);
    }
}

TEST(SystemInfo, LocaleIsTheFirstInterfaceLanguageOrEnglish)
{
    // The empty initializers let a case name only the variables it sets; the others stay nullopt.
    struct Case {
        std::string_view name;
        std::optional<std::string> language{}, lc_all{}, lc_messages{}, lang{};
        std::string_view locale{};
    };
    // LANGUAGE is a colon-separated list that wins over the locale variables, so "es_MX:en" gives
    // es-MX and "::it" gives it. It counts only if the locale itself is not C: with LANG=C, "es"
    // is ignored and the result is en.
    Case const cases[] = {
        {.name = "LANG alone", .lang = "pt_BR.UTF-8", .locale = "pt-BR"},
        {.name = "LC_MESSAGES before LANG", .lc_messages = "de_DE.UTF-8", .lang = "pt_BR.UTF-8", .locale = "de-DE"},
        {.name = "LC_ALL before all", .lc_all = "fr_FR", .lc_messages = "de_DE", .lang = "pt_BR", .locale = "fr-FR"},
        {.name = "LANGUAGE list first entry", .language = "es_MX:en", .lang = "pt_BR.UTF-8", .locale = "es-MX"},
        {.name = "empty LANGUAGE entries skipped", .language = "::it", .lang = "pt_BR", .locale = "it"},
        {.name = "LANGUAGE ignored for untranslated C", .language = "es", .lang = "C", .locale = "en"},
        {.name = "nothing set", .locale = "en"},
        {.name = "POSIX", .lc_all = "POSIX", .locale = "en"},
    };
    EnvironmentOverride environment;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // All four are set or removed for each case, so nothing carries over from the previous one
        // or from the machine running the test.
        environment.set("LANGUAGE", c.language);
        environment.set("LC_ALL", c.lc_all);
        environment.set("LC_MESSAGES", c.lc_messages);
        environment.set("LANG", c.lang);
        EXPECT_EQ(read_system_info().locale, c.locale);
    }
}

TEST(SystemInfo, DescribesThisLinuxMachine)
{
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    auto const info = read_system_info();
    EXPECT_EQ(info.platform, "linux");
    EXPECT_EQ(os_display_name(info.platform), "Linux");
    EXPECT_EQ(info.os_version, names.release);
    EXPECT_EQ(info.arch, "x86_64");
    // Unknown until the program has an X11 monitor layer.
    EXPECT_EQ(info.screen_width, 0u);
    EXPECT_EQ(info.screen_height, 0u);
}

TEST(SystemInfo, OsDisplayNames)
{
    EXPECT_EQ(os_display_name("windows"), "Windows");
    EXPECT_EQ(os_display_name("macos"), "macOS");
    EXPECT_EQ(os_display_name("linux"), "Linux");
    // A platform without a display name of its own is returned unchanged.
    EXPECT_EQ(os_display_name("freebsd"), "freebsd");
}

TEST(Uuid, VersionAndVariantBitsAreSetWhateverTheBytes)
{
    std::array<std::uint8_t, 16> ones{};
    ones.fill(0xff);
    // Six bits are fixed whatever the input: the high half of byte 6 becomes 4 and the top two
    // bits of byte 8 become 10. All ones therefore give 4f and bf, all zeros 40 and 80.
    EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(format_uuid_v4({}), "00000000-0000-4000-8000-000000000000");
    // Here byte 6 goes from cd to 4d and byte 8 from 01 to 81; the other bytes stay as given.
    EXPECT_EQ(format_uuid_v4(
                  {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}),
              "01234567-89ab-4def-8123-456789abcdef");
}

TEST(Uuid, NewIdentifiersAreRandomVersion4Texts)
{
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = new_uuid_v4();
        EXPECT_TRUE(testing::is_uuid_v4(id)) << id;
        seen.insert(std::move(id));
    }
    // The set drops duplicates, so a repeated identifier would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

}
}
