/*
 * Pins the JSON that AuthState and SignUpOutcome produce. The first test compares the written text
 * character by character, so key order, nulls and escaping all count. The second parses the text
 * of an AuthState and compares it with its value tree, which ties the two forms together but does
 * not look at key order.
 */
#include "auth/auth_state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace parlavo::auth {
namespace {

TEST(AuthStateJson, KeysInDeclarationOrderWithNullForAbsentValues)
{
    struct Case {
        std::string_view name;
        // Owns its text because write_json results are temporaries, while the views beside it
        // point at literals.
        std::string text;
        std::string_view expected;
    };
    AuthState const signed_in{.is_signed_in = true, .email = "ana@example.com", .onboarding_completed = true};
    AuthState const signed_out{};
    Case const cases[] = {
        {.name = "signed in",
         .text = signed_in.write_json(),
         .expected = R"({"is_signed_in":true,"email":"ana@example.com","onboarding_completed":true})"},
        {.name = "no email",
         .text = signed_out.write_json(),
         .expected = R"({"is_signed_in":false,"email":null,"onboarding_completed":false})"},
        {.name = "email escaped",
         .text = AuthState{.is_signed_in = true, .email = "a\"b\\c", .onboarding_completed = false}.write_json(),
         .expected = R"({"is_signed_in":true,"email":"a\"b\\c","onboarding_completed":false})"},
        {.name = "sign-up awaiting confirmation",
         .text = SignUpOutcome{.needs_confirmation = true, .auth_state = std::nullopt}.write_json(),
         .expected = R"({"needs_confirmation":true,"auth_state":null})"},
        {.name = "sign-up signed in",
         .text = SignUpOutcome{.needs_confirmation = false, .auth_state = signed_in}.write_json(),
         .expected =
             R"({"needs_confirmation":false,"auth_state":{"is_signed_in":true,"email":"ana@example.com","onboarding_completed":true}})"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(AuthStateJson, ValueTreeMatchesTheText)
{
    // One state has no email and the other an empty one, so null and an empty string must stay
    // distinct in both forms.
    for (auto const& state :
         {AuthState{}, AuthState{.is_signed_in = true, .email = "", .onboarding_completed = true}}) {
        EXPECT_EQ(state.to_json_value(), nlohmann::json::parse(state.write_json()));
    }
}

}
}
