#pragma once

#include <string>
#include <string_view>

// The pieces of compact JSON text that every writer shares: escaped strings and the
// shortest texts of floating-point numbers. Pure functions; any thread.
namespace parlavo::json {

// Appends `text` as a JSON string: quotes, the escapes JSON requires (control characters
// as \u00xx), everything else as UTF-8. Bytes that are not well-formed UTF-8 become U+FFFD,
// so the output is always valid JSON whatever the input held.
void write_string(std::string& out, std::string_view text);

// Appends the shortest text that reads back as the same 32-bit value, always with a
// decimal point or an exponent ("2.0", "0.1", "1e+20"); "null" for a value that is not finite.
void write_f32(std::string& out, float value);

// The shortest decimal text of `value` without exponent, with ".0" when it would read as
// an integer ("0.5", "2.0"); "NaN", "inf" or "-inf" when not finite. Used in error texts.
std::string float_display_text(double value);

}
