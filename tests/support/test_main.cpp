#include <gtest/gtest.h>

#include "support/run_awaitable.h"

namespace {

// Frees the io_contexts of the test's runs once the test, its fixture included, is over:
// by then the blocking pools that could still post to them are gone.
class FreeRunContexts final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(::testing::TestInfo const&) override { parlavo::testing::detail::free_kept_contexts(); }
};

}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreeRunContexts);
    return RUN_ALL_TESTS();
}
