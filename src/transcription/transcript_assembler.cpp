/*
 * Turns a session's token messages into one running transcript and keeps the figures reported
 * about it. Each add() first averages the confidences, then sorts the kept tokens into final and
 * non-final text, and returns both joined by text(). In single-speaker mode keep_speaker() decides
 * on each word token and fixes the speaker on the way, so the order of the messages matters.
 */
#include "transcription/transcript_assembler.h"

#include <algorithm>

#include <fmt/format.h>

#include "devlog/log.h"
#include "text/debug_form.h"
#include "text/words.h"

namespace parlavo::transcription {
namespace {

constexpr std::string_view transcript_assembler_log_target = "parlavo_lib::transcription::soniox";

// Diarization is checked in the log on the first few messages only.
constexpr std::uint64_t diarization_check_messages = 5;
constexpr std::size_t diarization_preview_tokens = 3;

// ["\"Hello\" spk=None", ...], each item quoted with escapes.
std::string quoted_list(std::vector<std::string> const& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += fmt::format("{}{:?}", i == 0 ? "" : ", ", items[i]);
    return out + "]";
}

}

TranscriptAssembler::TranscriptAssembler(bool single_speaker)
    : m_single_speaker(single_speaker)
{
}

std::string TranscriptAssembler::add(std::vector<SonioxToken> const& tokens, std::uint64_t message_number)
{
    // Averages within the message first, so a long message weighs no more than a short one:
    // confidences 0.9 and 0.7, then 0.4 in the next message, give (0.8 + 0.4) / 2 = 0.6. Tokens
    // dropped further down count here too.
    double sum = 0;
    std::uint64_t count = 0;
    for (auto const& token : tokens) {
        if (token.confidence) {
            sum += *token.confidence;
            ++count;
        }
    }
    // A message without confidences is left out of the mean, which also avoids dividing by zero.
    if (count > 0) {
        m_confidence_sum += sum / static_cast<double>(count);
        ++m_confidence_count;
    }

    if (m_single_speaker && message_number <= diarization_check_messages) {
        PLOG_INFO(transcript_assembler_log_target, "Diarization check (msg {}): {}", message_number,
                  quoted_list(preview_tokens(tokens, diarization_preview_tokens)));
    }

    std::string final_part;
    std::string nonfinal_part;
    for (auto const& token : tokens) {
        if (token.is_control())
            continue;
        // Control tokens are gone by now, so they can neither lock a speaker nor enter the speaker
        // counts.
        if (m_single_speaker && !keep_speaker(token))
            continue;
        (token.is_final ? final_part : nonfinal_part) += token.text;
    }
    m_final += final_part;
    // Replaced even when empty: after a non-final "Hel", a message with only the final "Hello"
    // leaves "Hello", not "HelloHel".
    m_nonfinal = std::move(nonfinal_part);
    return text();
}

bool TranscriptAssembler::keep_speaker(SonioxToken const& token)
{
    ++(token.speaker ? m_with_speaker : m_without_speaker);
    // Label "0" is what the service gives before it has told the voices apart.
    if (!token.speaker || *token.speaker == "0")
        return true;
    // The first real label wins for the rest of the session; unlabelled and "0" tokens pass above
    // even after the lock.
    if (!m_locked_speaker) {
        PLOG_INFO(transcript_assembler_log_target, "Single speaker mode: locked to speaker {}", *token.speaker);
        m_locked_speaker = token.speaker;
        return true;
    }
    if (*token.speaker != *m_locked_speaker) {
        PLOG_DEBUG(transcript_assembler_log_target, "Single speaker: filtering speaker {} (primary: {})",
                   *token.speaker, *m_locked_speaker);
        return false;
    }
    return true;
}

std::string TranscriptAssembler::text() const
{
    // Trims only the returned copy; the stored pieces keep their edge spaces, which separate them
    // from the words of later messages.
    return std::string(text::trim_white_space(fmt::format("{}{}", m_final, m_nonfinal)));
}

void TranscriptAssembler::clear()
{
    m_final.clear();
    m_nonfinal.clear();
}

std::optional<double> TranscriptAssembler::average_confidence() const
{
    if (m_confidence_count == 0)
        return std::nullopt;
    return m_confidence_sum / static_cast<double>(m_confidence_count);
}

void TranscriptAssembler::log_speaker_summary() const
{
    if (!m_single_speaker)
        return;
    PLOG_INFO(transcript_assembler_log_target, "Diarization summary: {} tokens with speaker, {} without, primary={}",
              m_with_speaker, m_without_speaker, text::debug_optional(m_locked_speaker));
    if (m_with_speaker == 0 && m_without_speaker > 0) {
        PLOG_WARN(transcript_assembler_log_target,
                  "No speaker labels received! Soniox may not support diarization with the current "
                  "model. Check that the model supports enable_speaker_diarization.");
    }
}

std::vector<std::string> preview_tokens(std::vector<SonioxToken> const& tokens, std::size_t count)
{
    std::vector<std::string> previews;
    for (std::size_t i = 0; i < std::min(count, tokens.size()); ++i) {
        previews.push_back(fmt::format("\"{}\" spk={}", text::first_characters(tokens[i].text, 10),
                                       text::debug_optional(tokens[i].speaker)));
    }
    return previews;
}

}
