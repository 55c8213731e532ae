#include "platform/linux/accessibility_protocol.h"

#include <array>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace parlavo::platform::linux {

namespace {

using nlohmann::json;

struct CallName {
    AccessibilityCall call;
    std::string_view name;
};

constexpr std::array<CallName, 4> call_names{{
    {AccessibilityCall::FocusedTextWithCaret, "focused_text_with_caret"},
    {AccessibilityCall::FocusedElementText, "focused_element_text"},
    {AccessibilityCall::SelectedText, "selected_text"},
    {AccessibilityCall::InsertAtCaret, "insert_at_caret"},
}};

std::string_view name_of(AccessibilityCall call)
{
    for (auto const& entry : call_names) {
        if (entry.call == call)
            return entry.name;
    }
    return {};
}

std::optional<AccessibilityCall> call_named(std::string_view name)
{
    for (auto const& entry : call_names) {
        if (entry.name == name)
            return entry.call;
    }
    return std::nullopt;
}

// Texts come from other applications and go to them: a broken sequence must neither throw
// here nor reach the bus.
std::string line_of(json const& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json value_of(std::optional<std::string> const& text) { return text.has_value() ? json(*text) : json(nullptr); }

json value_of(std::optional<FocusedText> const& focused)
{
    if (!focused.has_value())
        return nullptr;
    return {{"text", focused->text}, {"caret", focused->caret.has_value() ? json(*focused->caret) : json(nullptr)}};
}

json outcome_of(AccessibilityInsertion const& insertion)
{
    if (std::holds_alternative<AccessibilityInserted>(insertion))
        return {{"outcome", "inserted"}};
    if (std::holds_alternative<AccessibilityUnsupported>(insertion))
        return {{"outcome", "unsupported"}};
    return {{"outcome", "failed"}, {"reason", std::get<AccessibilityFailed>(insertion).text}};
}

tl::unexpected<std::string> malformed(std::string_view line)
{
    return os_error("the accessibility helper's answer is malformed (" + std::to_string(line.size()) + " bytes)");
}

// The "value" of an answer object; none when the line is not such an object.
std::optional<json> answer_value(std::string_view line)
{
    json answer = json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("value"))
        return std::nullopt;
    return std::move(answer["value"]);
}

}

std::string request_line(AccessibilityRequest const& request)
{
    json line{{"call", name_of(request.call)}};
    if (request.call == AccessibilityCall::InsertAtCaret) {
        line["text"] = request.text;
        line["owner_pid"] = request.owner_pid;
    }
    return line_of(line);
}

std::optional<AccessibilityRequest> parse_request_line(std::string_view line)
{
    json const request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("call") || !request["call"].is_string())
        return std::nullopt;
    auto const call = call_named(request["call"].get_ref<std::string const&>());
    if (!call.has_value())
        return std::nullopt;
    if (*call != AccessibilityCall::InsertAtCaret)
        return AccessibilityRequest{*call, {}, 0};
    auto const text = request.find("text");
    auto const owner = request.find("owner_pid");
    if (text == request.end() || !text->is_string() || owner == request.end() || !owner->is_number_integer())
        return std::nullopt;
    return AccessibilityRequest{*call, text->get<std::string>(), owner->get<std::int64_t>()};
}

std::string answer_line(platform::Accessibility& accessibility, std::string_view request)
{
    auto const parsed = parse_request_line(request);
    if (!parsed.has_value())
        return line_of({{"error", "unreadable request"}});
    switch (parsed->call) {
    case AccessibilityCall::FocusedTextWithCaret:
        return line_of({{"value", value_of(accessibility.focused_text_with_caret())}});
    case AccessibilityCall::FocusedElementText:
        return line_of({{"value", value_of(accessibility.focused_element_text())}});
    case AccessibilityCall::SelectedText:
        return line_of({{"value", value_of(accessibility.selected_text())}});
    case AccessibilityCall::InsertAtCaret:
        return line_of(outcome_of(accessibility.insert_at_caret(parsed->text, parsed->owner_pid)));
    }
    return line_of({{"error", "unreadable request"}});
}

OsResult<std::optional<FocusedText>> read_focused_text_answer(std::string_view line)
{
    auto const value = answer_value(line);
    if (!value.has_value())
        return malformed(line);
    if (value->is_null())
        return std::nullopt;
    if (!value->is_object())
        return malformed(line);
    auto const text = value->find("text");
    auto const caret = value->find("caret");
    if (text == value->end() || !text->is_string() || caret == value->end())
        return malformed(line);
    FocusedText focused{text->get<std::string>(), std::nullopt};
    if (caret->is_number_unsigned() && caret->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        focused.caret = caret->get<std::uint32_t>();
    else if (!caret->is_null())
        return malformed(line);
    return focused;
}

OsResult<std::optional<std::string>> read_text_answer(std::string_view line)
{
    auto const value = answer_value(line);
    if (!value.has_value() || !(value->is_null() || value->is_string()))
        return malformed(line);
    if (value->is_null())
        return std::nullopt;
    return value->get<std::string>();
}

OsResult<AccessibilityInsertion> read_insertion_answer(std::string_view line)
{
    json const answer = json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        return malformed(line);
    auto const outcome = answer.find("outcome");
    if (outcome == answer.end() || !outcome->is_string())
        return malformed(line);
    if (*outcome == "inserted")
        return AccessibilityInserted{};
    if (*outcome == "unsupported")
        return AccessibilityUnsupported{};
    auto const reason = answer.find("reason");
    if (*outcome == "failed" && reason != answer.end() && reason->is_string())
        return AccessibilityFailed{reason->get<std::string>()};
    return malformed(line);
}

}
