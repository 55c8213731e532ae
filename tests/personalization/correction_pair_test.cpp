/*
 * Tests the store of raw and corrected text pairs, looking at it both through the loading function
 * and as JSON on disk. Storing reads the list, leaves out elements it cannot use, appends the new
 * pair, trims to the newest fifty and writes the result back. A failure to store is returned to
 * the caller, while loading from a store that cannot be opened gives an empty list. Before
 * unreadable content is replaced, the old value is kept in a side file.
 */
#include "personalization/correction_pair.h"

#include <thread>

#include "core/atomic_file.h"
#include "pair_store_fixture.h"
#include "support/log_capture.h"

namespace parlavo::personalization {
namespace {

using nlohmann::json;

TEST_F(PairStore, KeepsTheNewestFiftyOldestFirst)
{
    // One pair more than the limit, so exactly pair 1 has to go and pair 2 becomes the oldest.
    for (int n = 1; n <= 51; ++n)
        ASSERT_OK(store_correction_pair(m_app, numbered_pair(n).raw, numbered_pair(n).corrected));

    auto const stored = read_store()["correction_pairs"];
    ASSERT_EQ(stored.size(), 50u);
    EXPECT_EQ(stored.front(), (json{{"raw", "raw 2"}, {"corrected", "corrected 2"}}));
    EXPECT_EQ(stored.back(), (json{{"raw", "raw 51"}, {"corrected", "corrected 51"}}));

    // The limit counts from the newest end, but the result still runs from oldest to newest: 3
    // gives pairs 49, 50 and 51. A limit above the stored number returns all fifty.
    EXPECT_EQ(load_correction_pairs(m_app, 3), (std::vector{numbered_pair(49), numbered_pair(50), numbered_pair(51)}));
    EXPECT_EQ(load_correction_pairs(m_app, 100).size(), 50u);
    EXPECT_TRUE(load_correction_pairs(m_app, 0).empty());
}

TEST_F(PairStore, NothingToLearnLeavesTheFileAlone)
{
    struct Case {
        std::string_view name;
        std::string raw;
        std::string corrected;
    };
    Case const cases[] = {
        {"unchanged text", "same words", "same words"},
        {"empty raw text", "", "something"},
        {"empty corrected text", "something", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipping such a pair counts as success, and not even an empty store file is created.
        EXPECT_OK(store_correction_pair(m_app, c.raw, c.corrected));
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

TEST_F(PairStore, UnreadableElementsAreSkippedAndTheOthersKept)
{
    // Two shapes are readable: an object with text under both keys, and an array of exactly two
    // texts. The number, the missing key and the array of three make three of the six elements
    // unreadable.
    json const stored = json::array({
        {{"raw", "first"}, {"corrected", "First"}},
        {{"raw", 1}, {"corrected", "number"}},
        json::array({"second", "Second"}),
        {{"raw", "missing corrected"}},
        {{"corrected", "Third"}, {"raw", "third"}, {"note", "other keys are ignored"}},
        json::array({"a", "b", "c"}),
    });
    write_store({{"correction_pairs", stored}});
    std::vector<CorrectionPair> const readable{{"first", "First"}, {"second", "Second"}, {"third", "Third"}};
    EXPECT_EQ(load_correction_pairs(m_app, 50), readable);

    // Opened after the first load, so the warning checked below belongs to the storing call.
    testing::LogCapture logs;
    ASSERT_OK(store_correction_pair(m_app, "fourth", "Fourth"));

    auto expected = readable;
    expected.push_back({"fourth", "Fourth"});
    EXPECT_EQ(load_correction_pairs(m_app, 50), expected);
    // Three readable pairs and the new one; the unreadable three are gone from the main file.
    EXPECT_EQ(read_store()["correction_pairs"].size(), 4u);
    // The elements left out are not lost: the whole stored value went to a side file first.
    auto const copies = side_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(json::parse(testing::read_text_file(copies[0])), stored);
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "invalid type: integer `1`, expected a string"));
}

TEST_F(PairStore, ValueThatIsNotAListReadsAsNoPairs)
{
    // An object in place of the list, although its keys look like those of one pair. It must not
    // be taken for a pair, and the next store starts a new list.
    json const stored = {{"raw", "a"}, {"corrected", "b"}};
    write_store({{"correction_pairs", stored}});
    EXPECT_TRUE(load_correction_pairs(m_app, 50).empty());

    ASSERT_OK(store_correction_pair(m_app, "new", "New"));

    EXPECT_EQ(read_store()["correction_pairs"], json::array({{{"raw", "new"}, {"corrected", "New"}}}));
    ASSERT_EQ(side_files().size(), 1u);
    EXPECT_EQ(json::parse(testing::read_text_file(side_files()[0])), stored);
}

TEST_F(PairStore, FailedSaveIsReportedAndLogged)
{
    // Puts one pair on disk first, so the last check can show that a failed write leaves the
    // earlier content intact.
    write_pairs({numbered_pair(1)});
    testing::LogCapture logs;
    core::set_atomic_write_hook_for_testing(
        [](std::filesystem::path const&) -> core::StoreResult<void> { return core::store_error("disk full"); });
    auto const stored = store_correction_pair(m_app, "raw 2", "corrected 2");
    // Removed before any ASSERT can leave the test; otherwise the failing hook would stay in place
    // for the tests that follow.
    core::set_atomic_write_hook_for_testing({});

    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error().to_string(), "Failed to save personalization store: disk full");
    EXPECT_TRUE(logs.contains(devlog::Level::Warn, "Failed to save personalization store: disk full"));
    EXPECT_EQ(read_store()["correction_pairs"].size(), 1u);
}

TEST_F(PairStore, StoreThatCannotBeOpenedFailsToStoreAndReadsAsEmpty)
{
    // A directory at the file's path makes opening fail without relying on file permissions.
    std::filesystem::create_directory(file());

    auto const stored = store_correction_pair(m_app, "raw", "corrected");

    ASSERT_FALSE(stored.has_value());
    EXPECT_TRUE(stored.error().to_string().starts_with("Failed to open personalization store: "))
        << stored.error().to_string();
    EXPECT_TRUE(load_correction_pairs(m_app, 3).empty());
}

TEST_F(PairStore, ConcurrentStoresLoseNoPair)
{
    // Each store reads, appends and writes back the whole list; without one lock around the
    // three steps, stores that overlap drop each other's pairs.
    constexpr int threads = 4;
    constexpr int per_thread = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([this, t] {
            for (int n = 0; n < per_thread; ++n) {
                // Gives every thread its own range: thread 2 writes numbers 20 to 29.
                auto const pair = numbered_pair(t * per_thread + n);
                EXPECT_OK(store_correction_pair(m_app, pair.raw, pair.corrected));
            }
        });
    }
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ(load_correction_pairs(m_app, 50).size(), static_cast<std::size_t>(threads * per_thread));
}

}
}
