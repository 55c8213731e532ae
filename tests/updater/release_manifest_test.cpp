/*
 * Feeds manifests to the parser as JSON text and checks what it returns for one named platform.
 * The tests start from one valid manifest and edit a copy, so a refusal can be traced to a single
 * change. Only the entry of the requested platform has to be well formed, and a platform without
 * an entry gives an empty release, not an error.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/result_assertions.h"

namespace parlavo::updater {
namespace {

// Builds a new value on each call, so a test can edit it freely. The two platforms have different
// URLs and signatures, so picking the wrong entry would show.
nlohmann::json manifest()
{
    return {
        {"version", "0.1.48"},
        {"notes", "Faster dictation"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", "https://downloads.example/parlavo.msi"}, {"signature", "c2ln"}}},
          {"linux-x86_64", {{"url", "https://downloads.example/parlavo.deb"}, {"signature", "ZGVi"}}}}},
    };
}

TEST(ReleaseManifest, ReadsTheEntryOfThisPlatform)
{
    ASSERT_OK_AND_ASSIGN(auto const parsed, parse_release_manifest(manifest().dump(), "linux-x86_64"));
    EXPECT_EQ(parsed.version_text, "0.1.48");
    EXPECT_EQ(parsed.version, *SemanticVersion::parse("0.1.48"));
    EXPECT_EQ(parsed.notes, "Faster dictation");
    EXPECT_EQ(parsed.pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(parsed.release.has_value());
    EXPECT_EQ(parsed.release->url, "https://downloads.example/parlavo.deb");
    EXPECT_EQ(parsed.release->signature, "ZGVi");
}

// The manifest has no "linux-aarch64" entry, and its Windows entry is a string instead of an
// object. Parsing still succeeds, because the entries of other platforms are not checked. Missing
// notes and date come back as empty optionals.
TEST(ReleaseManifest, OtherPlatformsNeitherCountNorBreakIt)
{
    auto json = manifest();
    json.erase("notes");
    json.erase("pub_date");
    json["platforms"]["windows-x86_64"] = "not an entry";
    ASSERT_OK_AND_ASSIGN(auto const parsed, parse_release_manifest(json.dump(), "linux-aarch64"));
    EXPECT_FALSE(parsed.release.has_value());
    EXPECT_FALSE(parsed.notes.has_value());
    EXPECT_FALSE(parsed.pub_date.has_value());
}

TEST(ReleaseManifest, SaysWhatIsWrong)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view error;
    };
    // Applies one edit to a valid manifest and returns it as text, since the parser takes text and
    // not a JSON value.
    auto with = [](auto change) {
        auto json = manifest();
        change(json);
        return json.dump();
    };
    // An empty signature gets the same message as a missing one, so an entry that cannot be
    // verified is refused here already.
    Case const cases[] = {
        {"not JSON", "<html>", "it is not JSON"},
        {"not an object", "[1]", "it is not a JSON object"},
        {"no version", with([](auto& j) { j.erase("version"); }), "the manifest has no \"version\""},
        {"version not a text", with([](auto& j) { j["version"] = 48; }), "\"version\" is not a text"},
        {"version not semantic", with([](auto& j) { j["version"] = "latest"; }),
         "\"latest\" is not a semantic version"},
        {"notes not a text", with([](auto& j) { j["notes"] = {1}; }), "\"notes\" is not a text"},
        {"no platforms", with([](auto& j) { j.erase("platforms"); }), "it has no \"platforms\" object"},
        {"entry without url", with([](auto& j) { j["platforms"]["linux-x86_64"].erase("url"); }),
         "the \"linux-x86_64\" entry has no \"url\""},
        {"entry with empty signature", with([](auto& j) { j["platforms"]["linux-x86_64"]["signature"] = ""; }),
         "the \"linux-x86_64\" entry has no \"signature\""},
        {"entry not an object", with([](auto& j) { j["platforms"]["linux-x86_64"] = "x"; }),
         "the \"linux-x86_64\" entry is not an object"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_release_manifest(c.text, "linux-x86_64");
        ASSERT_ERROR(parsed);
        // Compared whole, so both the common opening and the reason are fixed.
        EXPECT_EQ(parsed.error().to_string(), fmt::format("The update manifest is invalid: {}", c.error));
    }
}

}
}
