// The coroutine forms that g++ 12 compiled wrongly (temporaries destroyed twice, memory freed
// while still in use). They are written here the natural way; each value lives across a real
// suspension, and the sanitizer build of the tests catches a double destruction or a use
// after free. With the compiler we build with they must all run clean.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "runtime/awaitable.h"
#include "support/run_awaitable.h"

namespace parlavo::runtime {
namespace {

namespace asio = boost::asio;

// Longer than any small-string buffer, so that a double destruction frees heap memory twice.
std::string const long_text(64, 'x');

// Has to stay an aggregate, as the tests build it with braces both by position and by field name.
// The number is added to the text length, so one sum shows that both fields arrived intact.
struct Record {
    std::string text;
    int number = 0;
};

// Both default members own heap memory or a shared count, so destroying the default argument twice
// would not go unnoticed.
struct Options {
    std::string name = std::string(48, 'n');
    std::shared_ptr<int> owner = std::make_shared<int>(7);
};

// Posting to the coroutine's own executor forces a real suspension. Without it the helpers below
// could finish without their parameters ever having to survive one.
asio::awaitable<void> yield()
{
    auto executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
}

// The text is taken by value, so the frame owns it across the suspension even when the caller
// passed a temporary.
asio::awaitable<std::string> echo(std::string text)
{
    co_await yield();
    co_return text;
}

asio::awaitable<std::size_t> record_size(Record record)
{
    co_await yield();
    co_return record.text.size() + static_cast<std::size_t>(record.number);
}

// The function is called only after the suspension, so whatever its closure captured must still be
// alive in this frame.
asio::awaitable<int> call(std::function<int()> function)
{
    co_await yield();
    co_return function();
}

asio::awaitable<std::size_t> with_default(Options options = {})
{
    co_await yield();
    co_return options.name.size() + static_cast<std::size_t>(*options.owner);
}

asio::awaitable<std::string> with_string_default(std::string text = std::string(40, 'd'))
{
    co_await yield();
    co_return text;
}

asio::awaitable<bool> is_long(std::string text)
{
    co_await yield();
    co_return text.size() > 16;
}

asio::awaitable<Record> build_record()
{
    // The first member is already built when the second await suspends, so a half-finished Record
    // has to survive in the frame. The number becomes 64 + 1 = 65.
    co_return Record{co_await echo(long_text + "!"), static_cast<int>(co_await record_size({long_text, 1}))};
}

TEST(CoroutineForms, TemporariesInsideAwaitingStatementsLiveOnce)
{
    auto const result = testing::run_awaitable([]() -> asio::awaitable<std::size_t> {
        std::size_t total = co_await record_size(Record{long_text, 2});
        total += co_await record_size({.text = long_text + long_text, .number = 3});
        total += (co_await echo(std::string(long_text) + "tail")).size();
        auto owner = std::make_shared<int>(5);
        total += static_cast<std::size_t>(
            co_await call([owner, copy = long_text] { return *owner + static_cast<int>(copy.size()); }));
        // The closure and its copies inside std::function each held a share. A count of 1 shows
        // that all of them were released, and none of them twice.
        EXPECT_EQ(owner.use_count(), 1);
        co_return total;
    }());
    EXPECT_EQ(result, (64 + 2) + (128 + 3) + (64 + 4) + (5 + 64));
}

TEST(CoroutineForms, ClassTypeDefaultArgumentsOfCoroutines)
{
    auto const sizes = testing::run_awaitable([]() -> asio::awaitable<std::pair<std::size_t, std::string>> {
        auto const first = co_await with_default();
        auto const second = co_await with_string_default();
        co_return std::pair{first, second};
    }());
    EXPECT_EQ(sizes.first, 48u + 7u);
    EXPECT_EQ(sizes.second, std::string(40, 'd'));
}

TEST(CoroutineForms, AwaitsInConditionsAndAssertions)
{
    testing::run_awaitable([]() -> asio::awaitable<void> {
        int taken = 0;
        if (co_await is_long(long_text))
            ++taken;
        // A new temporary is built for each test of the condition. taken enters as 1, the lengths
        // 8 and 16 are not above 16, and 24 ends the loop with taken at 3.
        while (!(co_await is_long(std::string(taken * 8, 'w'))))
            ++taken;
        bool const both = co_await is_long(long_text) && co_await is_long(long_text + "+");
        // "short" has 5 characters, so the condition is false and only the second branch is
        // awaited.
        std::string const picked = co_await is_long("short") ? co_await echo("long") : co_await echo(long_text);
        EXPECT_EQ(co_await echo(long_text), long_text);
        EXPECT_TRUE(both);
        EXPECT_EQ(picked, long_text);
        EXPECT_EQ(taken, 3);
    }());
}

TEST(CoroutineForms, RecordBuiltAroundAwaitsInReturn)
{
    auto const record = testing::run_awaitable(build_record());
    EXPECT_EQ(record.text, long_text + "!");
    EXPECT_EQ(record.number, 65);
}

}
}
