/*
 * Runs SecretTokenStore against the session's real secret service: pairs are written, replaced and
 * read back, and an entry planted behind the store's back is read as an error. The tests tell
 * three results of read() apart: no entry, a pair, and a failure. They share one identifier within
 * a process, so TearDown has to clear the entry before the next test starts.
 */
#include "platform/linux/secret_token_store.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace parlavo::platform::linux {
namespace {

using platform::TokenPair;

// Each run uses an identifier of its own, so neither the user's real entry nor an earlier
// run's entry is ever read or changed.
class SecretTokenStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "no session bus: run the tests under scripts/test-env";
    }
    void TearDown() override
    {
        // Looks the entry up by the same schema and application attribute as the planted entry
        // below. The result is ignored, because a test may have stored nothing.
        secret_password_clear_sync(SecretTokenStore::schema(), nullptr, nullptr, "application", m_id.c_str(), nullptr);
    }

    std::string const m_id = "br.com.parlavo.app.test-" + std::to_string(::getpid());
    // Must stay below m_id: members are initialised in declaration order, and the store is built
    // from that string.
    SecretTokenStore m_store{m_id};
};

// Base64url-like text of `length` characters, different for each `seed`.
std::string long_token(std::size_t seed, std::size_t length)
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
    std::string token;
    // The alphabet has 65 characters and 7 shares no factor with 65, so the text runs through all
    // of them before it repeats. Seed 1 starts with index 1, then 8: "BI".
    for (std::size_t i = 0; i < length; ++i)
        token.push_back(alphabet[(i * 7 + seed) % alphabet.size()]);
    return token;
}

TEST_F(SecretTokenStoreTest, WritesReadsAndReplacesLongPairs)
{
    // A missing entry is a successful read that holds nullopt, not an error.
    auto const nothing = m_store.read();
    ASSERT_TRUE(nothing.has_value()) << nothing.error().to_string();
    EXPECT_EQ(*nothing, std::nullopt);

    TokenPair const first{"eyJ" + long_token(1, 6000), long_token(2, 4000)};
    ASSERT_TRUE(m_store.write(first.access_token, first.refresh_token).has_value());
    auto const read_first = m_store.read();
    ASSERT_TRUE(read_first.has_value()) << read_first.error().to_string();
    EXPECT_TRUE(*read_first == first);

    // Quotes, a backslash and a non-ASCII letter must survive whatever form the pair is stored in.
    // Reading back exactly this pair also shows that the second write replaced the first.
    TokenPair const second{long_token(3, 8000), "refresh \"quoted\" \\ ümlaut"};
    ASSERT_TRUE(m_store.write(second.access_token, second.refresh_token).has_value());
    auto const read_second = m_store.read();
    ASSERT_TRUE(read_second.has_value()) << read_second.error().to_string();
    EXPECT_TRUE(*read_second == second);
}

TEST_F(SecretTokenStoreTest, EmptyPairIsAnEntry)
{
    ASSERT_TRUE(m_store.write("", "").has_value());
    auto const read = m_store.read();
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*read, (TokenPair{"", ""}));
}

TEST_F(SecretTokenStoreTest, EntryThatIsNotAPairIsAnErrorNotNoEntry)
{
    // Written with libsecret directly, under the attribute the store uses, so that read() finds an
    // entry it can't parse.
    ASSERT_TRUE(secret_password_store_sync(SecretTokenStore::schema(), SECRET_COLLECTION_DEFAULT, "not a pair",
                                           "plain text", nullptr, nullptr, "application", m_id.c_str(), nullptr));
    auto const read = m_store.read();
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), AppError::Kind::Config);
}

}
}
