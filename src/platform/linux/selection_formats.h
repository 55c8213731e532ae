#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"

// The clipboard formats of an X11 selection as plain data: which targets carry text and in
// which encoding, and which ones only describe the selection and are never content.
namespace parlavo::platform::linux {

inline constexpr std::string_view utf8_target = "UTF8_STRING";
inline constexpr std::string_view utf8_plain_target = "text/plain;charset=utf-8";
inline constexpr std::string_view latin1_target = "STRING";  // ISO 8859-1 by definition

// Targets that ask the owner about the selection or to act on it, rather than for a format
// of its content: saving them would store the old owner's answers and actions.
bool is_meta_target(std::string_view target);

// The formats in which a text is offered: UTF-8 twice under its two names, and ISO 8859-1
// with '?' for each character that encoding lacks.
ClipboardContent text_formats(std::string_view text);
// The text among `content`'s formats, as UTF-8, UTF-8 formats first; none when it has none.
std::optional<std::string> text_of(ClipboardContent const& content);
// A text received as `target`, as UTF-8.
std::string text_from_target(std::string_view target, std::string bytes);

std::string latin1_from_utf8(std::string_view text);
std::string utf8_from_latin1(std::string_view bytes);

}
