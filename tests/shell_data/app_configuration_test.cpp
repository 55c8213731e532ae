/*
 * Turns configuration text into typed values and checks both the values and the refusals. The
 * tests start from valid_configuration(), edit the JSON tree where needed, write it back to text
 * and pass that to parse_app_configuration(), so the parser runs from raw text each time. Failures
 * are judged by their error kind and by a fragment of the message. The semantic version check is
 * also tested directly, apart from any document.
 */
#include "shell/app_configuration.h"

#include <functional>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/result_assertions.h"

namespace parlavo::shell {
namespace {

using nlohmann::json;

// A configuration in the shape of the shipped one, with concrete hosts.
json valid_configuration()
{
    // Parsed anew on every call, so a test may change its copy without affecting another. The
    // error cases rely on this document being accepted as it stands: otherwise a case could fail
    // for a reason other than its own change.
    return json::parse(R"({
      "productName": "Parlavo",
      "version": "0.1.47",
      "identifier": "br.com.parlavo.app",
      "devUrl": "http://localhost:1420/",
      "frontendDist": "../dist",
      "globalApi": true,
      "windows": [{
        "label": "main", "url": "index.html", "title": "Parlavo", "create": true, "visible": false,
        "center": true, "width": 1100, "height": 800, "minWidth": 900, "minHeight": 600,
        "resizable": true, "maximizable": true, "focus": true, "fullscreen": false,
        "skipTaskbar": false, "dragDropEnabled": true, "zoomHotkeysEnabled": false,
        "titleBarStyle": "Visible"
      }],
      "security": {"csp": ["default-src 'self'", "font-src 'self' https://fonts.example", "img-src 'self' data:"]},
      "bundleIcons": ["icons/32x32.png", "icons/icon.ico"],
      "plugins": {
        "updater": {"endpoints": ["https://releases.example/updates/latest.json"], "pubkey": "a2V5",
                    "windows": {"installMode": "passive"}},
        "deep-link": {"desktop": {"schemes": ["parlavo"]}}
      }
    })");
}

TEST(ParseAppConfiguration, ReadsEveryValue)
{
    ASSERT_OK_AND_ASSIGN(auto const config, parse_app_configuration(valid_configuration().dump()));

    EXPECT_EQ(config.product_name, "Parlavo");
    EXPECT_EQ(config.version, "0.1.47");
    EXPECT_EQ(config.identifier, "br.com.parlavo.app");
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_TRUE(config.global_api);
    // The policy is a list with one directive per element in the file and a single string
    // afterwards. The three elements are joined with "; ", and nothing follows the last one.
    EXPECT_EQ(config.content_security_policy,
              "default-src 'self'; font-src 'self' https://fonts.example; img-src 'self' data:");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/icon.ico"}));
    EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{"https://releases.example/updates/latest.json"});
    EXPECT_EQ(config.updater.pubkey, "a2V5");
    EXPECT_EQ(config.updater.windows_install_mode, "passive");
    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"parlavo"});

    ASSERT_EQ(config.windows.size(), 1u);
    WindowSpec const& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Parlavo");
    EXPECT_FALSE(main.visible);
    EXPECT_TRUE(main.center);
    EXPECT_EQ(main.width, 1100);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.maximizable);
    EXPECT_FALSE(main.zoom_hotkeys_enabled);

    // The package details come from the parsed configuration alone. name keeps the capital of
    // productName while package_name is expected in lower case, and the two texts the
    // configuration has no key for stay empty.
    PackageInfo const package = package_info(config);
    EXPECT_EQ(package.name, "Parlavo");
    EXPECT_EQ(package.version, "0.1.47");
    EXPECT_EQ(package.package_name, "parlavo");
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "");
}

TEST(ParseAppConfiguration, KeysAWindowLeavesOutTakeTheirDefaults)
{
    auto document = valid_configuration();
    // Replaces the whole array, so the only window has nothing but its label and url, the two keys
    // given here. The width is compared with a fresh WindowSpec rather than a number, so the test
    // follows a changed default. A missing minWidth stays unset instead of becoming 0, which keeps
    // "no minimum" apart from a real value.
    document["windows"] = json::parse(R"([{"label": "main", "url": "index.html"}])");
    ASSERT_OK_AND_ASSIGN(auto const config, parse_app_configuration(document.dump()));
    EXPECT_EQ(config.windows[0].width, WindowSpec{}.width);
    EXPECT_EQ(config.windows[0].min_width, std::nullopt);
    EXPECT_TRUE(config.windows[0].visible);
}

