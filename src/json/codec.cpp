/*
 * Reads JSON values into the basic field types and resolves enumeration names to positions. Each
 * reader checks the JSON type first and assigns its output only on success, so a failed read
 * leaves the caller's value as it was. Errors pair a description of the value found with the type
 * expected.
 */
#include "json/codec.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/describe.h"

namespace parlavo::json {
namespace {

std::optional<std::size_t> find_name(std::span<std::string_view const> names, std::string_view name)
{
    auto const found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

JsonResult<std::size_t> lookup(std::span<std::string_view const> names, std::string const& name)
{
    auto const index = find_name(names, name);
    if (!index)
        return tl::unexpected(unknown_variant(name, names));
    return *index;
}

// Round to nearest like an IEEE conversion, without the undefined behaviour C++ gives a
// double beyond the float range: past the midpoint between FLT_MAX and the next power of
// two the result is an infinity, below it FLT_MAX.
float nearest_f32(double value)
{
    // The threshold is the midpoint itself, and a magnitude equal to it becomes an infinity. So
    // 3.4028235e38, just above FLT_MAX, gives FLT_MAX, while -3.5e38 gives negative infinity.
    constexpr double float_max = std::numeric_limits<float>::max();
    constexpr double overflow_threshold = 0x1.ffffffp+127;
    double const magnitude = std::fabs(value);
    if (std::isnan(value) || magnitude <= float_max)
        return static_cast<float>(value);
    float const limit =
        magnitude < overflow_threshold ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    return value < 0 ? -limit : limit;
}

// Accepts whole numbers from 0 to the maximum of Unsigned: for 32 bits 4294967295 passes and
// 4294967296 is an invalid value. A number stored as floating point, even 3.0, is an invalid type.
template <typename Unsigned>
JsonResult<void> read_unsigned(nlohmann::json const& value, Unsigned& out, std::string_view expected)
{
    constexpr auto max = std::numeric_limits<Unsigned>::max();
    // Must come before the signed test, because is_number_integer is also true for unsigned values
    // and those above the int64 maximum would turn negative there.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > max)
            return tl::unexpected(invalid_value(describe(value), expected));
        out = static_cast<Unsigned>(number);
        return {};
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        // The sign is tested before the cast: -1 would wrap to the 64-bit maximum and pass the
        // range check for a 64-bit target.
        if (number < 0 || static_cast<std::uint64_t>(number) > max)
            return tl::unexpected(invalid_value(describe(value), expected));
        out = static_cast<Unsigned>(number);
        return {};
    }
    return tl::unexpected(invalid_type(describe(value), expected));
}

}

// Codec<E>::read casts the returned position straight to the enumeration, so the order of `names`
// must match the enumerator values.
JsonResult<std::size_t> read_wire_name(nlohmann::json const& value, std::span<std::string_view const> names)
{
    if (value.is_string())
        return lookup(names, value.get_ref<std::string const&>());
    if (value.is_object()) {
        if (value.size() != 1)
            return tl::unexpected(invalid_value("map", "map with a single key"));
        auto const entry = value.begin();
        // The name is looked up before its payload is checked, so an unknown name is the error
        // reported even when the payload is not null.
        auto index = lookup(names, entry.key());
        if (!index.has_value())
            return index;
        if (!entry.value().is_null())
            return tl::unexpected(invalid_type(describe(entry.value()), "unit"));
        return index;
    }
    return tl::unexpected(invalid_type(describe(value), "string or map"));
}

JsonError expected_sequence(nlohmann::json const& value) { return invalid_type(describe(value), "a sequence"); }

JsonResult<void> Codec<bool>::read(nlohmann::json const& value, bool& out)
{
    if (!value.is_boolean())
        return tl::unexpected(invalid_type(describe(value), "a boolean"));
    out = value.get<bool>();
    return {};
}

JsonResult<void> Codec<std::string>::read(nlohmann::json const& value, std::string& out)
{
    if (!value.is_string())
        return tl::unexpected(invalid_type(describe(value), "a string"));
    out = value.get_ref<std::string const&>();
    return {};
}

// Integers convert directly, since every 64-bit value lies within the float range; they may still
// round, as 16777217 does to 16777216. Only floating-point input needs nearest_f32.
JsonResult<void> Codec<float>::read(nlohmann::json const& value, float& out)
{
    if (value.is_number_unsigned())
        out = static_cast<float>(value.get<std::uint64_t>());
    else if (value.is_number_integer())
        out = static_cast<float>(value.get<std::int64_t>());
    else if (value.is_number_float())
        out = nearest_f32(value.get<double>());
    else
        return tl::unexpected(invalid_type(describe(value), "f32"));
    return {};
}

// Widened to a 64-bit float, so 0.1f is stored as 0.10000000149011612.
nlohmann::json Codec<float>::to_value(float value)
{
    // JSON has no NaN or infinity. The null reads back as absent into an optional float, but is an
    // invalid type for a plain one.
    if (!std::isfinite(value))
        return nullptr;
    return static_cast<double>(value);
}

JsonResult<void> Codec<std::uint32_t>::read(nlohmann::json const& value, std::uint32_t& out)
{
    return read_unsigned(value, out, "u32");
}

JsonResult<void> Codec<std::uint64_t>::read(nlohmann::json const& value, std::uint64_t& out)
{
    return read_unsigned(value, out, "u64");
}

}
