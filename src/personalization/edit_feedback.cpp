/*
 * Compares what the user left in the focused field with what was injected and keeps moderate edits
 * as correction pairs. edit_feedback runs the steps in a fixed order: delay, field read,
 * exact-match check, isolate_edited_region, word_similarity, store. A step that finds nothing to
 * learn from ends the task early. The field read and the store go through run_blocking, while the
 * text comparison runs in the coroutine itself.
 */
#include "personalization/edit_feedback.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "devlog/log.h"
#include "personalization/correction_pair.h"
#include "personalization/word_sets.h"
#include "platform/accessibility.h"
#include "runtime/run_blocking.h"
#include "text/lower_case_index.h"
#include "text/words.h"

namespace parlavo::personalization {
namespace {

constexpr std::string_view edit_feedback_log_target = "parlavo_lib::pipeline::orchestrator";

// Below this the user rewrote the text rather than fixed it; above it the change was only
// letter case or word order, nothing to learn from.
constexpr double min_similarity = 0.3;
// Both bounds are themselves accepted: a similarity of exactly 0.3 or 0.99 still leads to a stored
// pair.
constexpr double max_similarity = 0.99;

constexpr std::size_t max_anchor_words = 3;

// A read that throws is a field that could not be read, like one that answers nothing.
runtime::asio::awaitable<std::optional<std::string>> read_field(EditFeedbackLinks const& links)
{
    // The job holds its own shared pointer, so the accessibility object stays alive for as long as
    // the job does.
    auto read = [accessibility = links.accessibility] { return accessibility->focused_element_text(); };
    try {
        co_return co_await runtime::run_blocking(links.blocking, std::move(read));
    } catch (std::exception const&) {
        co_return std::nullopt;
    }
}

}

// Both parameters are taken by value because the task outlives the call that spawned it; only the
// clock inside the links is a reference.
runtime::asio::awaitable<void> edit_feedback(EditFeedbackLinks links, std::string injected_text)
{
    co_await links.clock.sleep_for(links.timings.edit_feedback_delay);

    // This reads whatever has the focus now, which need not be the field that got the text; the
    // anchor search below turns away a field without both ends.
    auto const field_text = co_await read_field(links);
    if (!field_text.has_value()) {
        PLOG_DEBUG(edit_feedback_log_target, "Edit feedback: could not read text field after injection");
        co_return;
    }
    // A substring test, so other text around the injected part does not count as an edit.
    if (field_text->find(injected_text) != std::string::npos) {
        PLOG_DEBUG(edit_feedback_log_target, "Edit feedback: text unchanged");
        co_return;
    }
    auto region = isolate_edited_region(*field_text, injected_text);
    if (!region.has_value()) {
        PLOG_DEBUG(edit_feedback_log_target, "Edit feedback: could not isolate edited region");
        co_return;
    }
    if (region->empty() || *region == injected_text)
        co_return;

    // With "please send the reprot to Ana today" corrected to "report", both sets have 7 words and
    // share 6, so the similarity is 6/7, about 0.86, and the pair is stored.
    auto const similarity = word_similarity(injected_text, *region);
    if (similarity < min_similarity || similarity > max_similarity) {
        PLOG_DEBUG(edit_feedback_log_target, "Edit feedback: similarity {:.2f} outside range, skipping", similarity);
        co_return;
    }
    PLOG_INFO(edit_feedback_log_target, "Edit feedback: user edited text (similarity={:.2f}), storing correction pair",
              similarity);
    // The similarity is computed before this point because both strings are moved away here; the
    // lambda is mutable so that it can move them on.
    auto store = [app = links.app, raw = std::move(injected_text), corrected = std::move(*region)]() mutable {
        return store_correction_pair(app, std::move(raw), std::move(corrected));
    };
    auto stored = co_await runtime::run_blocking(links.blocking, std::move(store));
    if (!stored.has_value())
        PLOG_DEBUG(edit_feedback_log_target, "Edit feedback: failed to store pair: {}", stored.error());
}

std::optional<std::string> isolate_edited_region(std::string_view field_text, std::string_view injected_text)
{
    auto const words = text::split_white_space(injected_text);
    if (words.size() <= 2)
        return std::nullopt;
    // Taking at most half the words keeps head and tail from overlapping: 3 words give anchors of
    // 1, 7 words give 3, and 20 words still give 3.
    auto const anchor_words = std::min(words.size() / 2, max_anchor_words);
    auto const head = text::join({words.begin(), words.begin() + static_cast<std::ptrdiff_t>(anchor_words)}, " ");
    auto const tail = text::join({words.end() - static_cast<std::ptrdiff_t>(anchor_words), words.end()}, " ");

    // Lower-casing can change a character's byte length, so the spans have to be offsets into the
    // original field_text for the final substr to cut correctly.
    text::LowerCaseIndex const field(field_text);
    auto const head_span = field.find(text::lower_case_characters(head));
    if (!head_span.has_value())
        return std::nullopt;
    // Starting at the end of the head keeps the tail behind it, so the length computed below
    // cannot wrap around.
    auto const tail_span = field.find(text::lower_case_characters(tail), head_span->end);
    if (!tail_span.has_value())
        return std::nullopt;
    return std::string(field_text.substr(head_span->begin, tail_span->end - head_span->begin));
}

double word_similarity(std::string_view a, std::string_view b)
{
    auto const a_words = lower_case_word_set(a);
    auto const b_words = lower_case_word_set(b);
    // Needed because shared_word_ratio gives 0 for two empty sets, while two texts without words
    // count as equal here.
    if (a_words.empty() && b_words.empty())
        return 1.0;
    return shared_word_ratio(a_words, b_words);
}

}
