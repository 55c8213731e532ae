/*
 * Pins the catalogue of writing styles that build_style_categories returns and the JSON that
 * write_json makes of it. One test compares the complete output with a stored text, so changing
 * any catalogue text means changing it there too. Others check the built values: the order of the
 * categories, the styles offered in each, the agreement of a style's texts between categories, and
 * the independence of one call's result from another's. The last test gives the writer a hand-made
 * category, because the real catalogue has no quotes, backslashes or control characters that need
 * escaping.
 */
#include "settings/style_catalogue.h"

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::settings {
namespace {

// The whole catalogue as the styles view receives it, laid out for reading; the test
// compares its compact form byte for byte, so key order, texts and nesting all count.
constexpr std::string_view catalogue_golden = R"golden([
    {
        "id": "personal_messages",
        "name": "Personal Messages",
        "description": "iMessage, WhatsApp, Telegram, Discord, Twitch, and more",
        "apps": [
            "Messages",
            "Messenger",
            "WhatsApp",
            "Telegram",
            "Discord",
            "Signal",
            "Skype",
            "Viber",
            "Line",
            "WeChat",
            "Twitch"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "Hey, I just got home. Do you want to grab dinner tonight? There's a new Thai place on Fifth, and I heard it's really good."
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "Hey I just got home Do you want to grab dinner tonight? There's a new Thai place on Fifth and I heard it's really good"
            },
            {
                "id": "very_casual",
                "name": "Very Casual",
                "description": "All lowercase, minimal punctuation. Fixes ASR errors and removes filler words.",
                "example": "hey i just got home do you want to grab dinner tonight? there's a new thai place on fifth and i heard it's really good"
            }
        ]
    },
    {
        "id": "work_messages",
        "name": "Work Messages",
        "description": "Slack, Teams, Zoom, Webex, and more",
        "apps": [
            "Slack",
            "Microsoft Teams",
            "Zoom",
            "Webex",
            "Mattermost",
            "Element"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "Hi, just following up on the project. The client loved the new designs, and we're ahead of schedule. Let me know if you need anything from my side."
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "Hi just following up on the project The client loved the new designs and we're ahead of schedule Let me know if you need anything from my side"
            },
            {
                "id": "excited",
                "name": "Excited",
                "description": "Proper caps, exclamation marks for emphasis. Fixes ASR errors and removes filler words.",
                "example": "Hi, just following up on the project! The client loved the new designs, and we're ahead of schedule! Let me know if you need anything from my side!"
            }
        ]
    },
    {
        "id": "email",
        "name": "Email",
        "description": "Apple Mail, Outlook, Spark, Airmail",
        "apps": [
            "Apple Mail",
            "Outlook",
            "Spark",
            "Airmail"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "Hi Alex, thank you for sending over the report. I've reviewed the numbers, and everything looks good. Let's schedule a call this week to discuss next steps. Best, Jordan"
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "Hi Alex, thank you for sending over the report I've reviewed the numbers and everything looks good Let's schedule a call this week to discuss next steps Best, Jordan"
            },
            {
                "id": "excited",
                "name": "Excited",
                "description": "Proper caps, exclamation marks for emphasis. Fixes ASR errors and removes filler words.",
                "example": "Hi Alex, thank you for sending over the report! I've reviewed the numbers, and everything looks good! Let's schedule a call this week to discuss next steps! Best, Jordan"
            }
        ]
    },
    {
        "id": "code_editor",
        "name": "Code Editor",
        "description": "VS Code, Cursor, Windsurf, Zed, JetBrains, Sublime Text, Terminal",
        "apps": [
            "VS Code",
            "Cursor",
            "Windsurf",
            "Antigravity",
            "Zed",
            "JetBrains",
            "Terminal"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "Create a function that takes a user ID and returns the profile data from the database."
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "Create a function that takes a user ID and returns the profile data from the database"
            }
        ]
    },
    {
        "id": "ai_chat",
        "name": "AI Chat",
        "description": "ChatGPT, Claude, Copilot, Perplexity, and other AI apps",
        "apps": [
            "ChatGPT",
            "Claude",
            "Copilot",
            "Perplexity",
            "Poe",
            "Ollama",
            "LM Studio",
            "DiffusionBee",
            "Draw Things"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "Write a Python function that takes a list of dictionaries and returns only the entries where the status field equals active."
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "Write a Python function that takes a list of dictionaries and returns only the entries where the status field equals active"
            }
        ]
    },
    {
        "id": "other",
        "name": "Other",
        "description": "Notes, browsers, and all other apps",
        "apps": [
            "Notes",
            "Pages",
            "Browsers"
        ],
        "styles": [
            {
                "id": "formal",
                "name": "Formal",
                "description": "Proper caps, full punctuation. Fixes ASR errors and removes filler words.",
                "example": "The new workout routine is going well so far. I managed to hit all my targets this week, and I'm feeling a lot stronger already. Tomorrow should be even better after a full night of rest."
            },
            {
                "id": "casual",
                "name": "Casual",
                "description": "Sentence caps, no periods. Fixes ASR errors and removes filler words.",
                "example": "The new workout routine is going well so far I managed to hit all my targets this week and I'm feeling a lot stronger already Tomorrow should be even better after a full night of rest"
            },
            {
                "id": "excited",
                "name": "Excited",
                "description": "Proper caps, exclamation marks for emphasis. Fixes ASR errors and removes filler words.",
                "example": "The new workout routine is going well so far! I managed to hit all my targets this week, and I'm feeling a lot stronger already! Tomorrow should be even better after a full night of rest!"
            }
        ]
    }
])golden";

// Uses the write_json overload for a whole list, which puts its text into a string given by the
// caller. The overload for one category is called directly by the escaping test.
std::string written(std::vector<StyleCategoryInfo> const& catalogue)
{
    std::string out;
    write_json(out, catalogue);
    return out;
}

