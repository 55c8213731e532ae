/*
 * Checks one window object of the configuration and fills a WindowSpec from it. Every key is first
 * matched against three groups: those that are read, those accepted at one fixed value, and the
 * rest, which fail. Only then are the values read, so an unknown key is reported ahead of a
 * missing "url" or a value of the wrong type. The tables of keys drive both passes, and the first
 * failure ends the parse.
 */
#include "shell/detail/window_entry.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "shell/detail/json_fields.h"

namespace parlavo::shell::detail {

namespace {

// Pairs a JSON key with the member it sets, so that one table serves both the check for known keys
// and the loop that stores the flags. A new flag needs just a row here.
struct FlagKey {
    std::string_view key;
    bool WindowSpec::*member;
};

constexpr std::array flag_keys{
    FlagKey{"visible", &WindowSpec::visible},
    FlagKey{"center", &WindowSpec::center},
    FlagKey{"resizable", &WindowSpec::resizable},
    FlagKey{"maximizable", &WindowSpec::maximizable},
    FlagKey{"minimizable", &WindowSpec::minimizable},
    FlagKey{"closable", &WindowSpec::closable},
    FlagKey{"decorations", &WindowSpec::decorations},
    FlagKey{"shadow", &WindowSpec::shadow},
    FlagKey{"transparent", &WindowSpec::transparent},
    FlagKey{"alwaysOnTop", &WindowSpec::always_on_top},
    FlagKey{"visibleOnAllWorkspaces", &WindowSpec::visible_on_all_workspaces},
    FlagKey{"skipTaskbar", &WindowSpec::skip_taskbar},
    FlagKey{"focusable", &WindowSpec::focusable},
    FlagKey{"zoomHotkeysEnabled", &WindowSpec::zoom_hotkeys_enabled},
    FlagKey{"dragDropEnabled", &WindowSpec::drag_drop_enabled},
};

// Keys whose behaviour the shell has at one value only.
struct FixedKey {
    std::string_view key;
    nlohmann::json value;
};

// The values are nlohmann::json objects, which cannot be constexpr, so the table is built on the
// first call. The language makes that initialisation safe when several threads arrive at once.
std::array<FixedKey, 16> const& fixed_keys()
{
    static std::array<FixedKey, 16> const keys{{
        {"create", true},
        {"focus", true},
        {"fullscreen", false},
        {"maximized", false},
        {"alwaysOnBottom", false},
        {"contentProtected", false},
        {"browserExtensionsEnabled", false},
        {"incognito", false},
        {"javascriptDisabled", false},
        {"useHttpsScheme", false},
        {"allowLinkPreview", true},
        {"hiddenTitle", false},
        {"acceptFirstMouse", false},
        {"disableInputAccessoryView", false},
        {"titleBarStyle", "Visible"},
        {"scrollBarStyle", "Default"},
    }};
    return keys;
}

constexpr std::array size_keys{"width", "height", "minWidth", "minHeight"};

// An absent key is a valid result without a value, distinct from a failure. The test is written as
// a negated "more than", so that NaN would fail along with zero and negative numbers.
Result<std::optional<double>> size(Fields const& fields, std::string_view key)
{
    if (!fields.has(key))
        return std::nullopt;
    ASSIGN_OR_RETURN(double const value, fields.number(key));
    if (!(value > 0))
        return make_error(AppError::config(fmt::format("{}: \"{}\" must be more than 0", fields.context(), key)));
    return value;
}

}

Result<WindowSpec> parse_window_entry(nlohmann::json const& entry)
{
    if (!entry.is_object())
        return make_error(AppError::config("configuration: every window must be an object"));
    // The label is needed to name the window in messages, so a first reader without it fetches the
    // label: a failure there starts with "window:", later ones with, for example, "window main:".
    Fields const unnamed(entry, "window");
    ASSIGN_OR_RETURN(std::string label, unnamed.text("label"));
    Fields const fields(entry, fmt::format("window {}", label));

    WindowSpec window;
    // The label is moved away only now, after the reader's context was formatted from it.
    window.label = std::move(label);
    // A configured window shows one of our own pages, which keep nothing on screen that needs
    // GL. Composited through a software GL its web process held about 160 MiB more of its own
    // memory, idle, than drawing directly, for no less CPU.
    window.avoid_software_gl = true;
    for (auto const& [key, value] : entry.items()) {
        bool const known =
            key == "label" || key == "url" || key == "title"
            || std::find(size_keys.begin(), size_keys.end(), key) != size_keys.end()
            || std::any_of(flag_keys.begin(), flag_keys.end(), [&](FlagKey const& f) { return f.key == key; });
        if (known)
            continue;
        auto const fixed =
            std::find_if(fixed_keys().begin(), fixed_keys().end(), [&](FixedKey const& f) { return f.key == key; });
        if (fixed == fixed_keys().end())
            return make_error(AppError::config(fmt::format("{}: unknown key \"{}\"", fields.context(), key)));
        // This compares JSON values with their types, so the text "false" does not pass for false.
        // With "fullscreen" set to true in the window "main", the message reads: window main:
        // "fullscreen" is supported only as false.
        if (value != fixed->value)
            return make_error(AppError::config(
                fmt::format("{}: \"{}\" is supported only as {}", fields.context(), key, fixed->value.dump())));
    }

    ASSIGN_OR_RETURN(window.url, fields.text("url"));
    if (fields.has("title")) {
        ASSIGN_OR_RETURN(window.title, fields.text("title"));
    }
    ASSIGN_OR_RETURN(auto const width, size(fields, "width"));
    ASSIGN_OR_RETURN(auto const height, size(fields, "height"));
    // An absent size keeps the default of WindowSpec, whereas an absent minimum below is stored as
    // no value.
    window.width = width.value_or(window.width);
    window.height = height.value_or(window.height);
    ASSIGN_OR_RETURN(window.min_width, size(fields, "minWidth"));
    ASSIGN_OR_RETURN(window.min_height, size(fields, "minHeight"));
    // Flags not mentioned in the entry are left untouched and so keep their defaults.
    for (auto const& [key, member] : flag_keys) {
        if (fields.has(key)) {
            ASSIGN_OR_RETURN(window.*member, fields.flag(key));
        }
    }
    return window;
}

}
