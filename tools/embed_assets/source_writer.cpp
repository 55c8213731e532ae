/*
 * Writes the C++ source that holds the program's built-in data. Texts and compressed assets become
 * numbered byte arrays at the top, and the function generated after them refers to those arrays by
 * the same numbers. Asset paths and script hashes are short enough to be written as string
 * literals.
 */
#include "source_writer.h"

#include <cstdint>
#include <span>

#include <fmt/format.h>

namespace parlavo::embed_assets {

namespace {

// A C++ string literal of `text`. Octal escapes have at most three digits, so an escape
// never swallows the character after it as a hex escape would.
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (char const c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and be formatted with a
        // minus sign. As an unsigned value it becomes \303, and a newline becomes \012.
        auto const byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", c);
        else if (byte < 0x20 || byte >= 0x7F)
            out += fmt::format("\\{:03o}", byte);
        else
            out += c;
    }
    return out + "\"";
}

// Starts a new row before bytes 0, 20, 40 and so on. The comma after the last byte is allowed in
// an initializer, so the last byte needs no special case.
void write_array(std::string& out, std::string_view name, std::span<std::uint8_t const> bytes)
{
    out += fmt::format("constexpr std::array<std::uint8_t, {}> {} {{", bytes.size(), name);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += i % 20 == 0 ? "\n    " : " ";
        out += fmt::format("{},", bytes[i]);
    }
    out += "\n};\n\n";
}

// The array gets exactly the bytes of the text with no terminating zero, so readers must use its
// size.
void write_text_array(std::string& out, std::string_view name, std::string_view text)
{
    write_array(out, name, {reinterpret_cast<std::uint8_t const*>(text.data()), text.size()});
}

// Gives "{}" for no texts; otherwise each one is followed by a comma, which C++ accepts before the
// closing brace.
std::string literal_list(std::vector<std::string> const& texts)
{
    std::string out = "{";
    for (auto const& text : texts)
        out += literal(text) + ", ";
    return out + "}";
}

}

// The loops that write the arrays and those that refer to them must go through the same lists in
// the same order, since only the index in names like manifest_0 and asset_0 ties them together.
std::string built_in_source(BuiltInTexts const& texts, shell::EmbeddedAssetTable const& assets)
{
    std::string out = "// Generated at build time by tools/embed_assets from app_config/ and the web build.\n"
                      "#include \"built_in_data.h\"\n\n"
                      "#include <array>\n#include <cstdint>\n\n"
                      "namespace parlavo::built_in {\n\nnamespace {\n\n";

    write_text_array(out, "configuration", texts.configuration);
    write_text_array(out, "capability", texts.capability);
    for (std::size_t i = 0; i < texts.permission_manifests.size(); ++i)
        write_text_array(out, fmt::format("manifest_{}", i), texts.permission_manifests[i]);
    for (std::size_t i = 0; i < assets.entries().size(); ++i)
        write_array(out, fmt::format("asset_{}", i), assets.entries()[i].brotli);

    // The generated helper returns views and copies nothing. That works because the arrays are at
    // namespace scope and last as long as the program.
    out += "template<std::size_t N>\n"
           "std::string_view text(std::array<std::uint8_t, N> const& bytes)\n"
           "{\n"
           "    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};\n"
           "}\n\n"
           "}\n\n"
           "shell::BuiltInSources built_in_sources()\n{\n"
           "    return {\n"
           "        .configuration = text(configuration),\n"
           "        .capability = text(capability),\n"
           "        .permission_manifests = {";
    for (std::size_t i = 0; i < texts.permission_manifests.size(); ++i)
        out += fmt::format("text(manifest_{}), ", i);
    out += "},\n        .assets = shell::EmbeddedAssetTable(\n            {\n";
    // Doubled braces come out of the formatter as single ones, so the first asset gives a row like
    // {"/index.html", {asset_0.begin(), asset_0.end()}}.
    for (std::size_t i = 0; i < assets.entries().size(); ++i)
        out += fmt::format("                {{{}, {{asset_{}.begin(), asset_{}.end()}}}},\n",
                           literal(assets.entries()[i].path), i, i);
    out += "            },\n            " + literal_list(assets.global_script_hashes()) + ",\n            {\n";
    // Each row pairs a page's path with the list of its own script hashes; the hashes written just
    // before belong to no single page.
    for (auto const& [page, hashes] : assets.page_script_hashes())
        out += fmt::format("                {{{}, {}}},\n", literal(page), literal_list(hashes));
    out += "            }),\n    };\n}\n\n}\n";
    return out;
}

}
