#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/codec.h"
#include "json/describe.h"
#include "json/error.h"
#include "json/object_writer.h"

// Typed records described by a table of fields, read from and written to JSON by one set
// of rules. A record's reader and writers are a few lines over its table:
//
//     constexpr json::Field<SystemSettings> fields[] = {
//         json::field<&SystemSettings::launch_at_login>("launch_at_login", json::Presence::Defaulted),
//         ...
//     };
//     constexpr json::RecordShape<SystemSettings> shape { "SystemSettings", fields };
//     ... return json::read_record(value, shape);
//
// Reading: an object is read in the order the value tree holds its keys (byte order),
// unknown keys skipped, the first failing value ends the read; afterwards the first missing
// required field in declaration order is reported. An array holds the fields in declaration
// order. A field missing from either form keeps its value in Record{} when it has a default.
// Writing: compact text in declaration order (write_record) or a value tree (record_to_value).
// Pure functions; any thread.
namespace parlavo::json {

enum class Presence {
    Required,          // missing from an object or from an array: the read fails
    Defaulted,         // missing: keeps its value in Record{}
    OptionalInObject,  // an optional: a missing key reads as absent, but an array must hold it
};

// What the writers do with an absent optional field.
enum class WhenAbsent { WriteNull, Omit };

template <typename Record> struct Field {
    std::string_view name;
    Presence presence;
    WhenAbsent when_absent;
    JsonResult<void> (*read)(nlohmann::json const& value, Record& record);
    void (*write)(std::string& out, Record const& record);
    nlohmann::json (*to_value)(Record const& record);
    bool (*absent)(Record const& record);
};

template <typename Record> struct RecordShape {
    std::string_view name;  // "AppSettings": expectation "struct AppSettings"
    std::span<Field<Record> const> fields;
};

namespace detail {

template <typename> struct MemberPointer;

template <typename R, typename T> struct MemberPointer<T R::*> {
    using Record = R;
    using Type = T;
};

template <typename T> constexpr bool is_absent(T const&) { return false; }

template <typename T> constexpr bool is_absent(std::optional<T> const& value) { return !value.has_value(); }

std::string record_expectation(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t field_count);
JsonError too_many_elements(std::size_t length);

template <typename Record>
std::optional<std::size_t> field_index(RecordShape<Record> const& shape, std::string_view name)
{
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i].name == name)
            return i;
    }
    return std::nullopt;
}

}

// The table entry of the data member `Member`, read and written by Codec of its type.
template <auto Member>
constexpr auto field(std::string_view name, Presence presence = Presence::Required,
                     WhenAbsent when_absent = WhenAbsent::WriteNull)
{
    using Record = typename detail::MemberPointer<decltype(Member)>::Record;
    using Type = typename detail::MemberPointer<decltype(Member)>::Type;
    return Field<Record>{
        .name = name,
        .presence = presence,
        .when_absent = when_absent,
        .read = [](nlohmann::json const& value, Record& record) { return Codec<Type>::read(value, record.*Member); },
        .write = [](std::string& out, Record const& record) { Codec<Type>::write(out, record.*Member); },
        .to_value = [](Record const& record) { return Codec<Type>::to_value(record.*Member); },
        .absent = [](Record const& record) { return detail::is_absent(record.*Member); },
    };
}

template <typename Record> JsonResult<Record> read_object(nlohmann::json const& value, RecordShape<Record> const& shape)
{
    if (!value.is_object())
        return tl::unexpected(invalid_type(describe(value), detail::record_expectation(shape.name)));
    Record record{};
    std::vector<bool> seen(shape.fields.size());
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        auto const index = detail::field_index(shape, entry.key());
        if (!index)
            continue;
        // A value tree holds each key once; this guards sources that can repeat one.
        if (seen[*index])
            return tl::unexpected(duplicate_field(shape.fields[*index].name));
        seen[*index] = true;
        auto result = shape.fields[*index].read(entry.value(), record);
        if (!result.has_value())
            return tl::unexpected(std::move(result).error());
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (!seen[i] && shape.fields[i].presence == Presence::Required)
            return tl::unexpected(missing_field(shape.fields[i].name));
    }
    return record;
}

template <typename Record> JsonResult<Record> read_array(nlohmann::json const& value, RecordShape<Record> const& shape)
{
    if (!value.is_array())
        return tl::unexpected(invalid_type(describe(value), detail::record_expectation(shape.name)));
    Record record{};
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        auto const& field = shape.fields[i];
        if (i < value.size()) {
            auto result = field.read(value[i], record);
            if (!result.has_value())
                return tl::unexpected(std::move(result).error());
        } else if (field.presence != Presence::Defaulted) {
            // The count is the position of the missing field, which is where the array ran out
            // unless defaulted fields came between.
            return tl::unexpected(invalid_length(i, detail::record_length_text(shape.name, shape.fields.size())));
        }
    }
    if (value.size() > shape.fields.size())
        return tl::unexpected(detail::too_many_elements(value.size()));
    return record;
}

// An object or an array; any other value fails with "invalid type: ..., expected struct Name".
template <typename Record> JsonResult<Record> read_record(nlohmann::json const& value, RecordShape<Record> const& shape)
{
    if (value.is_array())
        return read_array(value, shape);
    return read_object(value, shape);
}

template <typename Record> void write_record(std::string& out, Record const& record, RecordShape<Record> const& shape)
{
    ObjectWriter object(out);
    for (auto const& field : shape.fields) {
        if (field.when_absent == WhenAbsent::Omit && field.absent(record))
            continue;
        object.key(field.name);
        field.write(out, record);
    }
    object.close();
}

template <typename Record> nlohmann::json record_to_value(Record const& record, RecordShape<Record> const& shape)
{
    auto object = nlohmann::json::object();
    for (auto const& field : shape.fields) {
        if (field.when_absent == WhenAbsent::Omit && field.absent(record))
            continue;
        object[std::string(field.name)] = field.to_value(record);
    }
    return object;
}

}
