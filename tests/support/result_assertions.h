#pragma once

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <tl/expected.hpp>

// Assertions on tl::expected results that print the error when they fail, instead of
// "Value of: result.has_value() Actual: false":
//
//     EXPECT_OK(store->save());
//     ASSERT_OK(run_blocking_save());
//     ASSERT_OK_AND_ASSIGN(auto settings, load_settings(app));
//     EXPECT_ERROR(parse("{"));            // the result must hold an error
//
// The error is described by the first of `to_string()`, `text()` or a `message` member
// that its type has; any other type is only named as an error.
namespace parlavo::testing {

template <typename E> std::string describe_error(E const& error)
{
    if constexpr (requires {
                      {
                          error.to_string()
                      } -> std::convertible_to<std::string>;
                  })
        return error.to_string();
    else if constexpr (requires {
                           {
                               error.text()
                           } -> std::convertible_to<std::string>;
                       })
        return error.text();
    else if constexpr (requires {
                           {
                               error.message
                           } -> std::convertible_to<std::string>;
                       })
        return error.message;
    else
        return "(an error without a text)";
}

template <typename T, typename E>
::testing::AssertionResult is_ok(char const* expression, tl::expected<T, E> const& result)
{
    if (result.has_value())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << expression << " failed: " << describe_error(result.error());
}

template <typename T, typename E>
::testing::AssertionResult is_error(char const* expression, tl::expected<T, E> const& result)
{
    if (!result.has_value())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << expression << " succeeded where an error was expected";
}

}

#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::parlavo::testing::is_ok, expr)
#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::parlavo::testing::is_ok, expr)
#define EXPECT_ERROR(expr) EXPECT_PRED_FORMAT1(::parlavo::testing::is_error, expr)
#define ASSERT_ERROR(expr) ASSERT_PRED_FORMAT1(::parlavo::testing::is_error, expr)

#define PARLAVO_TEST_CONCAT_INNER(a, b) a##b
#define PARLAVO_TEST_CONCAT(a, b) PARLAVO_TEST_CONCAT_INNER(a, b)

// Declares (or assigns) `lhs` from the value of `expr`, or fails the test with the error.
// Usable only in functions returning void (as gtest's ASSERT_ macros).
#define ASSERT_OK_AND_ASSIGN(lhs, expr)                                                                                \
    PARLAVO_ASSERT_OK_AND_ASSIGN_IMPL(PARLAVO_TEST_CONCAT(parlavo_result_, __LINE__), lhs, expr)

#define PARLAVO_ASSERT_OK_AND_ASSIGN_IMPL(tmp, lhs, expr)                                                              \
    auto tmp = (expr);                                                                                                 \
    ASSERT_TRUE(tmp.has_value()) << #expr " failed: " << ::parlavo::testing::describe_error(tmp.error());              \
    lhs = std::move(tmp).value()
