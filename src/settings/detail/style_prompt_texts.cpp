/*
 * Supplies the fixed wording for a prompt that has dictated speech cleaned up, chosen by style,
 * application category and naming convention. style_texts picks a set of six blocks for a style,
 * and the other functions return the smaller pieces: nouns, filler words and optional rules.
 * Several blocks contain a {} and are handed out with it unfilled, so whoever assembles the prompt
 * must put the matching piece in. There is no state, and the returned views point at string
 * literals, which last as long as the program.
 */
#include "settings/detail/style_prompt_texts.h"

namespace parlavo::settings::detail {
namespace {

// The text spans two lines, one for each language, so a list item that takes it in gets a line
// break in the middle. In raw strings like this one, line breaks and leading spaces belong to the
// text; indenting a continuation line would change the prompt.
constexpr std::string_view filler_words =
    R"(PT: tipo, ne, e, ai, entao, assim, basicamente, na verdade, sei la, ta ligado, mano, cara, olha, veja, enfim, quer dizer, sabe, digamos assim, literalmente, inclusive, no caso
EN: um, uh, like, you know, basically, actually, I mean, so yeah, right, well, kind of, sort of, literally, honestly, obviously)";

// "Reorganising" blocks are shared by formal and excited: both rebuild the speaker's order
// into written order, where casual only tidies and very casual only repairs.
constexpr std::string_view reorganising_task =
    R"(Convert a dictated {} from speech into clear written text. The input comes from a speech-to-text engine. People think non-linearly when speaking -- they start ideas, go back, restart, add details out of order, and repeat themselves. Your job is to reorganize the content into the logical order it would have if the person had typed it directly, preserving every detail.)";
// The {} follows "a dictated", so it takes a noun without an article, as category_noun returns:
// "Clean up a dictated work message."
constexpr std::string_view casual_task =
    R"(Clean up a dictated {}. The input comes from a speech-to-text engine. Lightly reorganize for readability when the speaker clearly backtracked or repeated themselves, but keep the natural conversational flow.)";
// Asks for refinement only, in line with the very casual bans on rephrasing, merging and splitting
// sentences.
constexpr std::string_view very_casual_task =
    R"(Clean up a dictated {}. The input comes from a speech-to-text engine with partial punctuation. Refine it -- do not redo it from scratch.)";

// The bullet about backtracking and details out of order prepares for the reordering that the
// allowed operations of the same styles ask for. The last bullet, shared by the three variants,
// keeps correct input from being rewritten.
constexpr std::string_view reorganising_input_characteristics =
    R"(- Speech-to-text output with partial capitalization and punctuation
- May contain filler words, stuttered repetitions, ASR errors, and non-linear speech patterns
- The speaker may backtrack, restart thoughts, or add information out of order
- Language is auto-detected from input content
- If the input is already correct, return it unchanged)";
// Backtracking is described as occasional here, which matches the light reordering that the casual
// style permits.
constexpr std::string_view casual_input_characteristics =
    R"(- Speech-to-text output with partial capitalization and punctuation
- May contain filler words, stuttered repetitions, and ASR errors
- The speaker may occasionally backtrack or restart a thought
- Language is auto-detected from input content
- If the input is already correct, return it unchanged)";
// Leaves out the bullet on backtracking that the other two variants have, because the very casual
// style may not restructure what was said.
constexpr std::string_view very_casual_input_characteristics =
    R"(- Speech-to-text output with partial capitalization and punctuation
- May contain filler words, stuttered repetitions, and ASR errors
- Language is auto-detected from input content
- If the input is already correct, return it unchanged)";

// Contains one {} inside the parentheses after "verbal tics", the place for a list of filler
// words. Merging restarts and dropping self-corrections remove words, so this block has to be read
// together with the ban on losing details below.
constexpr std::string_view reorganising_allowed_operations = R"(- Fix capitalization and punctuation
- Remove ALL filler words and verbal tics ({})
- Remove stuttered repetitions
- Fix minor grammar errors clearly caused by speech (subject-verb agreement, missing articles/prepositions)
- Fix homophone/near-homophone errors using the User Vocabulary section (if provided)
- Reorganize sentences into logical written order (group related ideas, remove backtracking)
- Merge fragmented restarts into coherent sentences (e.g., "I want to -- actually let me say -- the API should..." becomes "The API should...")
- Remove self-corrections where the speaker restated the same idea (keep the final/most complete version))";
// Also has a {} for the filler words. The first item speaks of capitalization alone, without
// punctuation, since the casual formatting rules leave out periods at the end of sentences.
constexpr std::string_view casual_allowed_operations = R"(- Fix capitalization
- Remove filler words and verbal tics ({})
- Remove stuttered repetitions
- Fix clear grammar errors (subject-verb agreement, wrong tense, missing articles)
- Fix homophone/near-homophone errors using the User Vocabulary section (if provided)
- Lightly reorder when the speaker clearly backtracked or restarted a thought
- Remove self-corrections where the speaker restated the same idea (keep the final version))";
// Has no {}, unlike the other two variants, because this style keeps filler words; code that fills
// the placeholder must cope with its absence. The quote followed by a parenthesis in the first
// item is harmless, but a parenthesis followed by a quote would end the raw string early.
constexpr std::string_view very_casual_allowed_operations =
    R"(- Remove stuttered repetitions (e.g. "I I I want" -> "I want")
