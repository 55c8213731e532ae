/*
 * Converts a shortcut between its text and a record of modifier flags and one key. parse_shortcut
 * splits the text at "+", turns each name before the last into a flag and the last into a key, and
 * stops with an error at the first name that does not fit. Shortcut::text goes the other way,
 * writing the set flags in a fixed order and then the key. Both directions use key_names, so a
 * named key is written in a spelling that parses.
 */
#include "platform/shortcut.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "text/characters.h"

namespace parlavo::platform {

namespace {

// One accepted spelling and the flag it sets, held as a pointer to member so that several
// spellings can share a flag.
struct ModifierName {
    std::string_view name;
    bool Modifiers::*flag;
};

constexpr std::array modifier_names = {
    ModifierName{"Ctrl", &Modifiers::control},
    ModifierName{"Control", &Modifiers::control},
    ModifierName{"CommandOrControl", &Modifiers::control},
    ModifierName{"CmdOrCtrl", &Modifiers::control},
    ModifierName{"Alt", &Modifiers::alt},
    ModifierName{"Option", &Modifiers::alt},
    ModifierName{"Shift", &Modifiers::shift},
    ModifierName{"Super", &Modifiers::super},
    ModifierName{"Meta", &Modifiers::super},
};

// The first name of each key is the one its text form uses.
constexpr std::array<std::pair<std::string_view, NamedKey>, 28> key_names = {{
    {"Space", NamedKey::Space},
    {"Enter", NamedKey::Enter},
    {"Return", NamedKey::Enter},
    {"Tab", NamedKey::Tab},
    {"Escape", NamedKey::Escape},
    {"Esc", NamedKey::Escape},
    {"Backspace", NamedKey::Backspace},
    {"Delete", NamedKey::Delete},
    {"Del", NamedKey::Delete},
    {"Insert", NamedKey::Insert},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
    {"ArrowUp", NamedKey::ArrowUp},
    {"Up", NamedKey::ArrowUp},
    {"ArrowDown", NamedKey::ArrowDown},
    {"Down", NamedKey::ArrowDown},
    {"ArrowLeft", NamedKey::ArrowLeft},
    {"Left", NamedKey::ArrowLeft},
    {"ArrowRight", NamedKey::ArrowRight},
    {"Right", NamedKey::ArrowRight},
    {"CapsLock", NamedKey::CapsLock},
    {"NumLock", NamedKey::NumLock},
    {"ScrollLock", NamedKey::ScrollLock},
    {"Pause", NamedKey::Pause},
    {"PrintScreen", NamedKey::PrintScreen},
    {"ContextMenu", NamedKey::ContextMenu},
}};

constexpr int max_function_key = 24;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a to z are folded; other bytes, including those of UTF-8 sequences, must be equal.
bool same_ascii_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    }
    return true;
}

// A null member pointer means that the name is no modifier.
bool Modifiers::*modifier_flag(std::string_view name)
{
    for (auto const& modifier : modifier_names) {
        if (same_ascii_letters(name, modifier.name))
            return modifier.flag;
    }
    return nullptr;
}

// Control characters and spaces type nothing one could name a key by; a malformed byte
// sequence is no character at all.
std::optional<char32_t> character_key(std::string_view name)
{
    auto const characters = text::characters(name);
    if (characters.size() != 1 || characters[0].code_point == text::replacement_character)
        return std::nullopt;
    char32_t const c = characters[0].code_point;
    if (c <= U' ' || (c >= U'\x7f' && c <= U'\x9f'))
        return std::nullopt;
    // Folds ASCII letters only: "d" becomes 100 - 97 + 65 = 68, "D", while "é" and "É" stay two
    // keys.
    if (c >= U'a' && c <= U'z')
        return c - U'a' + U'A';
    return c;
}

std::optional<FunctionKey> function_key(std::string_view name)
{
    // A lone "F" is the letter key, not a function key. Refusing a leading zero leaves each key
    // one number: "F1" parses, "F01" does not.
    if (name.size() < 2 || ascii_upper(name[0]) != 'F' || name[1] == '0')
        return std::nullopt;
    int number = 0;
    auto const digits = name.substr(1);
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first non-digit, so "F1x" is caught by the end check, and "F25" by
    // the range.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 1 || number > max_function_key)
        return std::nullopt;
    return FunctionKey{number};
}

