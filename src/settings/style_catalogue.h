#pragma once

#include <string>
#include <vector>

#include "settings/enums.h"

namespace parlavo::settings {

// One writing style offered for a category in the styles view.
struct StyleOption {
    StylePreset id;
    std::string name;
    std::string description;
    std::string example;

    bool operator==(StyleOption const&) const = default;
};

// One category of the styles view: what it covers and which styles it offers, in display
// order. Only ever written to JSON (keys in field order), never read back.
struct StyleCategoryInfo {
    AppCategory id;
    std::string name;
    std::string description;
    std::vector<std::string> apps;
    std::vector<StyleOption> styles;

    bool operator==(StyleCategoryInfo const&) const = default;
};

// The fixed catalogue the styles view shows: the six categories in display order. It does
// not depend on settings or language; each call returns new values, from any thread.
std::vector<StyleCategoryInfo> build_style_categories();

// Append compact JSON text: keys in field order, categories and styles as their wire names.
// The styles view receives the catalogue as one array.
void write_json(std::string& out, StyleOption const& option);
void write_json(std::string& out, StyleCategoryInfo const& category);
void write_json(std::string& out, std::vector<StyleCategoryInfo> const& catalogue);

}