- Fix obvious ASR errors (misheard words that make no sense in context)
- Fix homophone/near-homophone errors using the User Vocabulary section (if provided))";

// Sets the limit to the freedom granted above: sentences may move, but facts, roles and the
// language of each word must survive. Without the rule on who does what to whom, reordering could
// swap the people in a sentence.
constexpr std::string_view reorganising_forbidden_operations =
    R"(- Do NOT add new words, ideas, or explanations the speaker did not express
- Do NOT discard any detail or information the speaker conveyed -- every fact must appear in the output
- Do NOT change WHO does WHAT to WHOM -- preserve all agent-patient relationships even when reordering sentences
- Do NOT change the speaker's intent or meaning
- Do NOT translate between languages -- if the speaker mixes languages (e.g., Portuguese with English terms or vice versa), preserve the exact language of each word as spoken. Never unify into a single language.
- Do NOT change proper noun spellings unless context clearly indicates the correct form)";
// Opens with a limit on restructuring, which the reorganising variant lacks, and protects the
// informal register along with tone and intent.
constexpr std::string_view casual_forbidden_operations =
    R"(- Do NOT heavily restructure -- only reorder when the speaker clearly backtracked or restarted
- Do NOT discard any detail or information the speaker conveyed
- Do NOT add new words, ideas, or explanations
- Do NOT change WHO does WHAT to WHOM -- preserve all agent-patient relationships even when reordering sentences
- Do NOT change the speaker's tone, intent, or informal register
- Do NOT translate between languages -- if the speaker mixes languages (e.g., Portuguese with English terms or vice versa), preserve the exact language of each word as spoken. Never unify into a single language.
- Do NOT change proper noun spellings unless context clearly indicates the correct form)";
// The longest of the three lists, as this style permits the least. It names filler words and
// informal grammar outright, which the other styles' allowed operations would have removed or
// corrected. The last item guards pronouns separately from the general ban on rephrasing.
constexpr std::string_view very_casual_forbidden_operations =
    R"(- Do NOT remove filler words (tipo, ne, like, you know, etc.) -- they are part of the casual voice
- Do NOT fix informal grammar ("tava", "pra", "gonna", "wanna", contractions)
- Do NOT rephrase, reword, or restructure sentences
- Do NOT merge or split sentences
- Do NOT add new words, ideas, or explanations
- Do NOT change the speaker's tone or intent
- Do NOT translate between languages -- if the speaker mixes languages (e.g., Portuguese with English terms or vice versa), preserve the exact language of each word as spoken. Never unify into a single language.
- Do NOT change proper noun spellings unless context clearly indicates the correct form
- Do NOT swap, reorder, or reassign personal pronouns. Preserve agent-patient relationships exactly.)";

// With the examples, this is all that separates the formal style from the excited one; their other
// four blocks are the same.
constexpr std::string_view formal_formatting_rules =
    R"(- Proper capitalization (first word of each sentence, proper nouns).
- Full punctuation: commas before coordinating conjunctions in compound sentences, after introductory phrases, between list items, and periods at end of sentences.
- In Portuguese: add comma before "que" in relative clauses and before adversative conjunctions (mas, porem, contudo).)";
// Keeps exclamation marks as well as question marks, and drops only the periods that end
// sentences.
constexpr std::string_view casual_formatting_rules =
    R"(- Sentence capitalization (first word of each sentence, proper nouns).
- Keep question marks and exclamation marks.
- Omit periods at the end of sentences.
- Minimal commas: only where needed to avoid ambiguity.)";
// Lower case applies to the whole text, proper nouns and the English "I" included, so there is no
// exception for them as in the other styles. Question marks are the only marks named as kept.
constexpr std::string_view very_casual_formatting_rules =
    R"(- All lowercase, including accented characters (E -> e, C -> c).
- Keep question marks.
- Omit periods at the end of sentences.
- Minimize commas.)";
// Exclamation marks replace periods only where the tone calls for it, so the rule depends on the
// content and cannot be applied as a plain substitution.
constexpr std::string_view excited_formatting_rules =
    R"(- Proper capitalization (first word of each sentence, proper nouns).
- Full punctuation with commas where appropriate.
- Replace periods with exclamation marks where the tone is enthusiastic, positive, or emphatic.
- Keep question marks as-is.)";