// A failure here may come from the catalogue's contents or from the writer. The tests below look
// at the contents without the writer, and at the writer without the built catalogue, which helps
// to tell the two apart.
TEST(StyleCatalogue, WrittenAsTheStylesViewExpects)
{
    // ordered_json keeps the keys in the order the stored text has them. The plain json type would
    // sort them, putting "apps" before "id", and the comparison would then demand the wrong order.
    // Calling dump without an indent drops the line breaks and spaces used for layout.
    auto const golden = nlohmann::ordered_json::parse(catalogue_golden).dump();
    // The writer's output is compared as raw text and is not parsed first, so stray spaces or a
    // different escape also count as a difference.
    EXPECT_EQ(written(build_style_categories()), golden);
}

// Both levels are ordered: the position of a category and the position of a style within it are
// part of what is checked. A style added to a category has to be added to its row at the same
// place.
TEST(StyleCatalogue, CategoriesAndOfferedStylesInDisplayOrder)
{
    using enum StylePreset;
    // Holds only the ids. Names, descriptions, apps and examples are left to the full text
    // comparison.
    struct Row {
        AppCategory category;
        std::vector<StylePreset> styles;
    };
    // Formal and Casual are offered everywhere. VeryCasual belongs to personal messages alone,
    // Excited to work messages, email and other, and the code editor and AI chat rows stop at two
    // styles.
    std::vector<Row> const expected = {
        {AppCategory::PersonalMessages, {Formal, Casual, VeryCasual}},
        {AppCategory::WorkMessages, {Formal, Casual, Excited}},
        {AppCategory::Email, {Formal, Casual, Excited}},
        {AppCategory::CodeEditor, {Formal, Casual}},
        {AppCategory::AiChat, {Formal, Casual}},
        {AppCategory::Other, {Formal, Casual, Excited}},
    };
    auto const catalogue = build_style_categories();
    // This has to be an ASSERT: the loop indexes the catalogue with positions from the expected
    // list, and a shorter catalogue would be read past its end.
    ASSERT_EQ(catalogue.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(wire_name(expected[index].category));
        EXPECT_EQ(catalogue[index].id, expected[index].category);
        // The ids are gathered first and compared as one list, so a missing, extra or swapped
        // style fails in a single check that prints both lists.
        std::vector<StylePreset> offered;
        for (auto const& option : catalogue[index].styles)
            offered.push_back(option.id);
        EXPECT_EQ(offered, expected[index].styles);
    }
}

// Covers the style texts that are repeated in several categories. The catalogue has 16 options in
// total; the first sight of each of the four styles is recorded, and the other 12 options are
// compared with those.
TEST(StyleCatalogue, StyleReadsTheSameInEveryCategory)
{
    auto const catalogue = build_style_categories();
    // Points into the catalogue above, which stays unchanged until the test ends. Looping over a
    // temporary catalogue instead would leave these pointers dangling.
    std::map<StylePreset, StyleOption const*> first_seen;
    for (auto const& category : catalogue) {
        for (auto const& option : category.styles) {
            SCOPED_TRACE(fmt::format("{} {}", wire_name(category.id), wire_name(option.id)));
            // The example is written for its category, such as a mail to Alex under email, so it
            // can only be checked for being present, not for being equal.
            EXPECT_FALSE(option.example.empty());
            // try_emplace leaves an existing entry alone and reports that nothing was inserted, so
            // the first option seen stays the reference. Formal is recorded under personal
            // messages and compared in the five later categories; VeryCasual occurs once and is
            // never compared.
            auto const [seen, inserted] = first_seen.try_emplace(option.id, &option);
            if (!inserted) {
                EXPECT_EQ(option.name, seen->second->name);
                EXPECT_EQ(option.description, seen->second->description);
            }
        }
    }
    // Four distinct ids mean that each style preset is offered in at least one category. Without
    // this check a preset missing from the whole catalogue would pass the loop unnoticed.
    EXPECT_EQ(first_seen.size(), 4u);
}

TEST(StyleCatalogue, EveryCallGivesEqualNewValues)
{
    // Left non-const because the test changes it below, while the second result stays as the
    // untouched reference.
    auto first = build_style_categories();
    auto const second = build_style_categories();
    EXPECT_EQ(first, second);
    // Emptying a list inside one result must not show in a later call, so callers may edit what
    // they receive. The comparison needs the reference taken before this change.
    first[0].styles.clear();
    EXPECT_EQ(build_style_categories(), second);
}

// Each text field carries something different: a quote and a line break in the name, a backslash
// in the description, a tab in the style's name and a control character in the example.
TEST(StyleCatalogue, WriterEscapesTexts)
{
    // The empty apps list and the empty style description are there on purpose: they must come out
    // as [] and "", not be left out.
    StyleCategoryInfo const category{
        .id = AppCategory::Other,
        .name = "Quote \" and\nline",
        .description = "back\\slash",
        .apps = {},
        .styles = {{.id = StylePreset::VeryCasual, .name = "tab\t", .description = "", .example = "\x01"}},
    };
    std::string out;
    write_json(out, category);
    EXPECT_EQ(out, R"({"id":"other","name":"Quote \" and\nline","description":"back\\slash","apps":[],)"
                   R"("styles":[{"id":"very_casual","name":"tab\t","description":"","example":"\u0001"}]})");
    // With exceptions turned off, parse returns a discarded value for bad JSON, so broken output
    // fails this check instead of throwing. It holds the writer to JSON's own rules, whatever the
    // expected text above says.
    EXPECT_FALSE(nlohmann::json::parse(out, nullptr, false).is_discarded());
}

}
}
