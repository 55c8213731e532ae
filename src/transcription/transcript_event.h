#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

// What a speech session tells the dictation pipeline: the transcript as it grows, the text
// it ends with, and how it ended. The session's two tasks send these on the pipeline's
// bounded event channel; the pipeline reads them on the runtime thread.
namespace parlavo::transcription {

// The figures of one session, sent once when the service reports the finish.
struct SessionStats {
    std::uint64_t interims = 0;            // Interim events sent
    std::uint64_t finals = 0;              // 1 when the finish carried text
    std::uint64_t max_interim_words = 0;   // largest word count of an Interim text
    std::uint64_t promoted_words = 0;      // word count of the text at the finish
    double elapsed_secs = 0;               // from the receiver's start to the finish
    std::optional<double> avg_confidence;  // none when no token carried a confidence
    bool operator==(SessionStats const&) const = default;
};

struct TranscriptEvent {
    // The whole transcript so far (not a difference), trimmed and never empty.
    struct Interim {
        explicit Interim(std::string text_)
            : text(std::move(text_))
        {
        }
        std::string text;
        bool operator==(Interim const&) const = default;
    };
    // The text the session ends with, trimmed and never empty.
    struct Final {
        explicit Final(std::string text_)
            : text(std::move(text_))
        {
        }
        std::string text;
        bool operator==(Final const&) const = default;
    };
    // The service reported an error, or reading or sending failed.
    struct Error {
        explicit Error(std::string text_)
            : text(std::move(text_))
        {
        }
        std::string text;
        bool operator==(Error const&) const = default;
    };
    // The session is over (finish, error report or Close from the service).
    struct Closed {
        bool operator==(Closed const&) const = default;
    };
    // No transcript arrived within the liveness time-out of the session's start.
    struct LivenessTimeout {
        bool operator==(LivenessTimeout const&) const = default;
    };
    struct Stats {
        explicit Stats(SessionStats stats_)
            : stats(stats_)
        {
        }
        SessionStats stats;
        bool operator==(Stats const&) const = default;
    };

    using Value = std::variant<Interim, Final, Error, Closed, LivenessTimeout, Stats>;

    template <typename Kind>
        requires std::is_constructible_v<Value, Kind>
    TranscriptEvent(Kind kind)
        : value(std::move(kind))
    {
    }

    template <typename Kind> Kind const* get_if() const { return std::get_if<Kind>(&value); }

    Value value;
    bool operator==(TranscriptEvent const&) const = default;
};

// Interim("hello"), Closed, Stats(interims=2, ...): for log lines and test failures.
std::string describe(TranscriptEvent const& event);

}

template <> struct fmt::formatter<parlavo::transcription::TranscriptEvent> : fmt::formatter<std::string_view> {
    auto format(parlavo::transcription::TranscriptEvent const& event, format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(parlavo::transcription::describe(event), ctx);
    }
};