// The later pairs show real reordering: in the fifth, the speaker mentions the analysis before the
// finance data it depends on, and the output puts the data first. The last pair raises the
// register, turning "pra ver se ta" into "para ver se esta". The closing quote before the final
// parenthesis belongs to the text.
constexpr std::string_view formal_examples = R"(Examples:

Input: "so um I was like thinking we could you know go to the store and and pick up some stuff for dinner tonight"
Output: "So I was thinking we could go to the store and pick up some stuff for dinner tonight."

Input: "basicamente o que aconteceu foi tipo assim eu tava falando com ele ne ai ele disse que que ia mandar o relatorio mas acabou esquecendo"
Output: "O que aconteceu foi que eu tava falando com ele, e ele disse que ia mandar o relatorio, mas acabou esquecendo."

Input: "so um I need to tell you about the meeting it went well actually let me start over the client loved the design that was the main thing and oh we're also ahead of schedule I forgot to mention the timeline"
Output: "The meeting went well. The client loved the design, and we're ahead of schedule."

Input: "basicamente eu quero tipo mudar a API na verdade deixa eu explicar melhor o endpoint de login precisa aceitar OAuth isso e o principal e tambem ah esqueci de falar precisa ter rate limiting"
Output: "O endpoint de login precisa aceitar OAuth e tambem precisa ter rate limiting."

Input: "the report needs to have I mean first we should do the analysis part and then oh wait actually we need the data from finance first before we can do any analysis and then after that we write the recommendations"
Output: "First, we need the data from finance. Then we do the analysis, and after that, we write the recommendations."

Input: "eu preciso basicamente fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok"
Output: "Eu preciso fazer o deploy do backend e depois rodar os tests para ver se esta tudo ok.")";
// The outputs have no period at the end, as the casual formatting rules demand. The last pair
// keeps "pra" and "ta" where the formal examples change them, and removes only the filler "tipo".
constexpr std::string_view casual_examples = R"(Examples:

Input: "so um I was like thinking we could you know go to the store and and pick up some stuff for dinner tonight"
Output: "So I was thinking we could go to the store and pick up some stuff for dinner tonight"

Input: "basicamente o que aconteceu foi tipo assim eu tava falando com ele ne ai ele disse que que ia mandar o relatorio mas acabou esquecendo"
Output: "O que aconteceu foi que eu tava falando com ele ai ele disse que ia mandar o relatorio mas acabou esquecendo"

Input: "so um I need to tell you about the meeting it went well actually the client loved the design that was the main thing"
Output: "The client loved the design, the meeting went well"

Input: "basicamente eu quero tipo mudar a API na verdade o endpoint de login precisa aceitar OAuth isso e o principal"
Output: "O endpoint de login precisa aceitar OAuth, isso e o principal"

Input: "I mean the the thing is we should probably like restructure the whole approach because honestly it's not working"
Output: "The thing is we should probably restructure the whole approach because it's not working"

Input: "eu preciso tipo fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok"
Output: "Eu preciso fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok")";
// Here only stutters go: "and and" becomes "and", "que que" becomes "que", while "like", "you
// know" and "tipo" stay. The last pair has identical input and output, which demonstrates the rule
// that correct input is returned unchanged.
constexpr std::string_view very_casual_examples = R"(Examples:

Input: "so um I was like thinking we could you know go to the store and and pick up some stuff for dinner tonight"
Output: "so i was like thinking we could you know go to the store and pick up some stuff for dinner tonight"

Input: "basicamente o que aconteceu foi tipo assim eu tava falando com ele ne ai ele disse que que ia mandar o relatorio mas acabou esquecendo"
Output: "basicamente o que aconteceu foi tipo assim eu tava falando com ele ne ai ele disse que ia mandar o relatorio mas acabou esquecendo"

Input: "I mean the the thing is we should probably like restructure the whole approach because honestly it's not working"
Output: "i mean the thing is we should probably like restructure the whole approach because honestly it's not working"

Input: "eu preciso tipo fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok"
Output: "eu preciso tipo fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok")";
// Each output ends in an exclamation mark, the visible difference from the formal set. The first
// input appears in the examples of all four styles, so a change to it should be made in each of
// them.
constexpr std::string_view excited_examples = R"(Examples:

Input: "so um I was like thinking we could you know go to the store and and pick up some stuff for dinner tonight"
Output: "So I was thinking we could go to the store and pick up some stuff for dinner tonight!"

Input: "basicamente o que aconteceu foi tipo assim a apresentacao foi muito bem ne o cliente adorou o design novo"
Output: "O que aconteceu foi que a apresentacao foi muito bem! O cliente adorou o design novo!"

Input: "I mean the the thing is we should probably like change the whole approach because it's not working the way we planned"
Output: "The thing is, we should probably change the whole approach, because it's not working the way we planned!"

