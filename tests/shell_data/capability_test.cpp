/*
 * Follows permissions from their manifests to the decision whether a window may run a command.
 * Manifests are parsed first, resolve_capability() expands a capability document against them, and
 * the resulting set answers admits() for a command, a window label and whether the page is the
 * program's own. The shipped files are held to exact totals, so a change to what they grant shows
 * up here. The general rules are tested with three tiny manifests and documents built from text,
 * and the label patterns on their own.
 */
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/capability_resolution.h"
#include "shell/capability_set.h"
#include "shell/permission_manifest.h"
#include "shell/window_pattern.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

namespace parlavo::shell {
namespace {

namespace fs = std::filesystem;

// Supplied as a macro, so the tests read the configuration folder itself and not a copy of its
// contents.
fs::path const app_config_dir = PARLAVO_APP_CONFIG_DIR;

std::vector<PermissionManifest> shipped_manifests()
{
    std::vector<PermissionManifest> manifests;
    // The order of directory entries is unspecified, so no test may depend on the order of the
    // manifests. One that does not parse is reported with its path and left out, which also makes
    // the count of 17 fail.
    for (auto const& entry : fs::directory_iterator(app_config_dir / "permissions")) {
        auto manifest = parse_permission_manifest(testing::read_text_file(entry.path()));
        EXPECT_OK(manifest) << entry.path();
        if (manifest.has_value())
            manifests.push_back(std::move(*manifest));
    }
    return manifests;
}

Result<CapabilitySet> shipped_capability()
{
    return resolve_capability(testing::read_text_file(app_config_dir / "capabilities" / "default.json"),
                              shipped_manifests());
}

TEST(ShippedCapability, Grants103CommandsToTheThreeWindows)
{
    ASSERT_OK_AND_ASSIGN(auto const capabilities, shipped_capability());
    EXPECT_EQ(shipped_manifests().size(), 17u);
    EXPECT_EQ(capabilities.allowed().size(), 103u);

    // Counting by facility shows where a difference lies when the total is no longer 103. A
    // facility with no granted command gets no entry, which is why the map can hold fewer names
    // than there are manifests.
    std::map<std::string, int> per_facility;
    for (auto const& [command, grant] : capabilities.allowed()) {
        auto const bar = command.find('|');
        ASSERT_TRUE(command.starts_with("plugin:") && bar != std::string::npos) << command;
        // "plugin:" is 7 characters long, so the facility runs from index 7 to the bar. For
        // "plugin:app|version" the bar is at 10, and substr(7, 3) gives "app".
        ++per_facility[command.substr(7, bar - 7)];
        EXPECT_EQ(grant.windows, (std::vector<std::string>{"devlog", "main", "recording-overlay"})) << command;
        EXPECT_TRUE(grant.local_pages_only) << command;
    }
    // The counts add up to 103, the total checked above. Whole maps are compared, so a facility
    // that is not listed here fails the test even with a single command.
    std::map<std::string, int> const expected{
        {"app", 7},
        {"event", 4},
        {"image", 5},
        {"menu", 22},
        {"path", 8},
        {"resources", 1},
        {"tray", 11},
        {"webview", 4},
        {"window", 26},
        {"clipboard-manager", 2},
        {"global-shortcut", 3},
        {"process", 2},
        {"store", 4},
        {"updater", 4},
    };
    EXPECT_EQ(per_facility, expected);
}

TEST(ShippedCapability, AdmitsOnlyGrantedCommandsFromOwnPagesOfItsWindows)
{
    ASSERT_OK_AND_ASSIGN(auto const capabilities, shipped_capability());
    struct Case {
        std::string_view name;
        std::string_view command;
        std::string_view window;
        bool own_page;
        bool admitted;
    };
    // Admission needs three things at once: the command is granted, the label matches and the page
    // is the program's own. The refused rows each drop one of them, so a check that ignored any of
    // the three would be noticed. "get_settings" has no "plugin:" form and is therefore not found
    // in the set, which says nothing about whether the program handles it elsewhere.
    Case const cases[] = {
        {"version from the main window", "plugin:app|version", "main", true, true},
        {"version from the overlay", "plugin:app|version", "recording-overlay", true, true},
        {"event listen from the developer log", "plugin:event|listen", "devlog", true, true},
        {"update download with install", "plugin:updater|download_and_install", "main", true, true},
        {"restart", "plugin:process|restart", "main", true, true},
        {"window show: only the native side shows windows", "plugin:window|show", "main", true, false},
        {"window resize", "plugin:window|set_size", "recording-overlay", true, false},
        {"launch at login enable", "plugin:autostart|enable", "main", true, false},
        {"deep link query", "plugin:deep-link|get_current", "main", true, false},
        {"store clear", "plugin:store|clear", "main", true, false},
        {"clipboard image", "plugin:clipboard-manager|read_image", "main", true, false},
        {"shortcut unregister all", "plugin:global-shortcut|unregister_all", "main", true, false},
        {"application hide", "plugin:app|hide", "main", true, false},
        {"another window label", "plugin:app|version", "settings", true, false},
        {"a label that only starts like a granted one", "plugin:app|version", "main2", true, false},
        {"a remote page in the main window", "plugin:app|version", "main", false, false},
        {"a program command is not a facility entry", "get_settings", "main", true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capabilities.admits(c.command, c.window, c.own_page), c.admitted);
    }
    EXPECT_EQ(not_allowed_text("plugin:window|show"), "Command plugin:window|show not allowed by ACL");
}

// A small facility for the resolution rules, with one command of its own and a default set
// that names another facility's.
PermissionManifest manifest(std::string_view json)
{
    // This function returns a value, so a fatal assertion cannot be used in it. A bad manifest is
    // recorded as a failure and an empty one takes its place, which lets the calls stand inside an
    // initializer list.
    auto parsed = parse_permission_manifest(json);
    EXPECT_OK(parsed);
    return parsed.value_or(PermissionManifest{});
}

std::vector<PermissionManifest> small_manifests()
{
    // "core" has no commands and only passes on the defaults of others, including its own. "store"
    // has an empty default set, so its commands are granted only when a permission names them.
    return {
        manifest(R"({"name": "core:window", "commands": ["title", "set_title"], "default": ["allow-title"]})"),
        manifest(R"({"name": "core", "commands": [], "default": ["core:window:default", "core:default"]})"),
        manifest(R"({"name": "store", "commands": ["get", "clear"], "default": []})"),
    };
}

std::string capability(std::string_view permissions, std::string_view windows = R"(["main"])",
                       std::string_view local = "true")
{
    // Doubled braces come out as single ones, and the three arguments go in as raw JSON. Callers
    // must therefore pass complete JSON values, such as "false" or a bracketed list.
    return fmt::format(R"({{"identifier": "t", "windows": {}, "local": {}, "permissions": {}}})", windows, local,
                       permissions);
}

TEST(ResolveCapability, ExpandsDefaultSetsAcrossFacilitiesOnce)
{
    // "core:default" names itself; the expansion must end and grant each command once.
    ASSERT_OK_AND_ASSIGN(auto const set,
                         resolve_capability(capability(R"(["core:default", "store:allow-get"])"), small_manifests()));
    // The list comes out in command order, not in the order of the permissions asked for: the
    // store command precedes the window one. The "core:" prefix is gone from the command, so
    // core:window's allow-title becomes "plugin:window|title". Its set_title is absent because the
    // default set does not name it.
    std::vector<std::string> commands;
    for (auto const& [command, grant] : set.allowed())
        commands.push_back(command);
    EXPECT_EQ(commands, (std::vector<std::string>{"plugin:store|get", "plugin:window|title"}));
}

TEST(ResolveCapability, DenyWinsOverAllow)
{
    ASSERT_OK_AND_ASSIGN(
        auto const set,
        resolve_capability(capability(R"(["store:allow-get", "store:allow-clear", "store:deny-clear"])"),
                           small_manifests()));
    // The command beside the denied one must still be admitted: a deny takes away its own command,
    // not the facility.
    EXPECT_TRUE(set.admits("plugin:store|get", "main", true));
    EXPECT_FALSE(set.admits("plugin:store|clear", "main", true));
}

TEST(ResolveCapability, WindowPatternsAreGlobs)
{
    ASSERT_OK_AND_ASSIGN(auto const set,
                         resolve_capability(capability(R"(["store:allow-get"])", R"(["note-*"])"), small_manifests()));
    EXPECT_TRUE(set.admits("plugin:store|get", "note-1", true));
    EXPECT_FALSE(set.admits("plugin:store|get", "main", true));
}

TEST(ResolveCapability, FailsOnWhatItCannotResolve)
{
    struct Case {
        std::string_view name;
        // Owned text, because capability() returns a temporary string that a view would outlive.
        std::string text;
        std::string_view says;
    };
    // Every row is valid JSON, so the failures come from its meaning. The last row is written by
    // hand because capability() has no place for an extra key.
    Case const cases[] = {
        {"unknown facility", capability(R"(["clock:allow-get"])"), "unknown facility"},
        {"unknown permission", capability(R"(["store:allow-reset"])"), "has no permission \"allow-reset\""},
        {"permission without facility", capability(R"(["allow-get"])"), "names no facility"},
        {"pattern that does not compile", capability(R"(["store:allow-get"])", R"(["[main"])"), "never closed"},
        {"remote pages", capability(R"(["store:allow-get"])", R"(["main"])", "false"), "\"local\" must be true"},
        {"misspelt key", R"({"windows": [], "local": true, "permissions": [], "remote": {}})",
         "unknown key \"remote\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = resolve_capability(c.text, small_manifests());
        ASSERT_ERROR(result);
        EXPECT_NE(result.error().message().find(c.says), std::string::npos) << result.error().message();
    }
}

TEST(ParsePermissionManifest, DerivesAllowAndDenyPerCommand)
{
    auto const parsed = manifest(R"({"name": "core:window", "commands": ["set_title"], "default": []})");
    // One command yields two permissions. Underscores become hyphens in the permission name, so
    // set_title gives "allow-set-title" and "deny-set-title", while the lists inside keep the
    // command's own spelling. The facility is the manifest name without "core:".
    ASSERT_EQ(parsed.permissions.size(), 2u);
    EXPECT_EQ(parsed.permissions.at("allow-set-title").allow, std::vector<std::string>{"set_title"});
    EXPECT_EQ(parsed.permissions.at("deny-set-title").deny, std::vector<std::string>{"set_title"});
    EXPECT_EQ(parsed.facility(), "window");

    // A command listed twice is refused, and so is a default that names a permission the
    // manifest's commands do not give.
    EXPECT_ERROR(parse_permission_manifest(R"({"name": "x", "commands": ["a", "a"], "default": []})"));
    EXPECT_ERROR(parse_permission_manifest(R"({"name": "x", "commands": ["a"], "default": ["allow-b"]})"));
}

TEST(WindowPattern, MatchesTheWholeLabel)
{
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    // A star may stand for nothing, a question mark needs exactly one character, so "?ain" does
    // not match "ain". "m*n" fails on "mains" because the n must come last. In "a*b*c" against
    // "aXbYbZc" a star has to run past one b to reach the final c. A closing bracket placed first
    // in a class is an ordinary member, as in "[]]". An unclosed class matches nothing, not even
    // its own text.
    Case const cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"*", "anything", true},
        {"*", "", true},
        {"recording-*", "recording-overlay", true},
        {"*-overlay", "recording-overlay", true},
        {"m*n", "main", true},
        {"m*n", "mains", false},
        {"?ain", "main", true},
        {"?ain", "ain", false},
        {"[lm]ain", "main", true},
        {"[!m]ain", "main", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[]]", "]", true},
        {"a*b*c", "aXbYbZc", true},
        {"[main", "[main", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{} ~ {}", c.pattern, c.label));
        EXPECT_EQ(window_pattern_matches(c.pattern, c.label), c.matches);
    }
    // Matching can only answer no for a malformed pattern. This check reports it as an error
    // instead, which lets a bad pattern be told apart from one that does not fit.
    EXPECT_ERROR(check_window_pattern("[main"));
    EXPECT_OK(check_window_pattern("recording-[a-z]*"));
}

}
}
