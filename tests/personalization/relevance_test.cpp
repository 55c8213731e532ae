/*
 * Tests the two uses made of stored pairs: choosing those that resemble a new text, and collecting
 * words that corrections keep introducing. Each test writes its pairs to the store file first and
 * then asks through the app handle. Both results are ordered with the strongest match first and
 * cut to a limit.
 */
#include "personalization/relevance.h"

#include <algorithm>

#include "pair_store_fixture.h"

namespace parlavo::personalization {
namespace {

TEST_F(PairStore, RelevantPairsShareEnoughWordsBestFirst)
{
    // Scores come from the raw side, in lower case. Against "Hello World", "HELLO world" reaches
    // 2/2 although it is stored third, while this pair shares two of its four words.
    CorrectionPair const half{"hello there world again", "Hello there, world, again."};
    CorrectionPair const one_in_eleven{"world one two three four five six seven eight nine ten", "..."};
    CorrectionPair const all{"HELLO world", "Hello, world!"};
    CorrectionPair const half_later{"hello world foo bar", "Hello world, foo bar."};
    write_pairs({half, one_in_eleven, all, half_later});

    struct Case {
        std::string_view name;
        std::string_view text;
        std::size_t limit;
        std::vector<CorrectionPair> chosen;
    };
    Case const cases[] = {
        // 2/4 = 0.5 twice (stored order kept), 1/11 ~ 0.09 is below the threshold.
        {"scored and ordered", "Hello World", 3, {all, half, half_later}},
        {"cut to the limit", "Hello World", 2, {all, half}},
        {"no words in the text", " \t\n", 3, {}},
        {"no word in common", "goodbye moon", 3, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(select_relevant_pairs(m_app, c.text, c.limit), c.chosen);
    }
}

TEST_F(PairStore, LearnedTermsAreWordsCorrectionsKeepBringingIn)
{
    // A term needs two counts. "Kubernetes" gets them from two pairs, "São" from one, and "Vercel"
    // has three. "Teams" is counted once, because in the fourth pair it was already heard.
    write_pairs({
        {"cooper netties cluster", "Kubernetes cluster ok"},  // "cluster" was heard; "ok" is too short
        {"on the cooper netties", "on the Kubernetes"},
        {"sao paulo", "São São Paulo"},  // one correction can count twice
        {"teams call", "Teams call"},    // only the letter case changed
        {"x", "teams teams Teams"},      // counted as written: "Teams" once
        {"deploy to the cell", "Vercel Vercel Vercel"},
    });

    auto const terms = learned_terms(m_app, 20);

    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms.front(), "Vercel");
    // The other three terms tie at two counts, so they are sorted here to keep their order out of
    // the test.
    auto rest = std::vector(terms.begin() + 1, terms.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"Kubernetes", "São", "teams"}));
    EXPECT_EQ(learned_terms(m_app, 1), std::vector<std::string>{"Vercel"});
}

TEST_F(PairStore, TwoPairsTeachNoTerms)
{
    // "Kubernetes" is counted twice, enough in the test above, so the empty result comes from the
    // small number of pairs.
    write_pairs({{"cooper netties", "Kubernetes"}, {"the cooper netties", "the Kubernetes"}});
    EXPECT_TRUE(learned_terms(m_app, 20).empty());
}

}
}