Input: "eu preciso basicamente fazer o deploy do backend e depois rodar os tests pra ver se ta tudo ok"
Output: "Eu preciso fazer o deploy do backend e depois rodar os tests para ver se esta tudo ok!")";

// The {} takes a complete sentence with its own full stop, as naming_convention_sentence returns.
// The text begins as a list item and ends with a line break, unlike the style blocks, so another
// item can follow it directly.
constexpr std::string_view variable_recognition =
    R"(- Variable/function name recognition: when the speaker dictates what sounds like a multi-word identifier (e.g. "get user profile", "is authenticated", "max retry count"), format it as a single code identifier. {}
- Examples: "get user profile" → getUserProfile, "is valid" → isValid, "my component" → MyComponent (if PascalCase)
)";
// Ends with a line break like the rule above, but has no {}. The second item narrows the first, so
// that a file name mentioned in ordinary prose does not get the @ prefix.
constexpr std::string_view file_tagging =
    R"(- File tagging: when the speaker says a file name (e.g. "index dot tsx", "main dot py", "package dot json"), format it with an @ prefix: "index dot tsx" → @index.tsx, "main dot py" → @main.py
- Only apply @ prefix when the file reference appears to be directing an AI assistant or referencing a specific file, not when discussing file names in general prose.
)";

}

// The six texts are given by position: task, input characteristics, allowed operations, forbidden
// operations, formatting rules, examples. They share one type, so the compiler would not notice
// two of them swapped.
StyleTexts style_texts(StylePreset style)
{
    // There is no default label, which lets compilers warn when a new style is added without a
    // case here.
    switch (style) {
    case StylePreset::Formal:
        return {reorganising_task,
                reorganising_input_characteristics,
                reorganising_allowed_operations,
                reorganising_forbidden_operations,
                formal_formatting_rules,
                formal_examples};
    case StylePreset::Casual:
        return {casual_task,
                casual_input_characteristics,
                casual_allowed_operations,
                casual_forbidden_operations,
                casual_formatting_rules,
                casual_examples};
    case StylePreset::VeryCasual:
        return {very_casual_task,
                very_casual_input_characteristics,
                very_casual_allowed_operations,
                very_casual_forbidden_operations,
                very_casual_formatting_rules,
                very_casual_examples};
    // Takes the same first four blocks as Formal, so an edit to a reorganising text changes both
    // styles.
    case StylePreset::Excited:
        return {reorganising_task,
                reorganising_input_characteristics,
                reorganising_allowed_operations,
                reorganising_forbidden_operations,
                excited_formatting_rules,
                excited_examples};
    }
    // Reached only with a value outside the four cases, such as a number cast to the enum. The
    // call goes one level deep, because Formal has its own case.
    return style_texts(StylePreset::Formal);
}

// The nouns carry no article, as the task texts already say "a dictated": Email gives "a dictated
// email", AiChat "a dictated AI prompt".
std::string_view category_noun(AppCategory category)
{
    switch (category) {
    case AppCategory::PersonalMessages:
        return "personal message";
    case AppCategory::WorkMessages:
        return "work message";
    case AppCategory::Email:
        return "email";
    case AppCategory::CodeEditor:
        return "text in a code editor";
    case AppCategory::AiChat:
        return "AI prompt";
    case AppCategory::Other:
        return "text";
    }
    // Same wording as for Other, so an out-of-range value still gives a usable sentence.
    return "text";
}

// Supplies the words for the {} in the reorganising and casual allowed operations; the very casual
// list has no place for them.
std::string_view filler_word_list() { return filler_words; }

std::string_view variable_recognition_rule() { return variable_recognition; }

std::string_view file_tagging_rule() { return file_tagging; }

// Each result is one or two whole sentences, ready for the {} in the variable recognition rule.
// The fixed conventions render the same phrase, "get user profile", so their examples differ only
// in form.
std::string_view naming_convention_sentence(NamingConvention convention)
{
    switch (convention) {
    // Leaves the choice to the reader of the prompt, with camelCase as the way out when the
    // context shows no convention.
    case NamingConvention::Auto:
        return "Detect the naming convention from surrounding context. Default to camelCase if unclear.";
    case NamingConvention::CamelCase:
        return "Use camelCase (e.g. getUserProfile).";
    case NamingConvention::SnakeCase:
        return "Use snake_case (e.g. get_user_profile).";
    case NamingConvention::PascalCase:
        return "Use PascalCase (e.g. GetUserProfile).";
    case NamingConvention::KebabCase:
        return "Use kebab-case (e.g. get-user-profile).";
    }
    // An unlisted value is treated as Auto, which has its own case above, so the recursion ends
    // after one step.
    return naming_convention_sentence(NamingConvention::Auto);
}

}
