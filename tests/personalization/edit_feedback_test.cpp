/*
 * Tests how an edit made after text was injected becomes a correction pair. The task waits, reads
 * the focused field, finds the edited region by the first and last words of the injected text, and
 * measures how many words the two share. Only a similarity within a middle range is stored; the
 * other outcomes end with a debug line. The two helper functions are tested on their own first,
 * then the whole task runs with a fake field and a manual clock.
 */
#include "personalization/edit_feedback.h"

#include <boost/asio/thread_pool.hpp>

#include "core/atomic_file.h"
#include "pair_store_fixture.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/run_awaitable.h"

namespace parlavo::personalization {
namespace {

using namespace std::chrono_literals;

// Eight words but seven distinct ones, since "the" occurs twice. The edited text adds "final" for
// eight distinct words, which gives the 7/8 used below.
constexpr std::string_view injected = "please send the report to the client today";
constexpr std::string_view edited = "please send the final report to the client today";

TEST(WordSimilarity, SharedLowerCaseWordsOverTheLargerSet)
{
    struct Case {
        std::string_view name;
        std::string_view a;
        std::string_view b;
        double similarity;
    };
    // Text without words on both sides counts as equal, so the result is 1 rather than a division
    // of zero by zero.
    Case const cases[] = {
        {"one word added, a repeated word counted once", injected, edited, 7.0 / 8.0},
        {"letter case does not count", "Send The Report", "send the report", 1.0},
        {"nothing in common", "alpha beta", "gamma delta", 0.0},
        {"one side empty", "", "words here", 0.0},
        {"both empty", " ", "", 1.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(word_similarity(c.a, c.b), c.similarity);
    }
}

TEST(IsolateEditedRegion, FromTheFirstWordsToTheLastAsTheFieldHoldsThem)
{
    struct Case {
        std::string_view name;
        std::string_view field;
        std::string_view injected;
        std::optional<std::string> region;
    };
    // Longer texts use three words at each end, the three-word text only one: "alpha" and "gamma"
    // enclose the region and the surrounding "so" stays out. The region is cut from the field as
    // written, so letter case survives. Lower-casing "İ" can change the byte length, so positions
    // found in lower-cased text cannot be applied directly to the original. The tail has to follow
    // the head, or there is no region.
    Case const cases[] = {
        {"three anchor words each side", "Hi Ana,\nplease send the final report to the client today. Thanks", injected,
         "please send the final report to the client today"},
        {"anchors matched in any case", "PLEASE SEND THE report to THE CLIENT TODAY!", injected,
         "PLEASE SEND THE report to THE CLIENT TODAY"},
        {"one anchor word for three words", "so alpha x y z gamma so", "alpha beta gamma", "alpha x y z gamma"},
        {"a character that grows when lower-cased comes first", "İ: please send the report now to the client today",
         injected, "please send the report now to the client today"},
        {"two words have no anchors", "hello there world", "hello world", std::nullopt},
        {"the end was deleted", "please send the report to", injected, std::nullopt},
        {"the tail only before the head", "the client today please send the", injected, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isolate_edited_region(c.field, c.injected), c.region);
    }
}

// The task against a fake focused field and a store in a temporary folder, in virtual time.
class EditFeedback : public PairStore {
protected:
    // Waits for work still on the pool before the members are destroyed.
    ~EditFeedback() override { m_pool.join(); }

    void run(std::string injected_text)
    {
        // The clock goes to the task and to the runner, so the delay passes in virtual time and a
        // test need not wait for it.
        EditFeedbackLinks links{.app = m_app,
                                .accessibility = m_accessibility,
                                .blocking = m_pool.get_executor(),
                                .clock = m_clock};
        testing::run_awaitable(m_clock, edit_feedback(std::move(links), std::move(injected_text)));
    }
    void focus(std::string text)
    {
        m_accessibility->set_focused(testing::FakeAccessibility::Field{.text = std::move(text)});
    }
    // Keeps only the lines of the feedback task itself, so warnings logged by the store under
    // another target do not disturb the exact comparisons. Each line is formed as the level name
    // followed by the message.
    static std::vector<std::string> feedback_log(testing::LogCapture const& logs)
    {
        std::vector<std::string> lines;
        for (auto const& record : logs.records()) {
            if (record.target == "parlavo_lib::pipeline::orchestrator")
                lines.push_back(std::string(devlog::level_name(record.level)) + " " + record.message);
        }
        return lines;
    }

    boost::asio::thread_pool m_pool{1};
    testing::ManualClock m_clock;
    std::shared_ptr<testing::FakeAccessibility> m_accessibility = std::make_shared<testing::FakeAccessibility>();
};

TEST_F(EditFeedback, StoresAModerateEditAfterTheDelay)
{
    // Text before and after the edited sentence must not reach the pair; even the full stop
    // directly behind it is left out.
    focus("Hi Ana,\n" + std::string(edited) + ".\nThanks");
    testing::LogCapture logs;

    run(std::string(injected));

    EXPECT_GE(m_clock.elapsed(), 5s);
    // 7/8 is 0.875, shown with two decimals as 0.88.
    EXPECT_EQ(
        feedback_log(logs),
        std::vector<std::string>{"INFO Edit feedback: user edited text (similarity=0.88), storing correction pair"});
    EXPECT_EQ(load_correction_pairs(m_app, 50),
              (std::vector<CorrectionPair>{{std::string(injected), std::string(edited)}}));
}

TEST_F(EditFeedback, EndsQuietlyWhenThereIsNothingToLearn)
{
    // 26 distinct words; the rewrite keeps the first and last three and replaces the rest.
    std::string const long_text = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21 w22 "
                                  "w23 w24 w25 w26";
    // Both texts have 26 distinct words and share six, so the similarity is 6/26, shown as 0.23.
    std::string const rewritten = "w1 w2 w3 n4 n5 n6 n7 n8 n9 n10 n11 n12 n13 n14 n15 n16 n17 n18 n19 n20 n21 n22 n23 "
                                  "w24 w25 w26";
    struct Case {
        std::string_view name;
        std::optional<std::string> field;
        std::string injected;
        std::string log;
    };
    // "Text unchanged" is an exact match of the region, so a change of letter case gets past it.
    // It is then stopped by the similarity of 1.00, because words are compared in lower case.
    Case const cases[] = {
        {"no field to read", std::nullopt, std::string(injected),
         "DEBUG Edit feedback: could not read text field after injection"},
        {"text unchanged", "Dear Ana, " + std::string(injected) + ".", std::string(injected),
         "DEBUG Edit feedback: text unchanged"},
        {"two words cannot be anchored", "hello big world", "hello world",
         "DEBUG Edit feedback: could not isolate edited region"},
        {"a rewrite", rewritten, long_text, "DEBUG Edit feedback: similarity 0.23 outside range, skipping"},
        {"only letter case changed", "please send the REPORT to the client today", std::string(injected),
         "DEBUG Edit feedback: similarity 1.00 outside range, skipping"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake field lives through all cases, so it is emptied first; otherwise the case
        // without a field could read text left by an earlier one.
        m_accessibility->set_focused(std::nullopt);
        if (c.field)
            focus(*c.field);
        testing::LogCapture logs;

        run(c.injected);

        EXPECT_EQ(feedback_log(logs), std::vector<std::string>{c.log});
        // The cases also share one folder, so this stays true only if none of them has stored
        // anything.
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

TEST_F(EditFeedback, FailedStoreIsOnlyLogged)
{
    focus(std::string(edited));
    testing::LogCapture logs;
    core::set_atomic_write_hook_for_testing(
        [](std::filesystem::path const&) -> core::StoreResult<void> { return core::store_error("disk full"); });
    run(std::string(injected));
    // The task has finished by now, so its write has already met the hook; removing it keeps later
    // tests unaffected.
    core::set_atomic_write_hook_for_testing({});

    // The last line is the one to check, because the task announces that it is storing the pair
    // before the attempt fails.
    EXPECT_EQ(feedback_log(logs).back(),
              "DEBUG Edit feedback: failed to store pair: Failed to save personalization store: disk full");
}

}
}
