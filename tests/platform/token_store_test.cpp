/*
 * Checks that the free functions for reading and writing tokens go through whichever store is
 * installed, and that they fail when there is none.
 */
#include "platform/token_store.h"

#include <gtest/gtest.h>

#include "support/fake_token_store.h"

namespace parlavo::platform {
namespace {

class InstalledTokenStore : public ::testing::Test {
protected:
    // The installed store outlives a test body, so it is removed here even after a failed
    // assertion.
    void TearDown() override { install_token_store(nullptr); }
};

TEST_F(InstalledTokenStore, ReadAndWriteReachTheInstalledStore)
{
    auto fake = std::make_shared<testing::FakeTokenStore>();
    install_token_store(fake);

    auto const nothing = read_stored_tokens();
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, std::nullopt);

    // An empty second token is kept as given and does not turn the entry into "nothing stored".
    ASSERT_TRUE(write_stored_tokens("access", "").has_value());
    EXPECT_EQ(fake->stored(), (TokenPair{"access", ""}));
    EXPECT_EQ(read_stored_tokens().value(), (TokenPair{"access", ""}));

    fake->fail_reads(true);
    fake->fail_writes(true);
    EXPECT_FALSE(read_stored_tokens().has_value());
    auto const written = write_stored_tokens("other", "pair");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), AppError::Kind::Config);
    // The refused write must leave the earlier pair in place.
    EXPECT_EQ(fake->stored(), (TokenPair{"access", ""}));
}

TEST_F(InstalledTokenStore, WithoutAStoreBothFailRatherThanReportNoEntry)
{
    install_token_store(nullptr);
    auto const read = read_stored_tokens();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), AppError::Kind::Config);
    EXPECT_EQ(write_stored_tokens("a", "b").error().kind(), AppError::Kind::Config);
}

}
}
