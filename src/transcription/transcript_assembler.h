#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transcription/soniox_response.h"

// Builds a session's transcript from the service's token messages. Final tokens are kept
// for good; the non-final tokens of a message replace those of the previous one, since the
// service may still revise them. Control tokens carry no words and are dropped. In
// single-speaker mode the first speaker label heard (other than "0") is locked, and the
// words of every other speaker are dropped, so a voice in the background does not end up in
// the dictation.
//
// Owned by one session's transcript receiver; no locking, one thread at a time.
namespace parlavo::transcription {

class TranscriptAssembler {
public:
    explicit TranscriptAssembler(bool single_speaker);

    // Takes the tokens of one message (the session's `message_number`-th, for the log) and
    // returns the transcript so far: final text, then the latest non-final text, trimmed.
    std::string add(std::vector<SonioxToken> const& tokens, std::uint64_t message_number);

    // The transcript so far, trimmed.
    std::string text() const;
    // Forgets the transcript (the speaker lock and the figures stay).
    void clear();

    // The mean of the per-message mean confidences; none when no token had one.
    std::optional<double> average_confidence() const;
    // In single-speaker mode: the summary of the speaker labels seen, and a warning when the
    // service sent none at all.
    void log_speaker_summary() const;

private:
    // False when the token belongs to a speaker other than the locked one.
    bool keep_speaker(SonioxToken const& token);

    bool m_single_speaker;
    std::string m_final;
    std::string m_nonfinal;
    std::optional<std::string> m_locked_speaker;
    std::uint64_t m_with_speaker = 0;
    std::uint64_t m_without_speaker = 0;
    double m_confidence_sum = 0;
    std::uint64_t m_confidence_count = 0;
};

// For each of the first `count` tokens, its first 10 characters in quotes and its speaker:
// "\"Hello\" spk=Some(\"1\")". For the diarization log line only.
std::vector<std::string> preview_tokens(std::vector<SonioxToken> const& tokens, std::size_t count);

}
