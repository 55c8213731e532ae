/*
 * Checks duration_text and config_fingerprint, comparing plain results. Tables pair an input with
 * its expected text, or a changed config with a base one whose fingerprint it must not share.
 */
#include "transcription/duration_text.h"

#include <gtest/gtest.h>

#include "transcription/config_fingerprint.h"

namespace parlavo::transcription {
namespace {

using namespace std::chrono_literals;

TEST(DurationText, LargestUnitWithoutTrailingZeros)
{
    struct Case {
        std::chrono::nanoseconds duration;
        std::string_view text;
    };
    // Seconds are the largest unit, so 150s does not turn into minutes. Below one second the unit
    // is the largest with a whole part of at least 1: 1500us is "1.5ms", while 999us stays in µs.
    // Zero ends up in ns.
    Case const cases[] = {
        {60s, "60s"},     {12500ms, "12.5s"}, {60001ms, "60.001s"}, {150s, "150s"},      {1s + 1ns, "1.000000001s"},
        {250ms, "250ms"}, {1500us, "1.5ms"},  {999us, "999µs"},     {1234ns, "1.234µs"}, {999ns, "999ns"},
        {0ns, "0ns"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(duration_text(c.duration), c.text);
    }
}

SonioxConfig fingerprinted_config(std::string key, std::vector<std::string> hints, std::uint32_t rate = 16000,
                                  bool diarize = false)
{
    return {.api_key = std::move(key),
            .language_hints = std::move(hints),
            .context = std::nullopt,
            .sample_rate = rate,
            .enable_speaker_diarization = diarize};
}

TEST(ConfigFingerprint, ChangesWithEveryFieldButTheContext)
{
    auto const base = fingerprinted_config("key", {"en", "pt"});
    auto with_context = base;
    with_context.context = nlohmann::json{{"terms", {"Parlavo"}}};
    EXPECT_EQ(config_fingerprint(base), config_fingerprint(with_context));
    EXPECT_EQ(config_fingerprint(base), config_fingerprint(fingerprinted_config("key", {"en", "pt"})));

    struct Case {
        std::string_view name;
        SonioxConfig other;
    };
    // The two "text moved" cases join to the same characters as the base: key+en+pt, keyen+pt and
    // key+enp+t are each "keyenpt". A fingerprint over the bare joined strings could not tell them
    // apart, so the boundaries have to count.
    Case const cases[] = {
        {"key", fingerprinted_config("key2", {"en", "pt"})},
        {"hint order", fingerprinted_config("key", {"pt", "en"})},
        {"text moved between key and hints", fingerprinted_config("keyen", {"pt"})},
        {"text moved between hints", fingerprinted_config("key", {"enp", "t"})},
        {"sample rate", fingerprinted_config("key", {"en", "pt"}, 48000)},
        {"diarization", fingerprinted_config("key", {"en", "pt"}, 16000, true)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(config_fingerprint(base), config_fingerprint(c.other));
    }
}

}
}
