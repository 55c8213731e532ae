/*
 * Follows web files from a map of paths to the page, type and policy that answer a request. A
 * small web build is packed into one shared table, and serve() decodes the requested path, tries
 * its fallbacks, unpacks the entry and, for a page, extends the given policy with script hashes.
 * The later tests take the helpers behind those steps one at a time: policy editing, hashing,
 * finding inline scripts, percent decoding and compression. The hash tests matter most when pages
 * change, since a policy hash fits only the exact text of a script.
 */
#include "shell/embedded_assets.h"

#include <algorithm>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/detail/asset_path.h"
#include "shell/detail/brotli.h"
#include "shell/detail/content_policy.h"
#include "shell/detail/inline_scripts.h"

namespace parlavo::shell {
namespace {

// The line breaks and indentation belong to the script's text and so to its hash. The page and the
// expected hash both use this constant, which keeps them equal.
constexpr std::string_view devlog_inline_script = "\n      window.started = true;\n    ";

// A web build in miniature: three pages, their modules and the shared bridge, a style sheet,
// and a folder with its own index page.
std::map<std::string, std::string> const web_files{
    {"/index.html", R"(<!doctype html><script type="module" src="/assets/main-AAAAAAAA.js"></script><p>main</p>)"},
    {"/overlay.html", R"(<!doctype html><script type="module" src="/assets/overlay-BBBBBBBB.js"></script>)"},
    {"/devlog.html", fmt::format("<!doctype html><script>{}</script><script type=\"module\" "
                                 "src=\"/assets/devlog-CCCCCCCC.js\"></script>",
                                 devlog_inline_script)},
    {"/assets/main-AAAAAAAA.js", "import './event-DDDDDDDD.js';"},
    {"/assets/overlay-BBBBBBBB.js", "console.log('overlay');"},
    {"/assets/devlog-CCCCCCCC.js", "console.log('devlog');"},
    {"/assets/event-DDDDDDDD.js", "export const invoke = () => {};"},
    {"/assets/main-EEEEEEEE.css", "body { color: #050505; }"},
    {"/help/index.html", "<p>help</p>"},
    {"/caf\xC3\xA9.html", "<p>accented</p>"},
};

// Has no script-src, so a served page's policy should begin with this text unchanged and gain that
// directive at the end.
constexpr std::string_view policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

EmbeddedAssetTable const& table()
{
    // Packed once on first use and shared. The tests only read it.
    static EmbeddedAssetTable const built = EmbeddedAssetTable::from_files(web_files);
    return built;
}

TEST(EmbeddedAssetTable, LooksUpRequestsWithTheirFallbacks)
{
    struct Case {
        std::string_view name;
        std::string_view request;
        std::string_view served;
        std::string_view content_type;
    };
    // A path is decoded and tried as it stands, then with ".html", then as a folder's index page,
    // and the main page answers whatever is left. "/help" finds "/help/index.html" because there
    // is no "/help.html". A trailing slash does not matter, and a path that cannot be decoded
    // properly ends at the main page too, so no row here expects a miss.
    Case const cases[] = {
        {"root", "/", "/index.html", "text/html"},
        {"empty path", "", "/index.html", "text/html"},
        {"unknown view", "/settings", "/index.html", "text/html"},
        {"page without extension", "/overlay", "/overlay.html", "text/html"},
        {"page with trailing slash", "/overlay/", "/overlay.html", "text/html"},
        {"page by its name", "/devlog.html", "/devlog.html", "text/html"},
        {"percent-encoded dot", "/overlay%2Ehtml", "/overlay.html", "text/html"},
        {"percent-encoded UTF-8", "/caf%C3%A9", "/caf\xC3\xA9.html", "text/html"},
        {"folder with an index", "/help", "/help/index.html", "text/html"},
        {"script module", "/assets/main-AAAAAAAA.js", "/assets/main-AAAAAAAA.js", "text/javascript"},
        {"style sheet", "/assets/main-EEEEEEEE.css", "/assets/main-EEEEEEEE.css", "text/css"},
        {"a broken escape is kept and falls back", "/over%zzlay", "/index.html", "text/html"},
        {"malformed UTF-8 falls back", "/caf%C3", "/index.html", "text/html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const served = table().serve(c.request, std::nullopt);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->path, c.served);
        EXPECT_EQ(served->content_type, c.content_type);
        EXPECT_EQ(served->body, web_files.at(std::string(c.served)));
    }
}

TEST(EmbeddedAssetTable, FailsWithoutTheMainPageOrWithACorruptEntry)
{
    // The main page is the last fallback. Without it an unknown path has no answer, while a page
    // that exists is still served.
    auto const without_main = EmbeddedAssetTable::from_files({{"/overlay.html", "<p>overlay</p>"}});
    EXPECT_FALSE(without_main.serve("/settings", std::nullopt).has_value());
    EXPECT_TRUE(without_main.serve("/overlay", std::nullopt).has_value());

    auto stream = detail::brotli_compress("<p>main</p>");
    // One missing byte makes the stream incomplete. The request then fails as a whole instead of
    // returning part of a page.
    stream.resize(stream.size() - 1);
    EmbeddedAssetTable const cut({{.path = "/index.html", .brotli = stream}}, {}, {});
    EXPECT_FALSE(cut.serve("/", std::nullopt).has_value());
}

TEST(EmbeddedAssetTable, HashesEveryScriptFileInPathOrderAndInlineScriptsPerPage)
{
    // The order is by path and not by import: main imports event, yet event comes first. Keeping
    // it fixed lets whole policies be compared as text. The style sheet adds no hash.
    EXPECT_EQ(table().global_script_hashes(), (std::vector<std::string>{
                                                  script_hash_source(web_files.at("/assets/devlog-CCCCCCCC.js")),
                                                  script_hash_source(web_files.at("/assets/event-DDDDDDDD.js")),
                                                  script_hash_source(web_files.at("/assets/main-AAAAAAAA.js")),
                                                  script_hash_source(web_files.at("/assets/overlay-BBBBBBBB.js")),
                                              }));
    // Only the developer log has an inline script. Pages without one get no entry at all, rather
    // than an empty list.
    ASSERT_EQ(table().page_script_hashes().size(), 1u);
    EXPECT_EQ(table().page_script_hashes().at("/devlog.html"),
              std::vector<std::string>{script_hash_source(devlog_inline_script)});
}

std::vector<std::string> script_sources(std::string_view served_policy)
{
    std::vector<std::string> found;
    std::size_t directives = 0;
    std::size_t pos = 0;
    while ((pos = served_policy.find("script-src", pos)) != std::string_view::npos) {
        ++directives;
        // The last directive has no semicolon, so find() gives npos and the minimum turns that
        // into the end of the text.
        auto const end = std::min(served_policy.find(';', pos), served_policy.size());
        // "script-src " is 11 characters long, so for "script-src 'self' x" the list starts at 11
        // and reads "'self' x".
        auto list = served_policy.substr(pos + 11, end - pos - 11);
        found.clear();
        while (!list.empty()) {
            auto const space = std::min(list.find(' '), list.size());
            found.emplace_back(list.substr(0, space));
            // Drops a source and the space after it. The last source has no space, and the minimum
            // keeps the cut within the list.
            list.remove_prefix(std::min(space + 1, list.size()));
        }
        pos = end;
    }
    // The directive must occur once. Browsers ignore a repeated one, so hashes put in a second
    // script-src would have no effect.
    EXPECT_EQ(directives, 1u) << served_policy;
    return found;
}

TEST(EmbeddedAssetTable, PagePolicyFollowsTheEntryThatAnswered)
{
    std::vector<std::string> main_sources{"'self'"};
    // The main page expects 'self' and the four file hashes, five sources in all. The developer
    // log expects the same list with its own inline hash at the end, so a page's hash follows the
    // shared ones and does not appear in another page's policy.
    main_sources.insert(main_sources.end(), table().global_script_hashes().begin(),
                        table().global_script_hashes().end());
    std::vector<std::string> devlog_sources = main_sources;
    devlog_sources.push_back(script_hash_source(devlog_inline_script));

    struct Case {
        std::string_view request;
        std::vector<std::string> script_src;
    };
    // "/settings" is answered by the main page and so takes the main page's sources. The policy
    // depends on the entry found, not on the path asked for.
    Case const cases[] = {
        {"/index.html", main_sources}, {"/", main_sources},         {"/settings", main_sources},
        {"/overlay", main_sources},    {"/devlog", devlog_sources},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const served = table().serve(c.request, policy);
        ASSERT_TRUE(served.has_value() && served->content_security_policy.has_value());
        EXPECT_TRUE(served->content_security_policy->starts_with(policy)) << *served->content_security_policy;
        EXPECT_EQ(script_sources(*served->content_security_policy), c.script_src);
    }
    EXPECT_EQ(main_sources.size(), 5u);

    // A script is served without a policy even when one is passed in, and a page gets one only if
    // the caller supplies it.
    EXPECT_FALSE(table().serve("/assets/main-AAAAAAAA.js", policy)->content_security_policy.has_value());
    EXPECT_FALSE(table().serve("/", std::nullopt)->content_security_policy.has_value());
}

TEST(PolicyWithScriptHashes, CreatesOrExtendsScriptSrc)
{
    std::vector<std::string> const hashes{"'sha256-a'", "'sha256-b'"};
    struct Case {
        std::string_view name;
        std::string_view policy;
        std::vector<std::string> hashes;
        std::string_view result;
    };
    // The hashes go at the end of script-src, wherever that directive stands, and 'self' is added
    // in front only if it is not there already. A new script-src goes last. With no hashes none is
    // created, but the text is still tidied: runs of spaces shrink to one and the closing
    // semicolon goes.
    Case const cases[] = {
        {"created last", "default-src 'self'", hashes, "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'"},
        {"self put first", "script-src https://cdn.example; img-src data:", hashes,
         "script-src 'self' https://cdn.example 'sha256-a' 'sha256-b'; img-src data:"},
        {"self kept where it is", "script-src https://x.example 'self'", hashes,
         "script-src https://x.example 'self' 'sha256-a' 'sha256-b'"},
        {"no hashes leaves the directives",
         "default-src 'self';  img-src   data: ;",
         {},
         "default-src 'self'; img-src data:"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::policy_with_script_hashes(c.policy, c.hashes), c.result);
    }
}

TEST(ScriptHashSource, IsBase64OfSha256WithPadding)
{
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // A SHA-256 digest is 32 bytes, which is 44 characters in padded Base64. With the 8 of
    // "'sha256-" and the closing quote that makes 53.
    EXPECT_EQ(script_hash_source("abc").size(), 53u);
}

TEST(InlineScripts, TakesTheTextOfScriptsWithoutSrcExactly)
{
    struct Case {
        std::string_view name;
        std::string_view html;
        std::vector<std::string_view> scripts;
    };
    // Tag names must match in full, so "scripts" and "noscript" do not count, and only a real src
    // attribute makes a script external. An empty script still yields one empty text, while an
    // unclosed one yields nothing.
    Case const cases[] = {
        {"text kept with its white space", "<script>\n  a();\n</script>", {"\n  a();\n"}},
        {"external script left out", R"(<script type="module" src="/a.js"></script><script>b()</script>)", {"b()"}},
        {"data-src is not src", R"(<script data-src="x">c()</script>)", {"c()"}},
        {"src inside another value", R"(<script type="text/javascript" title="src=x">d()</script>)", {"d()"}},
        {"tags in any case", "<SCRIPT>e()</Script>", {"e()"}},
        {"empty inline script", "<script></script>", {""}},
        {"other elements", "<scripts>f()</scripts><noscript>g</noscript>", {}},
        {"never closed", "<script>h()", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::inline_scripts(c.html), c.scripts);
    }
}

TEST(PercentDecodeLossy, DecodesEscapesAndReplacesBrokenUtf8)
{
    struct Case {
        std::string_view input;
        std::string_view decoded;
    };
    // Broken escapes such as "%2" and "%zz" stay as written, but bytes that decode to invalid
    // UTF-8 are replaced. In "%E2%82x" the two bytes begin a three-byte character that never ends,
    // so together they become one replacement character and the x is kept.
    Case const cases[] = {
        {"%2E", "."}, {"a%20b", "a b"}, {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"}, {"%E2%82x", "\xEF\xBF\xBDx"},
        {"%2", "%2"}, {"%zz", "%zz"},   {"100%", "100%"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(detail::percent_decode_lossy(c.input), c.decoded);
    }
}

TEST(Brotli, RoundTripsLargeAndEmptyFiles)
{
    std::string large;
    for (int i = 0; i < 100000; ++i)
        large += static_cast<char>('a' + (i * 7919) % 26);
    for (std::string const& text : {std::string(), large}) {
        auto const stream = detail::brotli_compress(text);
        EXPECT_EQ(detail::brotli_decompress(stream), text);
    }
    auto stream = detail::brotli_compress("abc");
    // A byte after the end of a complete stream makes the whole input invalid, even though "abc"
    // could be read before it.
    stream.push_back(0);
    EXPECT_EQ(detail::brotli_decompress(stream), std::nullopt);
}

}
}
