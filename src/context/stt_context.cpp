/*
 * Builds the four members of the context object from the settings, the target application, the
 * field's text and the learned terms. The field's text is used twice: its identifier-like words
 * join the term list, and the text itself follows the custom instructions as free text. Dictionary
 * entries also serve twice, as terms and, when they have a heard form, as translation pairs. Each
 * list or text taken from the field or the instructions is capped before it goes in.
 */
#include "context/stt_context.h"

#include <algorithm>
#include <string_view>

#include "text/characters.h"
#include "text/utf8.h"
#include "text/words.h"

namespace parlavo::context {
namespace {

constexpr std::string_view product_name = "Parlavo";
constexpr std::size_t max_topic_words = 50;
constexpr std::size_t max_identifiers = 50;
constexpr std::size_t max_terms = 100;
constexpr std::size_t max_instruction_bytes = 500;
constexpr std::size_t max_text_bytes = 10000;
constexpr std::string_view part_separator = "\n\n";

std::string_view category_name(settings::AppCategory category)
{
    using settings::AppCategory;
    switch (category) {
    case AppCategory::PersonalMessages:
        return "PersonalMessages";
    case AppCategory::WorkMessages:
        return "WorkMessages";
    case AppCategory::Email:
        return "Email";
    case AppCategory::CodeEditor:
        return "CodeEditor";
    case AppCategory::AiChat:
        return "AiChat";
    case AppCategory::Other:
        return "Other";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "Other";
}

// A braced list whose items are all pairs starting with a string becomes a JSON object, not an
// array.
nlohmann::json fact(std::string_view key, std::string_view value) { return {{"key", key}, {"value", value}}; }

nlohmann::json general_facts(settings::AppSettings const& settings, std::optional<std::string> const& target_app,
                             settings::AppCategory target_category)
{
    auto facts = nlohmann::json::array();
    facts.push_back(fact("organization", product_name));
    if (target_app.has_value()) {
        facts.push_back(fact("domain", category_name(target_category)));
        facts.push_back(fact("application", *target_app));
    }
    if (!settings.custom_instructions.empty()) {
        auto words = text::split_white_space(settings.custom_instructions);
        // The minimum keeps resize from growing a shorter list with empty words. Splitting and
        // joining also turns line breaks and runs of spaces into single spaces.
        words.resize(std::min(words.size(), max_topic_words));
        facts.push_back(fact("topic", text::join(words, " ")));
    }
    facts.push_back(fact("intent", "dictation"));
    return facts;
}

bool is_word_character(char32_t c) { return c == U'_' || text::is_alphanumeric(c); }

// Cuts only the ends, so punctuation inside a piece stays: "(foo.bar)," becomes "foo.bar". A piece
// without any word character gives an empty view.
std::string_view strip_non_word_ends(std::string_view piece)
{
    auto const all = text::characters(piece);
    auto const is_word = [](text::Character const& c) { return is_word_character(c.code_point); };
    auto const first = std::find_if(all.begin(), all.end(), is_word);
    if (first == all.end())
        return {};
    // The backward search cannot fail, since the forward one found a word character. The offsets
    // are in bytes, as substr needs.
    auto const last = std::find_if(all.rbegin(), all.rend(), is_word);
    return piece.substr(first->begin, last->end - first->begin);
}

// Names, acronyms and code identifiers in the text: what a speech service is likely to
// spell wrong and the user likely to say again. A capitalised word counts unless it is a
// two-letter all-capital one (OK, TV); other words only when mixed-case or with "_".
bool is_identifier(std::string_view piece)
{
    auto const all = text::characters(piece);
    auto const any = [&](bool (*property)(char32_t)) {
        return std::any_of(all.begin(), all.end(), [&](text::Character const& c) { return property(c.code_point); });
    };
    bool const upper = any(text::is_upper_case);
    bool const lower = any(text::is_lower_case);
    bool const mixed = upper && lower;
    bool const underscore = piece.find('_') != std::string_view::npos;
    // The length is in bytes. "OK" is refused, while "Ok" passes as mixed-case and "NASA" by its
    // length; "iPhone" and "snake_case" pass below, and "hello" does not.
    if (!all.empty() && text::is_upper_case(all.front().code_point))
        return piece.size() != 2 || mixed || underscore;
    return mixed || underscore;
}

// Sorting comes first because std::unique drops only adjacent duplicates. The limit then keeps the
// first items in byte order, where ASCII capitals precede small letters, whatever order they were
// added in.
void sort_unique(std::vector<std::string>& items, std::size_t limit)
{
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    items.resize(std::min(items.size(), limit));
}

std::vector<std::string> identifiers(std::string_view field_text)
{
    std::vector<std::string> found;
    for (auto const piece : text::split_white_space(field_text)) {
        auto const stripped = strip_non_word_ends(piece);
        // Single-byte leftovers are skipped here, so a lone "A" or "I" never counts as a name.
        if (stripped.size() >= 2 && is_identifier(stripped))
            found.emplace_back(stripped);
    }
    sort_unique(found, max_identifiers);
    return found;
}

// Merges the user's vocabulary, dictionary words, learned terms and field identifiers. A word
// found in several sources appears once, and the field can supply at most 50 of the 100 places.
nlohmann::json terms(settings::AppSettings const& settings, std::optional<ContextWindow> const& field_context,
                     std::vector<std::string> const& learned_terms)
{
    std::vector<std::string> all = settings.custom_vocabulary;
    for (auto const& entry : settings.dictionary)
        all.push_back(entry.word);
    all.insert(all.end(), learned_terms.begin(), learned_terms.end());
    if (field_context.has_value()) {
        auto const found = identifiers(field_context->text);
        all.insert(all.end(), found.begin(), found.end());
    }
    sort_unique(all, max_terms);
    return all;
}

std::string free_text(settings::AppSettings const& settings, std::optional<ContextWindow> const& field_context)
{
    std::vector<std::string_view> parts;
    if (!settings.custom_instructions.empty())
        parts.push_back(text::utf8_prefix(settings.custom_instructions, max_instruction_bytes));
    if (field_context.has_value()) {
        std::size_t used = 0;
        for (auto const part : parts)
            used += part.size() + part_separator.size();
        // The separator is charged along with each part, so the joined text stays within
        // max_text_bytes: 500 bytes of instructions use 502 and leave 9498 for the field. The
        // comparison guards the unsigned subtraction against wrapping round.
        auto const budget = used < max_text_bytes ? max_text_bytes - used : 0;
        parts.push_back(text::utf8_prefix(field_context->text, budget));
    }
    return text::join(parts, part_separator);
}

// Each pair leads from the heard form to the word to write. Entries without a heard form are left
// out here and still count as terms.
nlohmann::json translation_terms(settings::AppSettings const& settings)
{
    auto pairs = nlohmann::json::array();
    for (auto const& entry : settings.dictionary) {
        if (entry.sounds_like.has_value())
            pairs.push_back({{"source", *entry.sounds_like}, {"target", entry.word}});
    }
    return pairs;
}

}

nlohmann::json build_stt_context(settings::AppSettings const& settings, std::optional<std::string> const& target_app,
                                 settings::AppCategory target_category,
                                 std::optional<ContextWindow> const& field_context,
                                 std::vector<std::string> const& learned_terms)
{
    return {
        {"general", general_facts(settings, target_app, target_category)},
        {"terms", terms(settings, field_context, learned_terms)},
        {"text", free_text(settings, field_context)},
        {"translation_terms", translation_terms(settings)},
    };
}

}
