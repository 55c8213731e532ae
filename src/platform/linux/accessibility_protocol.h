#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/os_result.h"

// The lines that the application and the accessibility helper program exchange: one JSON
// object per line (without its newline here), one answer for each request, in order.
//
//   {"call":"focused_text_with_caret"}         -> {"value":{"caret":4,"text":"ab😀cd"}} or {"value":null}
//   {"call":"focused_element_text"}            -> {"value":"text"} or {"value":null}
//   {"call":"selected_text"}                   -> {"value":"text"} or {"value":null}
//   {"call":"insert_at_caret","owner_pid":42,"text":"new"}
//                                              -> {"outcome":"inserted"}, {"outcome":"unsupported"}
//                                                 or {"outcome":"failed","reason":"..."}
//   anything else                              -> {"error":"unreadable request"}
//
// Texts that are not valid UTF-8 travel with U+FFFD in place of their broken sequences.
namespace parlavo::platform::linux {

enum class AccessibilityCall { FocusedTextWithCaret, FocusedElementText, SelectedText, InsertAtCaret };

struct AccessibilityRequest {
    AccessibilityCall call;
    std::string text;            // insert_at_caret only
    std::int64_t owner_pid = 0;  // insert_at_caret only
};

std::string request_line(AccessibilityRequest const& request);
std::optional<AccessibilityRequest> parse_request_line(std::string_view line);

// The helper's side: makes the call that `request` names on `accessibility` and writes its
// result as the answer line.
std::string answer_line(platform::Accessibility& accessibility, std::string_view request);

// The application's side: the result an answer line carries, or an error when the line is
// not an answer to the call that was made.
OsResult<std::optional<FocusedText>> read_focused_text_answer(std::string_view line);
OsResult<std::optional<std::string>> read_text_answer(std::string_view line);
OsResult<AccessibilityInsertion> read_insertion_answer(std::string_view line);

}
