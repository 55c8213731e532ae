#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/error.h"
#include "json/text_writer.h"
#include "json/wire_names.h"

// How each field type of a record is read from a JSON value tree, appended as compact text
// and built into a value tree. Codec<T> has three static functions, read/write/to_value;
// the free functions read_value, read<T>, write_value and to_value below are what callers
// use. Records (a struct with from_json_value, to_json_value and write_json) and enumerations
// with WireNames plug in without further code. Pure functions; any thread.
namespace parlavo::json {

template <typename T> struct Codec;

template <typename T>
concept JsonRecord = requires(T const& record, nlohmann::json const& value, std::string& out) {
    {
        T::from_json_value(value)
    } -> std::same_as<JsonResult<T>>;
    {
        record.to_json_value()
    } -> std::same_as<nlohmann::json>;
    record.write_json(out);
};

template <typename E>
concept WireEnum = std::is_enum_v<E> && requires {
    {
        WireNames<E>::list()
    } -> std::convertible_to<std::span<std::string_view const>>;
};

// Reads an enumeration given as its wire name or as {"name": null}; the result is the
// position of the name in `names`.
JsonResult<std::size_t> read_wire_name(nlohmann::json const& value, std::span<std::string_view const> names);

template <> struct Codec<bool> {
    static JsonResult<void> read(nlohmann::json const& value, bool& out);
    static void write(std::string& out, bool value) { out += value ? "true" : "false"; }
    static nlohmann::json to_value(bool value) { return value; }
};

template <> struct Codec<std::string> {
    static JsonResult<void> read(nlohmann::json const& value, std::string& out);
    static void write(std::string& out, std::string const& value) { write_string(out, value); }
    static nlohmann::json to_value(std::string const& value) { return value; }
};

// Any JSON number, converted to the nearest 32-bit float; beyond the float range it
// becomes an infinity (the writers turn that into null).
template <> struct Codec<float> {
    static JsonResult<void> read(nlohmann::json const& value, float& out);
    static void write(std::string& out, float value) { write_f32(out, value); }
    static nlohmann::json to_value(float value);
};

template <> struct Codec<std::uint32_t> {
    static JsonResult<void> read(nlohmann::json const& value, std::uint32_t& out);
    static void write(std::string& out, std::uint32_t value) { out += std::to_string(value); }
    static nlohmann::json to_value(std::uint32_t value) { return value; }
};

template <> struct Codec<std::uint64_t> {
    static JsonResult<void> read(nlohmann::json const& value, std::uint64_t& out);
    static void write(std::string& out, std::uint64_t value) { out += std::to_string(value); }
    static nlohmann::json to_value(std::uint64_t value) { return value; }
};

template <JsonRecord T> struct Codec<T> {
    static JsonResult<void> read(nlohmann::json const& value, T& out)
    {
        auto record = T::from_json_value(value);
        if (!record.has_value())
            return tl::unexpected(std::move(record).error());
        out = std::move(record).value();
        return {};
    }
    static void write(std::string& out, T const& value) { value.write_json(out); }
    static nlohmann::json to_value(T const& value) { return value.to_json_value(); }
};

template <WireEnum E> struct Codec<E> {
    static JsonResult<void> read(nlohmann::json const& value, E& out)
    {
        auto index = read_wire_name(value, WireNames<E>::list());
        if (!index.has_value())
            return tl::unexpected(std::move(index).error());
        out = static_cast<E>(*index);
        return {};
    }
    static std::string_view name(E value)
    {
        auto const names = WireNames<E>::list();
        auto const index = static_cast<std::size_t>(value);
        return index < names.size() ? names[index] : std::string_view{};
    }
    static void write(std::string& out, E value) { write_string(out, name(value)); }
    static nlohmann::json to_value(E value) { return std::string(name(value)); }
};

// null is absent; anything else is read as T.
template <typename T> struct Codec<std::optional<T>> {
    static JsonResult<void> read(nlohmann::json const& value, std::optional<T>& out)
    {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        T present{};
        auto result = Codec<T>::read(value, present);
        if (!result.has_value())
            return result;
        out = std::move(present);
        return {};
    }
    static void write(std::string& out, std::optional<T> const& value)
    {
        if (value.has_value())
            Codec<T>::write(out, *value);
        else
            out += "null";
    }
    static nlohmann::json to_value(std::optional<T> const& value)
    {
        return value.has_value() ? Codec<T>::to_value(*value) : nlohmann::json(nullptr);
    }
};

JsonError expected_sequence(nlohmann::json const& value);

// A JSON array; the first element that fails fails the whole list.
template <typename T> struct Codec<std::vector<T>> {
    static JsonResult<void> read(nlohmann::json const& value, std::vector<T>& out)
    {
        if (!value.is_array())
            return tl::unexpected(expected_sequence(value));
        std::vector<T> elements;
        elements.reserve(value.size());
        for (auto const& element : value) {
            auto result = Codec<T>::read(element, elements.emplace_back());
            if (!result.has_value())
                return result;
        }
        out = std::move(elements);
        return {};
    }
    static void write(std::string& out, std::vector<T> const& value)
    {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i != 0)
                out += ',';
            Codec<T>::write(out, value[i]);
        }
        out += ']';
    }
    static nlohmann::json to_value(std::vector<T> const& value)
    {
        auto array = nlohmann::json::array();
        for (auto const& element : value)
            array.push_back(Codec<T>::to_value(element));
        return array;
    }
};

template <typename T>
concept Encodable = requires(std::string& out, T const& value) { Codec<T>::write(out, value); };

template <Encodable T> JsonResult<void> read_value(nlohmann::json const& value, T& out)
{
    return Codec<T>::read(value, out);
}

// read<AuthMode>(value), read<std::vector<std::string>>(value), ...
template <Encodable T> JsonResult<T> read(nlohmann::json const& value)
{
    T out{};
    auto result = Codec<T>::read(value, out);
    if (!result.has_value())
        return tl::unexpected(std::move(result).error());
    return out;
}

template <Encodable T> void write_value(std::string& out, T const& value) { Codec<T>::write(out, value); }

// Text that is not held in a std::string (literals, views).
inline void write_value(std::string& out, std::string_view text) { write_string(out, text); }

template <Encodable T> nlohmann::json to_value(T const& value) { return Codec<T>::to_value(value); }

}
