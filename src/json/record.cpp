/*
 * Words what a record reader expected: one field gives "struct P with 1 element", zero or two take
 * the plural.
 */
#include "json/record.h"

#include <fmt/format.h>

namespace parlavo::json::detail {

std::string record_expectation(std::string_view name) { return fmt::format("struct {}", name); }

std::string record_length_text(std::string_view name, std::size_t field_count)
{
    return fmt::format("struct {} with {} element{}", name, field_count, field_count == 1 ? "" : "s");
}

// `length` is the array's whole size, not the surplus.
JsonError too_many_elements(std::size_t length) { return invalid_length(length, "fewer elements in array"); }

}
