/*
 * Renders a transcript event as one line of text: describe() visits the variant, and Describe
 * holds one overload for each kind, so a kind added without an overload does not compile.
 */
#include "transcription/transcript_event.h"

#include <fmt/format.h>

namespace parlavo::transcription {
namespace {

struct Describe {
    // The {:?} format quotes the text and escapes line breaks and quotes, so an event stays on one
    // line.
    std::string operator()(TranscriptEvent::Interim const& e) const { return fmt::format("Interim({:?})", e.text); }
    std::string operator()(TranscriptEvent::Final const& e) const { return fmt::format("Final({:?})", e.text); }
    std::string operator()(TranscriptEvent::Error const& e) const { return fmt::format("Error({:?})", e.text); }
    std::string operator()(TranscriptEvent::Closed const&) const { return "Closed"; }
    std::string operator()(TranscriptEvent::LivenessTimeout const&) const { return "LivenessTimeout"; }
    std::string operator()(TranscriptEvent::Stats const& e) const
    {
        auto const& s = e.stats;
        // A missing mean reads None, a mean of 0.5 reads Some(0.5).
        auto confidence = s.avg_confidence ? fmt::format("Some({})", *s.avg_confidence) : std::string("None");
        return fmt::format("Stats(interims={}, finals={}, max_interim_words={}, promoted_words={}, elapsed_secs={}, "
                           "avg_confidence={})",
                           s.interims, s.finals, s.max_interim_words, s.promoted_words, s.elapsed_secs, confidence);
    }
};

}

std::string describe(TranscriptEvent const& event) { return std::visit(Describe{}, event.value); }

}
