/*
 * Pins down the exact text of two Soniox messages, the config and the finalize request, and the
 * log line written while the config is built. Configs are compared as dumped JSON text, not as
 * trees, so a change of member order, spacing or number form fails as well as a changed value.
 */
#include "transcription/soniox_config.h"

#include <gtest/gtest.h>

#include "json/text.h"
#include "support/log_capture.h"

namespace parlavo::transcription {
namespace {

TEST(SonioxConfig, MessageTextByteForByte)
{
    struct Case {
        std::string_view name;
        SonioxConfig config;
        std::string_view text;
    };
    // Object members come out in alphabetical order at every depth, while arrays keep the caller's
    // order: {"y":0,"b":1} becomes {"b":1,"y":0}, but "Zeta" stays before "alpha". An empty
    // context optional leaves the member out; an optional holding a JSON null writes
    // "context":null. Adjacent raw literals join into one string, so the line breaks here add
    // nothing to the text.
    Case const cases[] = {
        {.name = "hints in the caller's order, no context",
         .config = {.api_key = "key-1",
                    .language_hints = {"pt", "en"},
                    .context = std::nullopt,
                    .sample_rate = 16000,
                    .enable_speaker_diarization = false},
         .text = R"({"api_key":"key-1","audio_format":"pcm_s16le","enable_endpoint_detection":true,)"
                 R"("enable_language_identification":false,"enable_speaker_diarization":false,)"
                 R"("language_hints":["pt","en"],"language_hints_strict":true,"model":"stt-rt-v4",)"
                 R"("num_channels":1,"sample_rate":16000})"},
        {.name = "empty hints stay strict",
         .config = {.api_key = "k",
                    .language_hints = {},
                    .context = std::nullopt,
                    .sample_rate = 48000,
                    .enable_speaker_diarization = true},
         .text = R"({"api_key":"k","audio_format":"pcm_s16le","enable_endpoint_detection":true,)"
                 R"("enable_language_identification":false,"enable_speaker_diarization":true,)"
                 R"("language_hints":[],"language_hints_strict":true,"model":"stt-rt-v4",)"
                 R"("num_channels":1,"sample_rate":48000})"},
        {.name = "context sorted inside and placed after audio_format",
         .config = {.api_key = "k",
                    .language_hints = {"de"},
                    .context =
                        nlohmann::json::parse(R"({"terms":["Zeta","alpha"],"general":{"z":1,"a":[{"y":0,"b":1}]}})"),
                    .sample_rate = 44100,
                    .enable_speaker_diarization = false},
         .text = R"({"api_key":"k","audio_format":"pcm_s16le",)"
                 R"("context":{"general":{"a":[{"b":1,"y":0}],"z":1},"terms":["Zeta","alpha"]},)"
                 R"("enable_endpoint_detection":true,"enable_language_identification":false,)"
                 R"("enable_speaker_diarization":false,"language_hints":["de"],"language_hints_strict":true,)"
                 R"("model":"stt-rt-v4","num_channels":1,"sample_rate":44100})"},
        {.name = "a present null context is sent as null",
         .config = {.api_key = "k",
                    .language_hints = {},
                    .context = nlohmann::json(nullptr),
                    .sample_rate = 16000,
                    .enable_speaker_diarization = false},
         .text = R"({"api_key":"k","audio_format":"pcm_s16le","context":null,"enable_endpoint_detection":true,)"
                 R"("enable_language_identification":false,"enable_speaker_diarization":false,)"
                 R"("language_hints":[],"language_hints_strict":true,"model":"stt-rt-v4",)"
                 R"("num_channels":1,"sample_rate":16000})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dump(build_soniox_config(c.config)), c.text);
    }
}

TEST(SonioxConfig, LogShowsTheKeyMaskedAndTheMessageKeepsIt)
{
    for (std::string const key : {"secret-speech-key", ""}) {
        SCOPED_TRACE(key);
        // A new capture per key, so the count of one record below holds for a single
        // build_soniox_config call.
        testing::LogCapture log;
        auto const message = build_soniox_config({.api_key = key,
                                                  .language_hints = {"en"},
                                                  .context = std::nullopt,
                                                  .sample_rate = 16000,
                                                  .enable_speaker_diarization = false});
        EXPECT_EQ(message["api_key"], key);

        // The expected line is made from the message itself, so the two may differ in api_key
        // alone. An empty key has to be shown as *** too.
        auto masked = message;
        masked["api_key"] = "***";
        auto const records = log.records();
        // Stops the test when the count is wrong, since records[0] must exist for the lines below.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, devlog::Level::Info);
        EXPECT_EQ(records[0].target, "parlavo_lib::transcription::warm_connection");
        EXPECT_EQ(records[0].message, "Soniox config: " + json::dump(masked));
        // find("") returns 0 for any string, so this check would always fail with an empty key.
        if (!key.empty()) {
            EXPECT_EQ(records[0].message.find(key), std::string::npos);
        }
    }
}

TEST(SonioxConfig, FinalizeMessageText)
{
    // Compared as returned, without json::dump: finalize_message already gives the finished text.
    EXPECT_EQ(finalize_message(), R"({"trailing_silence_ms":100,"type":"finalize"})");
}

}
}
