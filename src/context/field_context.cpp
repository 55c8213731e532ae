/*
 * Reads the focused field on the blocking pool, then hands the text and caret to the extractor; a
 * failed read, an absent text and a too short excerpt all end as none.
 */
#include "context/field_context.h"

#include <exception>

#include "platform/accessibility.h"
#include "runtime/run_blocking.h"

namespace parlavo::context {

runtime::asio::awaitable<std::optional<ContextWindow>> capture_field_context(
    std::shared_ptr<platform::Accessibility> accessibility, boost::asio::thread_pool::executor_type blocking)
{
    // The closure owns a share of the service, which keeps it alive for as long as the read may
    // still be running.
    auto read = [accessibility = std::move(accessibility)] { return accessibility->focused_text_with_caret(); };
    std::optional<platform::FocusedText> focused;
    try {
        focused = co_await runtime::run_blocking(blocking, std::move(read));
    } catch (std::exception const&) {
        // A read that failed leaves the dictation without context, as an unreadable field does.
        co_return std::nullopt;
    }
    if (!focused.has_value())
        co_return std::nullopt;
    co_return extract_context_window(*focused);
}

}
