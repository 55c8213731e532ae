/*
 * Builds the fixed list of application categories with the writing styles offered for them. The
 * helper option() supplies a style's name and description and takes the example from the caller,
 * while category() turns the literal texts into owned strings. build_style_categories() appends
 * the categories one by one, and the order of those calls, like the order of styles inside them,
 * is the order of the result. Nothing is cached or shared between calls, so a caller may change or
 * move what it gets.
 */
#include "settings/style_catalogue.h"

#include <initializer_list>
#include <string_view>

namespace parlavo::settings {
namespace {

// A style reads the same wherever it is offered; only the example changes with the category.
StyleOption option(StylePreset style, std::string_view example)
{
    // The lambda lets one switch yield both texts at once as constants. They are views of string
    // literals, which live as long as the program, so nothing dangles before the copies made
    // below.
    auto const [name, description] = [style]() -> std::pair<std::string_view, std::string_view> {
        // There is no default case, which lets a compiler that checks enum switches point out a
        // newly added preset that has no texts yet.
        switch (style) {
        case StylePreset::Formal:
            return {"Formal", "Proper caps, full punctuation. Fixes ASR errors and removes filler words."};
        case StylePreset::Casual:
            return {"Casual", "Sentence caps, no periods. Fixes ASR errors and removes filler words."};
        case StylePreset::VeryCasual:
            return {"Very Casual", "All lowercase, minimal punctuation. Fixes ASR errors and removes filler words."};
        case StylePreset::Excited:
            return {"Excited",
                    "Proper caps, exclamation marks for emphasis. Fixes ASR errors and removes filler words."};
        }
        // Reached just for a value outside the four presets. It gives every path a return value,
        // and such an option would have an empty name and description.
        return {"", ""};
    }();
    // The views become owned strings here, in the order of StyleOption's fields; name, description
    // and example are all text, so swapping two of them would still compile.
    return {style, std::string(name), std::string(description), std::string(example)};
}

StyleCategoryInfo category(AppCategory id, std::string_view name, std::string_view description,
                           std::initializer_list<std::string_view> apps, std::vector<StyleOption> styles)
{
    // The iterator pair builds the vector of strings element by element, which is needed because a
    // string_view does not convert to a string implicitly. `styles` is taken by value and moved,
    // so the option texts are not copied again at this point.
    return {id, std::string(name), std::string(description), {apps.begin(), apps.end()}, std::move(styles)};
}

}

std::vector<StyleCategoryInfo> build_style_categories()
{
    using enum StylePreset;
    std::vector<StyleCategoryInfo> catalogue;
    // Matches the six push_back calls below, so the vector allocates once. A seventh category
    // would still work, at the cost of a reallocation, but should raise this number.
    catalogue.reserve(6);
    // The one category that offers VeryCasual, whose example also lowercases proper names. Casual
    // drops the commas and periods but keeps the question mark and the apostrophes. Long examples
    // are split into adjacent literals that the compiler joins, so the space at the end of a piece
    // is part of the text. The default selection here is Casual, so that option has to stay in the
    // list.
    catalogue.push_back(category(
        AppCategory::PersonalMessages, "Personal Messages", "iMessage, WhatsApp, Telegram, Discord, Twitch, and more",
        {"Messages", "Messenger", "WhatsApp", "Telegram", "Discord", "Signal", "Skype", "Viber", "Line", "WeChat",
         "Twitch"},
        {
            option(Formal, "Hey, I just got home. Do you want to grab dinner tonight? There's a new Thai place on "
                           "Fifth, and I heard it's really good."),
            option(Casual, "Hey I just got home Do you want to grab dinner tonight? There's a new Thai place on "
                           "Fifth and I heard it's really good"),
            option(VeryCasual, "hey i just got home do you want to grab dinner tonight? there's a new thai place on "
                               "fifth and i heard it's really good"),
        }));
    // Excited takes the place of VeryCasual here. Its example keeps the commas of the formal one
    // and turns the three sentence-ending periods into exclamation marks. The app list is longer
    // than the description, which names four applications and leaves the rest to "and more".
    catalogue.push_back(category(
        AppCategory::WorkMessages, "Work Messages", "Slack, Teams, Zoom, Webex, and more",
        {"Slack", "Microsoft Teams", "Zoom", "Webex", "Mattermost", "Element"},
        {
            option(Formal, "Hi, just following up on the project. The client loved the new designs, and we're "
                           "ahead of schedule. Let me know if you need anything from my side."),
            option(Casual, "Hi just following up on the project The client loved the new designs and we're ahead "
                           "of schedule Let me know if you need anything from my side"),
            option(Excited, "Hi, just following up on the project! The client loved the new designs, and we're "
                            "ahead of schedule! Let me know if you need anything from my side!"),
        }));
    // The casual example keeps the commas after the greeting and the closing word, while those
    // inside the sentences go. The excited one likewise leaves the sign-off without an exclamation
    // mark.
    catalogue.push_back(category(
        AppCategory::Email, "Email", "Apple Mail, Outlook, Spark, Airmail",
        {"Apple Mail", "Outlook", "Spark", "Airmail"},
        {
            option(Formal, "Hi Alex, thank you for sending over the report. I've reviewed the numbers, and "
                           "everything looks good. Let's schedule a call this week to discuss next steps. Best, "
                           "Jordan"),
            option(Casual, "Hi Alex, thank you for sending over the report I've reviewed the numbers and everything "
                           "looks good Let's schedule a call this week to discuss next steps Best, Jordan"),
            option(Excited, "Hi Alex, thank you for sending over the report! I've reviewed the numbers, and "
                            "everything looks good! Let's schedule a call this week to discuss next steps! Best, "
                            "Jordan"),
        }));
    // The description and the app list name different applications; both are shown as written.
    catalogue.push_back(category(
        AppCategory::CodeEditor, "Code Editor", "VS Code, Cursor, Windsurf, Zed, JetBrains, Sublime Text, Terminal",
        {"VS Code", "Cursor", "Windsurf", "Antigravity", "Zed", "JetBrains", "Terminal"},
        {
            option(Formal, "Create a function that takes a user ID and returns the profile data from the database."),
            option(Casual, "Create a function that takes a user ID and returns the profile data from the database"),
        }));
    // Two styles only, as for code editors. The example is a single sentence, so Formal and Casual
    // differ in nothing but the final period.
    catalogue.push_back(category(
        AppCategory::AiChat, "AI Chat", "ChatGPT, Claude, Copilot, Perplexity, and other AI apps",
        {"ChatGPT", "Claude", "Copilot", "Perplexity", "Poe", "Ollama", "LM Studio", "DiffusionBee", "Draw Things"},
        {
            option(Formal, "Write a Python function that takes a list of dictionaries and returns only the entries "
                           "where the status field equals active."),
            option(Casual, "Write a Python function that takes a list of dictionaries and returns only the entries "
                           "where the status field equals active"),
        }));
    // Comes last, matching its place in default_style_selections(). Formal is the default for this
    // category and for the four before it, so removing that option from one of them would leave
    // its default without an entry in the view.
    catalogue.push_back(category(
        AppCategory::Other, "Other", "Notes, browsers, and all other apps", {"Notes", "Pages", "Browsers"},
        {
            option(Formal, "The new workout routine is going well so far. I managed to hit all my targets this "
                           "week, and I'm feeling a lot stronger already. Tomorrow should be even better after a "
                           "full night of rest."),
            option(Casual, "The new workout routine is going well so far I managed to hit all my targets this week "
                           "and I'm feeling a lot stronger already Tomorrow should be even better after a full night "
                           "of rest"),
            option(Excited, "The new workout routine is going well so far! I managed to hit all my targets this "
                            "week, and I'm feeling a lot stronger already! Tomorrow should be even better after a "
                            "full night of rest!"),
        }));
    // Returned by name, so the list is moved or built in place rather than copied.
    return catalogue;
}

}