// One way to spoil a valid document. change edits the tree in place, and the table below holds
// captureless lambdas, so the cases carry no state from one to the next.
struct BrokenCase {
    std::string_view name;
    std::function<void(json&)> change;
    // A part of the error text: it must say what to fix.
    std::string_view says;
};

// Each entry alters one thing, so the expected message can be tied to that change. Several sit
// just past a limit: a height of 0 where more than 0 is needed, or port 70000 where 65535 is the
// highest. Others show that unknown keys are refused at several levels, even when their value is
// an empty object. Errors inside a window begin with its label, as in "window main:", so a new
// window check should keep that prefix.
BrokenCase const broken_cases[] = {
    {"not JSON", [](json& d) { d = "{"; }, "configuration: not valid JSON"},
    {"version without patch", [](json& d) { d["version"] = "0.1"; }, "version \"0.1\" is not a semantic version"},
    {"version with leading zero", [](json& d) { d["version"] = "0.01.47"; }, "not a semantic version"},
    {"version with empty pre-release", [](json& d) { d["version"] = "0.1.47-"; }, "not a semantic version"},
    {"version as number", [](json& d) { d["version"] = 0.1; }, "\"version\" must be text"},
    {"dev URL without scheme", [](json& d) { d["devUrl"] = "localhost:1420/"; }, "devUrl \"localhost:1420/\""},
    {"dev URL without host", [](json& d) { d["devUrl"] = "http://:1420/"; }, "devUrl"},
    {"dev URL with port out of range", [](json& d) { d["devUrl"] = "http://localhost:70000/"; }, "devUrl"},
    {"misspelt key", [](json& d) { d["productname"] = "x"; }, "unknown key \"productname\""},
    {"missing identifier", [](json& d) { d.erase("identifier"); }, "\"identifier\" is missing"},
    {"policy directive holding two", [](json& d) { d["security"]["csp"][0] = "default-src 'self'; img-src *"; },
     "must be one directive"},
    {"window width as text", [](json& d) { d["windows"][0]["width"] = "1100"; },
     "window main: \"width\" must be a number"},
    {"window of zero height", [](json& d) { d["windows"][0]["height"] = 0; }, "\"height\" must be more than 0"},
    {"window key the shell does not have", [](json& d) { d["windows"][0]["maxWidth"] = 2000; },
     "window main: unknown key \"maxWidth\""},
    {"window asking for what the shell does not do", [](json& d) { d["windows"][0]["fullscreen"] = true; },
     "\"fullscreen\" is supported only as false"},
    {"window without url", [](json& d) { d["windows"][0].erase("url"); }, "window main: \"url\" is missing"},
    {"two windows of one label", [](json& d) { d["windows"].push_back(d["windows"][0]); },
     "two windows are labelled main"},
    {"updater endpoint not a URL",
     [](json& d) { d["plugins"]["updater"]["endpoints"][0] = "@PARLAVO_UPDATE_MANIFEST_URL@"; }, "updater endpoint"},
    {"settings of another facility", [](json& d) { d["plugins"]["store"] = json::object(); }, "unknown key \"store\""},
};

TEST(ParseAppConfiguration, FailsNamingTheValueThatDoesNotParse)
{
    for (auto const& c : broken_cases) {
        SCOPED_TRACE(c.name);
        auto document = valid_configuration();
        c.change(document);
        // The "not JSON" case replaces the whole tree with a JSON string holding a single brace.
        // Writing that out with dump() would add quotes and give valid JSON, so the bare text is
        // taken instead. The other cases remain objects and are written out normally.
        std::string const text = document.is_string() ? document.get<std::string>() : document.dump();
        auto const result = parse_app_configuration(text);
        ASSERT_ERROR(result);
        EXPECT_EQ(result.error().kind(), AppError::Kind::Config);
        // Only a fragment is looked for, so the rest of the wording may change freely. The full
        // message is printed when the fragment is absent.
        EXPECT_NE(result.error().message().find(c.says), std::string::npos) << result.error().message();
    }
}

TEST(IsSemanticVersion, AcceptsPreReleaseAndBuildParts)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case const cases[] = {
        {"0.1.47", true},
        {"10.20.30", true},
        {"1.0.0-rc.1+build.5", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0+20130313", true},
        {"1.0", false},
        {"1.0.0.0", false},
        {"1.0.0-01", false},
        {"v1.0.0", false},
        {"1.0.0-rc..1", false},
        {"", false},
        {"1.0.0+", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_semantic_version(c.text), c.valid);
    }
}

}
}
