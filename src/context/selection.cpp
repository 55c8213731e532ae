#include "context/selection.h"

#include "devlog/log.h"
#include "platform/accessibility.h"
#include "platform/clipboard.h"
#include "platform/terminal_windows.h"
#include "text/words.h"

namespace parlavo::context {
namespace {

constexpr std::string_view log_target = "parlavo_lib::context::selection";

std::optional<std::string> non_empty(std::optional<std::string> text)
{
    if (text.has_value() && text->empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> primary_selection(platform::Clipboard& clipboard)
{
    auto selection = clipboard.read_selection();
    if (!selection.has_value())
        return std::nullopt;
    return non_empty(std::move(selection).value());
}

}

std::optional<std::string> capture_selected_text(platform::Accessibility& accessibility, platform::Clipboard& clipboard,
                                                 std::optional<std::string> const& window_class)
{
    auto selected = non_empty(accessibility.selected_text());
    // The primary selection is whatever was last highlighted anywhere on the desktop, often in
    // another program. It stands in only for a field the accessibility service cannot read: a
    // readable field without a selection has none, and another program's highlighted text
    // would be written into it in front of the dictation.
    bool const terminal = window_class && platform::is_terminal_window_class(*window_class);
    if (!selected.has_value() && !terminal && !accessibility.focused_element_text().has_value())
        selected = primary_selection(clipboard);
    if (!selected.has_value()) {
        PLOG_INFO(log_target, "capture_selected_text: no selection detected");
        return std::nullopt;
    }
    PLOG_INFO(log_target, "capture_selected_text: captured {} chars", text::character_count(*selected));
    return selected;
}

}
