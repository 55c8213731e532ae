/*
 * Pins down how JSON values become C++ values and back, including the exact wording of each
 * refusal. Reading goes through read<T>, which gives a value or an error; writing goes through
 * to_value for a tree and write_value for text. Two small enumerations get their wire names from
 * WireNames specialisations, which have to stand outside the unnamed namespace, so that namespace
 * is closed and reopened around them. Most tests are tables that reduce a read to one comparable
 * result.
 */
#include "json/codec.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/result_assertions.h"

namespace parlavo::json {
namespace {

enum class Colour : std::uint8_t { Red, Green, LightBlue };
// Two names are enough to need their own error wording: "`left` or `right`", where three names
// give "one of" and a list.
enum class Pair : std::uint8_t { Left, Right };

}

// Must come before the first read or write of Colour, because a template may not be specialised
// after it has been instantiated.
template <> struct WireNames<Colour> {
    static std::span<std::string_view const> list()
    {
        // The names follow the order of the enumerators, so "light_blue" in third place belongs to
        // LightBlue; reordering one side alone would swap values on the wire. The array is static
        // because the returned span does not own it.
        static constexpr std::string_view names[] = {"red", "green", "light_blue"};
        return names;
    }
};

template <> struct WireNames<Pair> {
    static std::span<std::string_view const> list()
    {
        static constexpr std::string_view names[] = {"left", "right"};
        return names;
    }
};

namespace {

using nlohmann::json;

// Success becomes the word "read", which lets accepted and refused values share one expected
// column. The value itself is lost, so tests that care about it must call read directly.
template <typename T> std::string error_text(json const& value)
{
    auto const result = read<T>(value);
    return result.has_value() ? "read" : result.error().text();
}

TEST(Codec, ScalarFieldErrors)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view expected;
    };
    // A list stops at its first bad element: ["a", 1, null] complains of the 1 and not of the
    // null. An optional hands a non-null value to its inner type, so false is reported as no
    // string, with no mention of the optional.
    Case const cases[] = {
        {"null is no boolean", error_text<bool>(nullptr), "invalid type: null, expected a boolean"},
        {"number is no boolean", error_text<bool>(1), "invalid type: integer `1`, expected a boolean"},
        {"null is no string", error_text<std::string>(nullptr), "invalid type: null, expected a string"},
        {"bool is no string", error_text<std::string>(true), "invalid type: boolean `true`, expected a string"},
        {"string list needs an array", error_text<std::vector<std::string>>("a"),
         R"(invalid type: string "a", expected a sequence)"},
        {"first bad element fails the list", error_text<std::vector<std::string>>(json::array({"a", 1, nullptr})),
         "invalid type: integer `1`, expected a string"},
        {"f32 needs a number", error_text<float>("1.5"), R"(invalid type: string "1.5", expected f32)"},
        {"optional passes non-null on", error_text<std::optional<std::string>>(false),
         "invalid type: boolean `false`, expected a string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(Codec, UnsignedRanges)
{
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view expected;
    };
    // An integer outside the range is an invalid value, while a value of another kind is an
    // invalid type. That makes 3.0 a type error although it is whole. The zero is built as a
    // signed integer because nlohmann stores signed and unsigned numbers apart, and both must be
    // accepted when in range.
    Case const cases[] = {
        {"u32 max", error_text<std::uint32_t>(4294967295u), "read"},
        {"u32 past max", error_text<std::uint32_t>(4294967296u), "invalid value: integer `4294967296`, expected u32"},
        {"u32 negative", error_text<std::uint32_t>(-1), "invalid value: integer `-1`, expected u32"},
        {"signed zero is in range", error_text<std::uint32_t>(std::int64_t{0}), "read"},
        {"u32 fraction", error_text<std::uint32_t>(1.5), "invalid type: floating point `1.5`, expected u32"},
        {"u32 integral float", error_text<std::uint32_t>(3.0), "invalid type: floating point `3.0`, expected u32"},
        {"u32 string", error_text<std::uint32_t>("3"), R"(invalid type: string "3", expected u32)"},
        {"u64 max", error_text<std::uint64_t>(18446744073709551615u), "read"},
        {"u64 negative", error_text<std::uint64_t>(-5), "invalid value: integer `-5`, expected u64"},
        {"u64 null", error_text<std::uint64_t>(nullptr), "invalid type: null, expected u64"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
    // The table shows merely that the largest value is accepted; this checks that it arrives
    // unchanged.
    EXPECT_EQ(read<std::uint32_t>(4294967295u).value(), 4294967295u);
}

TEST(Codec, F32TakesAnyNumberToTheNearestFloat)
{
    constexpr float max = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string_view name;
        json value;
        float expected;
    };
    // The edge lies halfway between the largest float and the next power of two. 3.4028235e38 is
    // slightly above max but below that midpoint, so it rounds down to max, while the midpoint
    // itself ties to even and becomes infinity. The big unsigned value, 2^64 - 1, has too many
    // bits for a float and rounds up to 2^64.
    Case const cases[] = {
        {"integer", 2, 2.0f},
        {"negative integer", -3, -3.0f},
        {"big unsigned", 18446744073709551615u, 18446744073709551616.0f},
        {"fraction rounds to nearest", 0.1, 0.1f},
        {"shortest text of max, just above it, rounds down", 3.4028235e38, max},
        {"at the overflow midpoint", 0x1.ffffffp+127, inf},
        {"far out of range", 1e300, inf},
        {"far out of range, negative", -1e300, -inf},
        {"below the smallest subnormal", 1e-50, 0.0f},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_OK_AND_ASSIGN(auto const value, read<float>(c.value));
        // Exact comparison is meant: the result has to be the nearest float, not one close to it.
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_EQ(read<std::optional<float>>(nullptr).value(), std::nullopt);
}

TEST(Codec, F32ValueTreeWidensAndDropsNonFinite)
{
    // The float is widened to double before printing, so the digits are those of the float nearest
    // to 0.1 and not the short "0.1".
    EXPECT_EQ(to_value(0.1f).dump(), "0.10000000149011612");
    // JSON has no form for infinity, so it turns into null, just as an absent optional does.
    EXPECT_TRUE(to_value(std::numeric_limits<float>::infinity()).is_null());
    EXPECT_TRUE(to_value(std::optional<float>{}).is_null());
}

TEST(Codec, EnumerationForms)
{
    struct Case {
        std::string_view name;
        json value;
        std::optional<Colour> colour;
        std::string_view error;
    };
    // Checks run from the outside in: the type, then the number of keys, then the key's name, then
    // its value. So {"pink": 1} is refused for its key and {"green": 1} for its value, and an
    // object with no key or two keys fails before a name is looked at.
    Case const cases[] = {
        {"wire name", "light_blue", Colour::LightBlue, ""},
        {"single key with null", {{"green", nullptr}}, Colour::Green, ""},
        {"wire names are case-sensitive", "Red", std::nullopt,
         "unknown variant `Red`, expected one of `red`, `green`, `light_blue`"},
        {"unknown key",
         {{"pink", nullptr}},
         std::nullopt,
         "unknown variant `pink`, expected one of `red`, `green`, `light_blue`"},
        {"unknown key is reported before its value",
         {{"pink", 1}},
         std::nullopt,
         "unknown variant `pink`, expected one of `red`, `green`, `light_blue`"},
        {"value other than null", {{"green", 1}}, std::nullopt, "invalid type: integer `1`, expected unit"},
        {"empty value object", {{"green", json::object()}}, std::nullopt, "invalid type: map, expected unit"},
        {"no key", json::object(), std::nullopt, "invalid value: map, expected map with a single key"},
        {"two keys",
         {{"red", nullptr}, {"green", nullptr}},
         std::nullopt,
         "invalid value: map, expected map with a single key"},
        {"numbers are never accepted", 1, std::nullopt, "invalid type: integer `1`, expected string or map"},
        {"null", nullptr, std::nullopt, "invalid type: null, expected string or map"},
        {"array", json::array({"red"}), std::nullopt, "invalid type: sequence, expected string or map"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = read<Colour>(c.value);
        if (c.colour) {
            // The error is read just when the assertion fails, so a successful result is not asked
            // for an error it does not have.
            ASSERT_TRUE(result.has_value()) << result.error().text();
            EXPECT_EQ(*result, *c.colour);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().text(), c.error);
        }
    }
    EXPECT_EQ(read<Pair>("LEFT").error().text(), "unknown variant `LEFT`, expected `left` or `right`");
}

TEST(Codec, EnumerationWriters)
{
    std::string out;
    write_value(out, std::vector<Colour>{Colour::LightBlue, Colour::Red});
    EXPECT_EQ(out, R"(["light_blue","red"])");
    EXPECT_EQ(to_value(Pair::Right), json("right"));
}

}
}
