/*
 * Checks the reading and writing of structs that are described by a table of fields. Probe's three
 * methods all pass the same shape to the generic functions, so the table alone decides names,
 * order and what may be absent. A record can be read from an object or from an array, and the two
 * forms treat missing fields differently. Most cases read a text and write the result back, so
 * that one string shows either the error or everything the reader stored.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include "json/text.h"

namespace parlavo::json {
namespace {

using nlohmann::json;

// One field of each presence, with the optional kinds of both writers.
struct Probe {
    std::string name;
    // Seven differs from a zeroed integer, so a default that was kept can be told from a value
    // that was lost.
    std::uint32_t count = 7;
    std::optional<std::string> note;
    std::optional<std::string> tag;

    static JsonResult<Probe> from_json_value(json const& value);
    json to_json_value() const;
    void write_json(std::string& out) const;
    // Lets the round-trip test compare all fields at once.
    bool operator==(Probe const&) const = default;
};

// The order here is both the order of writing and the position in the array form. An absent note
// may be left out of an object but not out of an array, and is written as null; an absent tag may
// be left out of both and is not written.
constexpr Field<Probe> probe_fields[] = {
    field<&Probe::name>("name"),
    field<&Probe::count>("count", Presence::Defaulted),
    field<&Probe::note>("note", Presence::OptionalInObject),
    field<&Probe::tag>("tag", Presence::Defaulted, WhenAbsent::Omit),
};
// The name and the number of fields both surface in errors, as in "struct Probe with 4 elements".
constexpr RecordShape<Probe> probe_shape{"Probe", probe_fields};

JsonResult<Probe> Probe::from_json_value(json const& value) { return read_record(value, probe_shape); }

json Probe::to_json_value() const { return record_to_value(*this, probe_shape); }

void Probe::write_json(std::string& out) const { write_record(out, *this, probe_shape); }

// Input has to be well-formed JSON, because json::parse throws on anything else; the outcomes
// tested are those of the record reader.
std::string read_outcome(std::string_view text)
{
    auto const value = json::parse(text);
    auto const probe = Probe::from_json_value(value);
    if (!probe.has_value())
        return probe.error().text();
    std::string out;
    probe->write_json(out);
    return out;
}

TEST(RecordReader, ObjectForm)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view outcome;
    };
    // nlohmann keeps object keys sorted, so "count" is read before "name" whatever the input
    // order, and its error is the one reported when both are bad. Missing fields are looked for
    // after the keys present have been read, which is why {"count":-1} complains of the -1 and not
    // of the name.
    Case const cases[] = {
        {"defaults fill missing keys", R"({"name":"n"})", R"({"name":"n","count":7,"note":null})"},
        {"all keys", R"({"tag":"t","note":"o","count":1,"name":"n"})",
         R"({"name":"n","count":1,"note":"o","tag":"t"})"},
        {"unknown keys are skipped whatever they hold", R"({"name":"n","Name":1,"zz":{"x":[null]}})",
         R"({"name":"n","count":7,"note":null})"},
        {"null optional reads absent", R"({"name":"n","note":null,"tag":null})",
         R"({"name":"n","count":7,"note":null})"},
        {"missing required field", R"({"count":1})", "missing field `name`"},
        {"empty object", "{}", "missing field `name`"},
        {"a bad value wins over a missing field", R"({"count":-1})", "invalid value: integer `-1`, expected u32"},
        {"keys are read in byte order", R"({"name":5,"count":"x"})", R"(invalid type: string "x", expected u32)"},
        {"null is no default", R"({"name":"n","count":null})", "invalid type: null, expected u32"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_outcome(c.input), c.outcome);
    }
}

TEST(RecordReader, ArrayForm)
{
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view outcome;
    };
    // The length in the error is the position of the first field that cannot be filled. For ["n"],
    // count at position 1 falls back to its default, and note at position 2 must be present, so
    // the error says 2 and not 1. Surplus elements are noticed after the four fields are read, so
    // the "x" is reported before the length of 5.
    Case const cases[] = {
        {"empty array", "[]", "invalid length 0, expected struct Probe with 4 elements"},
        {"defaulted field then a required one: the position of the missing one", R"(["n"])",
         "invalid length 2, expected struct Probe with 4 elements"},
        {"an optional must be present in an array", R"(["n",1])",
         "invalid length 2, expected struct Probe with 4 elements"},
        {"trailing defaulted field", R"(["n",1,null])", R"({"name":"n","count":1,"note":null})"},
        {"every element", R"(["n",1,"o","t"])", R"({"name":"n","count":1,"note":"o","tag":"t"})"},
        {"too long", R"(["n",1,null,null,5])", "invalid length 5, expected fewer elements in array"},
        {"an element error comes before the length", R"(["n","x",null,null,5])",
         R"(invalid type: string "x", expected u32)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_outcome(c.input), c.outcome);
    }
}

TEST(RecordReader, OtherTypesNameTheRecord)
{
    EXPECT_EQ(read_outcome("null"), "invalid type: null, expected struct Probe");
    EXPECT_EQ(read_outcome(R"("n")"), R"(invalid type: string "n", expected struct Probe)");
    EXPECT_EQ(read_outcome("1.5"), "invalid type: floating point `1.5`, expected struct Probe");
    // Called directly, each reader accepts its own form alone and refuses the other with the same
    // wording as from_json_value.
    EXPECT_EQ(read_object(json::array(), probe_shape).error().text(), "invalid type: sequence, expected struct Probe");
    EXPECT_EQ(read_array(json::object(), probe_shape).error().text(), "invalid type: map, expected struct Probe");
}

TEST(RecordReader, NestedRecordErrorsPassThrough)
{
    auto const list = read<std::vector<Probe>>(json::parse(R"([{"name":"a"},{"name":"b","note":3}])"));
    ASSERT_FALSE(list.has_value());
    // The inner error comes out unchanged, without the element's index or the field's name.
    EXPECT_EQ(list.error().text(), "invalid type: integer `3`, expected a string");
}

TEST(RecordWriter, ValueTreeMatchesTextAndReadsBack)
{
    // A count of 0 differs from the default of 7, so a writer that dropped it would be caught when
    // the tree is read back. The other probe holds the largest count and both optionals.
    Probe const sparse{.name = "ação", .count = 0, .note = std::nullopt, .tag = std::nullopt};
    Probe const full{.name = "n", .count = 4294967295u, .note = "o", .tag = "t"};
    for (auto const& probe : {sparse, full}) {
        std::string text;
        probe.write_json(text);
        SCOPED_TRACE(text);
        auto const tree = probe.to_json_value();
        // Key order does not matter in this comparison, since both sides are sorted trees; the
        // tables above check the order of the text.
        EXPECT_EQ(json::parse(text), tree);
        EXPECT_EQ(Probe::from_json_value(tree), probe);
    }
    // The absent note stays as null and the absent tag has no key at all, in the tree as in the
    // text.
    EXPECT_EQ(sparse.to_json_value(), json::parse(R"({"name":"ação","count":0,"note":null})"));
}

}
}
