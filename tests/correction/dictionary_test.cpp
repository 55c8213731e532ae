/*
 * Checks how dictionary words are put into a text at three levels: the pass with a whole
 * dictionary, the replacement of one word, and the pairs taken from the entries. The first test
 * runs a table of texts through one loop, covering order, letter case and word borders. The other
 * two call their functions directly with small inputs, the empty ones included.
 */
#include "correction/dictionary.h"

#include <gtest/gtest.h>

namespace parlavo::correction {
namespace {

using settings::DictionaryEntry;

TEST(ApplyDictionary, HeardFormsThenOwnSpellingOfWholeWords)
{
    std::vector<DictionaryEntry> const kubernetes{{.word = "Kubernetes", .sounds_like = "cooper netties"},
                                                  {.word = "k8s", .sounds_like = {}}};
    struct Case {
        std::string_view name;
        std::vector<DictionaryEntry> dictionary;
        std::string_view text;
        std::string_view result;
    };
    Case const cases[] = {
        {"heard form replaced", kubernetes, "deploy on cooper netties", "deploy on Kubernetes"},
        {"heard form in any case", kubernetes, "Cooper NETTIES, again", "Kubernetes, again"},
        {"a word without a heard form only gets its spelling", kubernetes, "K8S cluster", "k8s cluster"},
        // Shorter first would turn "cooper net" into "cooper network" before the longer
        // form could match.
        {"longer heard form first",
         {{.word = "network", .sounds_like = "net"}, {.word = "Kubernetes", .sounds_like = "cooper net"}},
         "the cooper net on the net",
         "the Kubernetes on the network"},
        {"letters, digits and underscores join words, a full stop does not",
         {{.word = "dog", .sounds_like = "cat"}},
         "concatenate cat_food cat.",
         "concatenate cat_food dog."},
        {"letters and digits of other scripts join words too",
         {{.word = "NET", .sounds_like = {}}},
         "ñnet net٣ net",
         "ñnet net٣ NET"},
        {"after a letter that grows when lower-cased", kubernetes, "İ said cooper netties", "İ said Kubernetes"},
        {"after a letter that shrinks when lower-cased", kubernetes, "\u212A cooper netties", "\u212A Kubernetes"},
        {"a word whose lower case grows", {{.word = "İstanbul", .sounds_like = {}}}, "İSTANBUL trip", "İstanbul trip"},
        {"empty dictionary", {}, "Cooper netties", "Cooper netties"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_dictionary(std::string(c.text), c.dictionary), c.result);
    }
}

TEST(ReplaceWholeWord, MatchesDoNotOverlapAndEmptyPatternsChangeNothing)
{
    // The "aa" inside "aaa" is not a word; the search goes on after it, not inside it.
    EXPECT_EQ(replace_whole_word("aa aaa aa", "aa", "X"), "X aaa X");
    // An empty pattern would match at every position, so a plain search could insert "X"
    // everywhere or never advance.
    EXPECT_EQ(replace_whole_word("any text", "", "X"), "any text");
    EXPECT_EQ(replace_whole_word("", "cat", "dog"), "");
}

TEST(DictionaryReplacementPairs, EntriesWithAHeardFormInListOrder)
{
    // Neither the words nor the heard forms are in alphabetical order, so a sorted result would
    // fail.
    std::vector<DictionaryEntry> const dictionary{{.word = "b", .sounds_like = "bee"},
                                                  {.word = "c", .sounds_like = {}},
                                                  {.word = "a", .sounds_like = "ay"}};
    EXPECT_EQ(dictionary_replacement_pairs(dictionary),
              (std::vector<ReplacementPair>{{.from = "bee", .to = "b"}, {.from = "ay", .to = "a"}}));
    EXPECT_TRUE(dictionary_replacement_pairs({{.word = "c", .sounds_like = {}}}).empty());
}

}
}