// Tries a single character first, so "F" and "5" are character keys; "F5" falls through to the
// function keys and "Up" to the table.
std::optional<ShortcutKey> key_by_name(std::string_view name)
{
    if (auto const c = character_key(name))
        return ShortcutKey(*c);
    if (auto const f = function_key(name))
        return ShortcutKey(*f);
    for (auto const& [key_name, key] : key_names) {
        if (same_ascii_letters(name, key_name))
            return ShortcutKey(key);
    }
    return std::nullopt;
}

// Split on "+", except that a text ending in "++" has "+" itself as its key.
std::vector<std::string_view> split_names(std::string_view text)
{
    std::vector<std::string_view> names;
    std::size_t begin = 0;
    for (;;) {
        auto const plus = text.find('+', begin);
        if (plus == std::string_view::npos) {
            names.push_back(text.substr(begin));
            break;
        }
        names.push_back(text.substr(begin, plus - begin));
        begin = plus + 1;
    }
    // "Ctrl++" splits into "Ctrl", "" and "", which becomes "Ctrl" and "+". "Ctrl+" gives only
    // "Ctrl" and "", and keeps its empty last name for parse_shortcut to refuse.
    if (names.size() >= 3 && names.back().empty() && names[names.size() - 2].empty()) {
        names.pop_back();
        names.back() = "+";
    }
    return names;
}

std::string key_text(ShortcutKey const& key)
{
    if (auto const* c = std::get_if<char32_t>(&key)) {
        // The append macro does no bounds check, so the array has room for the longest UTF-8
        // sequence; `length` ends as the bytes written, 2 for "é".
        std::array<std::uint8_t, U8_MAX_LENGTH> bytes{};
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes.data(), length, static_cast<UChar32>(*c));
        return std::string(reinterpret_cast<char const*>(bytes.data()), static_cast<std::size_t>(length));
    }
    if (auto const* f = std::get_if<FunctionKey>(&key))
        return fmt::format("F{}", f->number);
    for (auto const& [name, named] : key_names) {
        if (named == std::get<NamedKey>(key))
            return std::string(name);
    }
    // A new NamedKey needs a row in key_names: without one its text would be "?", which parses
    // back as the question mark character.
    return "?";
}

}

std::string Shortcut::text() const
{
    std::string text;
    // Each modifier brings its own "+", so Alt with the plus key gives "Alt++", the form
    // split_names recognises.
    for (auto const& [flag, name] : {std::pair{modifiers.control, "Ctrl+"}, std::pair{modifiers.alt, "Alt+"},
                                     std::pair{modifiers.shift, "Shift+"}, std::pair{modifiers.super, "Super+"}}) {
        if (flag)
            text += name;
    }
    return text + key_text(key);
}

OsResult<Shortcut> parse_shortcut(std::string_view text)
{
    if (text.empty())
        return os_error("the shortcut is empty");
    auto const names = split_names(text);
    Modifiers modifiers;
    // split_names returns at least one name, so back() below is valid; for "F9" alone this loop
    // does not run.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        std::string_view const name = names[i];
        if (name.empty())
            return os_error("an empty name between two '+'");
        if (auto const flag = modifier_flag(name)) {
            // Catches aliases too: in "Ctrl+Control+A" both names set the same flag.
            if (modifiers.*flag)
                return os_error(fmt::format("the modifier '{}' is given twice", name));
            modifiers.*flag = true;
        } else if (key_by_name(name).has_value()) {
            return os_error(fmt::format("only the last name may be a key, not '{}'", name));
        } else {
            return os_error(fmt::format("unknown modifier '{}'", name));
        }
    }
    std::string_view const last = names.back();
    if (last.empty())
        return os_error("no key after the last '+'");
    // Checked before the key lookup, so that "Ctrl+Shift" is reported as lacking a key, not as
    // having an unknown one.
    if (modifier_flag(last) != nullptr)
        return os_error(fmt::format("no key after the modifier '{}'", last));
    auto const key = key_by_name(last);
    if (!key.has_value())
        return os_error(fmt::format("unknown key '{}'", last));
    return Shortcut{.modifiers = modifiers, .key = *key};
}

}
