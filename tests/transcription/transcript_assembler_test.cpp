/*
 * Feeds token messages to TranscriptAssembler and checks the transcript it returns, the speaker
 * filter, the log lines and the average confidence. The assembler keeps final text, the locked
 * speaker and its counts between calls, so the order of add calls matters and each table case gets
 * a new one. The last test covers the text helpers for trimming, counting and cutting.
 */
#include "transcription/transcript_assembler.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "text/words.h"

namespace parlavo::transcription {
namespace {

SonioxToken token(std::string text, bool is_final, std::optional<std::string> speaker = std::nullopt,
                  std::optional<double> confidence = std::nullopt)
{
    SonioxToken t;
    t.text = std::move(text);
    t.is_final = is_final;
    t.speaker = std::move(speaker);
    t.confidence = confidence;
    return t;
}

using Message = std::vector<SonioxToken>;

// The transcript after each message, fed in order.
std::vector<std::string> transcripts(TranscriptAssembler& assembler, std::vector<Message> const& messages)
{
    std::vector<std::string> out;
    std::uint64_t number = 0;
    for (auto const& message : messages)
        out.push_back(assembler.add(message, ++number));
    return out;
}

TEST(TranscriptAssembler, FinalsStayAndNonFinalsAreReplaced)
{
    struct Case {
        std::string_view name;
        std::vector<Message> messages;
        std::vector<std::string> expected;
    };
    // A message replaces the whole non-final part, while final text only grows. In the first case
    // A and B are final, giving "AB"; C is pending, giving "ABC"; the next message holds no C, so
    // D lands straight after AB as "ABD". A message with only a control token replaces the pending
    // part with nothing, and "Hi the" falls back to "Hi".
    Case const cases[] = {
        {.name = "non-final C is gone once only a final D follows",
         .messages = {{token("A", true), token("B", true)}, {token("C", false)}, {token("D", true)}},
         .expected = {"AB", "ABC", "ABD"}},
        {.name = "unchanged transcripts are repeated, not deduplicated",
         .messages = {{token(" one", false)}, {token(" one", false)}},
         .expected = {"one", "one"}},
        {.name = "white space at both ends never reaches the text",
         .messages = {{token(" Hello", true), token(" world ", false)}},
         .expected = {"Hello world"}},
        {.name = "control tokens carry no words and still clear the non-final part",
         .messages = {{token(" Hi", true), token(" the", false)}, {token("<fin>", true)}, {token("<end>", false)}},
         .expected = {"Hi the", "Hi", "Hi"}},
        {.name = "only control tokens and nothing final give an empty transcript",
         .messages = {{token("<end>", true)}},
         .expected = {""}},
        {.name = "unicode white space is trimmed too",
         .messages = {{token("\u3000Olá\u00a0", true)}},
         .expected = {"Olá"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptAssembler assembler(false);
        EXPECT_EQ(transcripts(assembler, c.messages), c.expected);
    }
}

TEST(TranscriptAssembler, SingleSpeakerKeepsTheFirstLabelHeard)
{
    struct Case {
        std::string_view name;
        bool single_speaker;
        Message message;
        std::string expected;
    };
    // The first label other than "0" becomes the locked speaker. In the second case "0" passes
    // without locking, "2" locks, "3" is dropped, and the later "0" still passes, giving "abd".
    // Non-final tokens go through the same filter: in the third case the pending "c" with label
    // "6" is dropped.
    Case const cases[] = {
        {.name = "labels 1, 2, 1: speaker 2 is dropped",
         .single_speaker = true,
         .message = {token("a", true, "1"), token("b", true, "2"), token("c", true, "1")},
         .expected = "ac"},
        {.name = "label 0 stays without locking, 2 locks, 3 is dropped",
         .single_speaker = true,
         .message = {token("a", true, "0"), token("b", true, "2"), token("c", true, "3"), token("d", false, "0")},
         .expected = "abd"},
        {.name = "tokens without a label always stay",
         .single_speaker = true,
         .message = {token("a", true, "5"), token("b", true), token("c", false, "6")},
         .expected = "ab"},
        {.name = "without the flag every speaker is kept",
         .single_speaker = false,
         .message = {token("a", true, "1"), token("b", true, "2")},
         .expected = "ab"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptAssembler assembler(c.single_speaker);
        EXPECT_EQ(assembler.add(c.message, 1), c.expected);
    }
}

TEST(TranscriptAssembler, SpeakerLockHoldsAcrossMessagesAndClear)
{
    testing::LogCapture log;
    TranscriptAssembler assembler(true);
    assembler.add({token("<fin>", true, "7"), token("a", true, "2")}, 1);
    // Takes away the text but not the lock: the next result is "c", not "ac", and speaker 3 is
    // still dropped. The lock line is logged once, although speaker 2 is heard again.
    assembler.clear();
    EXPECT_EQ(assembler.add({token("b", true, "3"), token("c", true, "2")}, 2), "c");
    EXPECT_EQ(log.count("Single speaker mode: locked to speaker 2"), 1u);
    EXPECT_TRUE(log.contains(devlog::Level::Debug, "Single speaker: filtering speaker 3 (primary: 2)"));
    // The control token was dropped before it could lock speaker 7.
    EXPECT_FALSE(log.contains("locked to speaker 7"));
}

TEST(TranscriptAssembler, DiarizationLogLines)
{
    testing::LogCapture log;
    TranscriptAssembler assembler(true);
    for (std::uint64_t n = 1; n <= 6; ++n)
        assembler.add({token(" Bonjour tout le monde", true, "1"), token("\"x\"", false), token("z", false)}, n);
    // Six messages go in and five lines come out: the number of these lines is capped.
    EXPECT_EQ(log.count("Diarization check (msg "), 5u);
    // The token text is cut to ten characters, " Bonjour t" with its leading space. An item is
    // first built with plain quotes around the text, as in ""x"" spk=None, then quoted and escaped
    // as a whole. The literal needs the delimiter x because the text itself holds )", which would
    // end an ordinary raw string.
    EXPECT_TRUE(log.contains(devlog::Level::Info, R"x(Diarization check (msg 1): ["\" Bonjour t\" spk=Some(\"1\")", )x"
                                                  R"x("\"\"x\"\" spk=None", "\"z\" spk=None"])x"));

    assembler.log_speaker_summary();
    // Six messages of three tokens, one of them labelled: 6 with a speaker and 6 * 2 = 12 without.
    // The summary counts all six messages, unlike the capped check lines.
    EXPECT_TRUE(log.contains(devlog::Level::Info,
                             R"(Diarization summary: 6 tokens with speaker, 12 without, primary=Some("1"))"));
    EXPECT_FALSE(log.contains("No speaker labels received!"));
}

TEST(TranscriptAssembler, WarnsWhenTheServiceSendsNoLabelsAtAll)
{
    testing::LogCapture log;
    TranscriptAssembler assembler(true);
    assembler.add({token("a", true), token("b", false)}, 1);
    assembler.log_speaker_summary();
    EXPECT_TRUE(log.contains("Diarization summary: 0 tokens with speaker, 2 without, primary=None"));
    EXPECT_TRUE(log.contains(devlog::Level::Warn, "No speaker labels received! Soniox may not support diarization"));

    // Without the flag there is nothing to summarise.
    testing::LogCapture quiet;
    TranscriptAssembler plain(false);
    plain.add({token("a", true)}, 1);
    plain.log_speaker_summary();
    EXPECT_EQ(quiet.count("Diarization"), 0u);
}

TEST(TranscriptAssembler, AverageConfidenceIsTheMeanOfMessageMeans)
{
    TranscriptAssembler assembler(true);
    EXPECT_EQ(assembler.average_confidence(), std::nullopt);
    // A message with no confidence in its tokens adds nothing to the average, not a zero.
    assembler.add({token("a", true)}, 1);
    EXPECT_EQ(assembler.average_confidence(), std::nullopt);
    // Control tokens and filtered speakers count: 0.5 and 1.0 give 0.75.
    assembler.add({token("a", true, "1", 0.5), token("<end>", true, std::nullopt, 1.0), token("b", true, "2", 0.75)},
                  2);
    assembler.add({token("c", false, std::nullopt, 1.0)}, 3);
    ASSERT_TRUE(assembler.average_confidence().has_value());
    // The message means are 0.75 and 1.0, so the result is 0.875. Pooling the four values would
    // give 3.25 / 4 = 0.8125, and leaving out the control token would make the first mean 0.625.
    EXPECT_DOUBLE_EQ(*assembler.average_confidence(), (0.75 + 1.0) / 2);
}

TEST(TranscriptWords, CountAndTrimOverUnicodeWhiteSpace)
{
    struct Case {
        std::string_view text;
        std::string_view trimmed;
        std::uint64_t words;
    };
    // Trimming touches the ends only, so the double space in "one  two" stays; counting treats a
    // run of white space as one gap and gives 3. U+00A0, U+2003 and U+3000 are white space here, a
    // hyphen is not.
    Case const cases[] = {
        {"", "", 0},
        {"   ", "", 0},
        {" one  two\tthree\n", "one  two\tthree", 3},
        {"\u00a0um\u2003dois\u3000", "um\u2003dois", 2},
        {"não-separado", "não-separado", 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::trim_white_space(c.text), c.trimmed);
        EXPECT_EQ(text::count_words(c.text), c.words);
    }
    // Counts characters, not bytes: in UTF-8 "açã" takes five bytes. A text shorter than the limit
    // comes back whole.
    EXPECT_EQ(text::first_characters("ação123", 3), "açã");
    EXPECT_EQ(text::first_characters("ab", 10), "ab");
}

}
}
