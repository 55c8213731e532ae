/*
 * Checks the context that build_application_context() assembles from real inputs, where the
 * neighbouring data tests use small fixtures. Every test reads the same context through context(),
 * and none changes it, so they can run in any order. The page tests ask the asset table for a path
 * together with a policy, then compare the answer with the table's own entries and script hashes.
 * The last test compares the parsed configuration, the granted commands and the icon with fixed
 * values and with the deployment functions.
 */
#include "shell/built_in_context.h"

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "deployment/values.h"

namespace parlavo::shell {
namespace {

// The program's own context, from the real web build and app_config/.
ApplicationContext const& context()
{
    // Built on the first call and then shared, so the cost of assembling it is paid once for the
    // whole run.
    static ApplicationContext const built = build_application_context();
    return built;
}

TEST(BuiltInContext, ServesTheRootWithTheMainPageAndItsPolicy)
{
    auto const& assets = context().assets;
    auto const served = assets.serve("/", context().config.content_security_policy);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_NE(served->body.find("<title>Parlavo</title>"), std::string::npos);

    // The expected directive is rebuilt in the table's own hash order, because the final
    // comparison is of whole strings. It sits after the configured policy, joined by "; ".
    std::string expected_script_src = "script-src 'self'";
    std::size_t scripts = 0;
    for (auto const& entry : assets.entries()) {
        if (entry.path.ends_with(".js"))
            ++scripts;
    }
    EXPECT_GE(scripts, 4u);  // the bridge and the three pages' modules
    ASSERT_EQ(assets.global_script_hashes().size(), scripts);
    for (auto const& hash : assets.global_script_hashes())
        expected_script_src += " " + hash;
    EXPECT_EQ(*served->content_security_policy, context().config.content_security_policy + "; " + expected_script_src);
}

TEST(BuiltInContext, DeveloperLogPageCarriesTheHashOfItsInlineScript)
{
    auto const served = context().assets.serve("/devlog", context().config.content_security_policy);
    ASSERT_TRUE(served.has_value());
    std::smatch inline_script;
    // The pattern has no attributes, so it passes over the module tag. [\s\S] also matches line
    // breaks, which a dot would not, and the lazy *? stops at the first closing tag. The match
    // points into served->body, so served must outlive it.
    ASSERT_TRUE(std::regex_search(served->body, inline_script, std::regex("<script>([\\s\\S]*?)</script>")));
    auto const hash = script_hash_source(inline_script[1].str());
    EXPECT_NE(served->content_security_policy->find(" " + hash), std::string::npos);
    EXPECT_EQ(context().assets.page_script_hashes().at("/devlog.html"), std::vector<std::string>{hash});
}

TEST(BuiltInContext, PagesReferOnlyToFilesOfTheTable)
{
    std::set<std::string> paths;
    for (auto const& entry : context().assets.entries())
        paths.insert(entry.path);
    for (auto const page : {"/index.html", "/overlay.html", "/devlog.html"}) {
        SCOPED_TRACE(page);
        // Checked against the table first, since serve() answers an unknown path with the main
        // page and would hide a missing one.
        ASSERT_TRUE(paths.contains(page));
        auto const body = context().assets.serve(page, std::nullopt)->body;
        std::regex const reference("(?:src|href)=\"(/[^\"]*)\"");
        int references = 0;
        for (std::sregex_iterator it(body.begin(), body.end(), reference), end; it != end; ++it) {
            EXPECT_TRUE(paths.contains((*it)[1].str())) << (*it)[1].str();
            ++references;
        }
        EXPECT_GE(references, 2);  // its module and the preloaded bridge at least
    }
}

TEST(BuiltInContext, CarriesTheConfigurationCapabilityAndIcon)
{
    auto const& config = context().config;
    EXPECT_EQ(config.product_name, "Parlavo");
    EXPECT_EQ(context().package.version, "0.1.47");
    EXPECT_EQ(config.identifier, "br.com.parlavo.app");
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_FALSE(config.windows[0].visible);
    EXPECT_EQ(config.windows[0].min_width, 900);
    EXPECT_EQ(config.windows[0].min_height, 600);
    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"parlavo"});
    // The deployment values reach the configuration as they reach the rest of the program.
    EXPECT_EQ(config.updater.endpoints, std::vector<std::string>{std::string(deployment::update_manifest_url())});
    EXPECT_EQ(config.updater.pubkey, deployment::update_public_key());
    std::string const speech(deployment::speech_service_url());
    std::smatch speech_host;
    // Captures what stands between "://" and the next slash, question mark or hash sign, so a port
    // stays part of the host. The text needs a name because the match refers into it.
    ASSERT_TRUE(std::regex_search(speech, speech_host, std::regex("^[a-z]+://([^/?#]+)")));
    EXPECT_NE(config.content_security_policy.find("wss://" + speech_host[1].str() + " "), std::string::npos);
    EXPECT_NE(config.content_security_policy.find("img-src 'self' data:"), std::string::npos);
    EXPECT_EQ(config.content_security_policy.find('@'), std::string::npos) << "a placeholder was left";

    EXPECT_EQ(context().capabilities.allowed().size(), 103u);
    EXPECT_EQ(context().default_icon.rgba.size(), 4096u);
}

}
}
