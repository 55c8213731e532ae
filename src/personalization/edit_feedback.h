#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/thread_pool.hpp>

#include "core/app_handle.h"
#include "personalization/timings.h"
#include "runtime/awaitable.h"
#include "runtime/clock.h"

namespace parlavo::platform {
class Accessibility;
}

// Learns from the user's own fixes: a while after a corrected dictation was injected, the
// focused field is read again, the stretch that corresponds to the injected text is found,
// and when it is a moderate edit of it (similar, not the same) the pair (injected text,
// user's version) is stored as a correction pair.
//
// The end of a dictation spawns edit_feedback on the runtime and never awaits it; it holds
// no pipeline state, so a new dictation may start while it waits. The field is read on the
// blocking pool, and so is the store.
namespace parlavo::personalization {

struct EditFeedbackLinks {
    core::AppHandle app;
    std::shared_ptr<platform::Accessibility> accessibility;
    boost::asio::thread_pool::executor_type blocking;
    runtime::Clock& clock;  // outlives the task: the process's clock, or a test's
    Timings timings{};
};

// The task body. Every way it ends is a log line, none reaches the user.
runtime::asio::awaitable<void> edit_feedback(EditFeedbackLinks links, std::string injected_text);

// The stretch of `field_text` from the first occurrence of the injected text's first words
// (up to three, half its words at most) to the first occurrence after it of its last words,
// matched regardless of letter case and returned as the field holds it. None when the
// injected text has two words or fewer, or when either end is not found.
std::optional<std::string> isolate_edited_region(std::string_view field_text, std::string_view injected_text);

// The share of the lower-case words of `a` and `b` (as sets) that both hold, relative to
// the larger set; 1 when both have no words.
double word_similarity(std::string_view a, std::string_view b);

}
