#pragma once

#include <span>
#include <string_view>

namespace parlavo::json {

// Names an enumeration that travels as a lower-case wire name. Specialise it next to the
// enumeration (a light header: no JSON library needed):
//     template<> struct WireNames<MyEnum> { static std::span<std::string_view const> list(); };
// list()[i] is the wire name of the value whose underlying number is i. codec.h reads and
// writes every enumeration so described.
template <typename E> struct WireNames;

}
