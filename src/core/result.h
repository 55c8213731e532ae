#pragma once

#include <tl/expected.hpp>

#include "core/app_error.h"

// Errors are values: every fallible operation returns Result<T>.
namespace parlavo {

using core::AppError;

// A Result that nobody looks at is a failure nobody hears about, so dropping one does not
// compile. Everything else is tl::expected's own interface.
template <typename T> class [[nodiscard]] Result : public tl::expected<T, AppError> {
public:
    using tl::expected<T, AppError>::expected;

    Result(tl::expected<T, AppError> other)
        : tl::expected<T, AppError>(std::move(other))
    {
    }
};

inline tl::unexpected<AppError> make_error(AppError error) { return tl::unexpected<AppError>(std::move(error)); }

}

#define PARLAVO_CONCAT_INNER(a, b) a##b
#define PARLAVO_CONCAT(a, b) PARLAVO_CONCAT_INNER(a, b)

// RETURN_IF_ERROR(expr): returns the error of a Result<void> (or any Result) from the
// enclosing function. ASSIGN_OR_RETURN(lhs, expr): declares or assigns lhs from the value,
// or returns the error. CO_ variants do the same with co_return inside coroutines.
#define RETURN_IF_ERROR(expr)                                                                                          \
    do {                                                                                                               \
        auto&& parlavo_result_ = (expr);                                                                               \
        if (!parlavo_result_.has_value())                                                                              \
            return ::tl::unexpected(std::move(parlavo_result_).error());                                               \
    } while (0)

#define CO_RETURN_IF_ERROR(expr)                                                                                       \
    do {                                                                                                               \
        auto&& parlavo_result_ = (expr);                                                                               \
        if (!parlavo_result_.has_value())                                                                              \
            co_return ::tl::unexpected(std::move(parlavo_result_).error());                                            \
    } while (0)

#define PARLAVO_ASSIGN_OR_RETURN_IMPL(tmp, keyword, lhs, expr)                                                         \
    auto tmp = (expr);                                                                                                 \
    if (!tmp.has_value())                                                                                              \
        keyword ::tl::unexpected(std::move(tmp).error());                                                              \
    lhs = std::move(tmp).value()

#define ASSIGN_OR_RETURN(lhs, expr)                                                                                    \
    PARLAVO_ASSIGN_OR_RETURN_IMPL(PARLAVO_CONCAT(parlavo_tmp_, __LINE__), return, lhs, expr)

#define CO_ASSIGN_OR_RETURN(lhs, expr)                                                                                 \
    PARLAVO_ASSIGN_OR_RETURN_IMPL(PARLAVO_CONCAT(parlavo_tmp_, __LINE__), co_return, lhs, expr)
