/*
 * Pins the texts that users and callers get from an AppError, whichever kind of error it was built
 * from. Display goes through to_string and the fmt formatter, which must agree, and to_json_value
 * wraps the same text as a plain JSON string.
 */
#include "core/app_error.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::core {
namespace {

TEST(AppError, DisplayTexts)
{
    struct Case {
        std::string_view name;
        AppError error;
        std::string_view text;
    };
    // The named kinds put a prefix before their message, even an empty one. I/O, JSON and other
    // errors show their own text without a prefix, and a JSON position is added only when one is
    // given.
    Case const cases[] = {
        {"audio", AppError::audio("no device"), "Audio error: no device"},
        {"transcription", AppError::transcription("x"), "Transcription error: x"},
        {"correction", AppError::correction("x"), "Correction error: x"},
        {"injection", AppError::injection("x"), "Injection error: x"},
        {"empty config keeps the space", AppError::config(""), "Config error: "},
        {"pipeline", AppError::pipeline("x"), "Pipeline error: x"},
        {"history", AppError::history("Failed to open history store: gone"),
         "History error: Failed to open history store: gone"},
        {"text kept unchanged", AppError::config("a \"b\" {c}\nd"), "Config error: a \"b\" {c}\nd"},
        {"os error", IoError::from_errno(ENOENT), "No such file or directory (os error 2)"},
        {"custom io", IoError::custom("disk full"), "disk full"},
        {"json from a value tree", json::JsonError("missing field `hotkey`"), "missing field `hotkey`"},
        {"json from text", json::JsonError("expected value", json::Position{3, 7}),
         "expected value at line 3 column 7"},
        {"other shows the outermost message", OtherError{"loading failed", {"disk", "sector"}}, "loading failed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
    }
}

TEST(AppError, JsonValueIsThePlainDisplayString)
{
    auto const value = AppError::config("a \"quoted\"\nline").to_json_value();
    ASSERT_TRUE(value.is_string());
    // dump escapes the quotes and the line break again, so the value itself holds the raw
    // characters.
    EXPECT_EQ(value.dump(), R"("Config error: a \"quoted\"\nline")");
}

}
}
