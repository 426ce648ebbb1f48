#include "parvex_client/desktop/spelling.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/desktop_testing.hpp"
#include "parvex_client/desktop/main_queue.hpp"

namespace spelling_test {
using namespace parvex_client::platform;
namespace dt = parvex_client::platform::desktop_testing;

class SpellingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dt::init()); }

    // The ranges one check sends, waited for on the main loop.
    std::optional<std::vector<ByteRange>> ranges_of(EnchantSpellChecker& checker,
                                                    std::string text) {
        std::optional<std::vector<ByteRange>> got;
        Task task = receive<std::vector<ByteRange>>(
            queue_, [&](Sender<std::vector<ByteRange>> s) { checker.check(text, std::move(s)); },
            std::function<void(std::vector<ByteRange>)>(
                [&](std::vector<ByteRange> r) { got = std::move(r); }));
        parvex_client::ui::gui_testing::pump_until([&] { return got.has_value(); });
        return got;
    }

    GlibMainQueue queue_;
};

TEST_F(SpellingTest, MisspelledWordsAsByteRanges) {
    EnchantSpellChecker checker("en_US");
    ASSERT_EQ(checker.dictionary(), "en_US") << "setup installs hunspell-en-us";
    struct Case {
        std::string text;
        std::vector<ByteRange> expected;
    };
    const Case cases[] = {
        {"teh cat", {{0, 3}}},
        {"The cat sat on the mat.", {}},
        // "ï" takes two bytes, so the second word starts at byte 7.
        {"na\xC3\xAFve wrld", {{0, 6}, {7, 11}}},
        {"\xE2\x80\x9CHello\xE2\x80\x9D wrld", {{12, 16}}},
        {"Don\xE2\x80\x99t worry", {}},
        {"a wrld and anothr", {{2, 6}, {11, 17}}},
        {"Don't worry, it's fine.", {}},
        {"12345 678.9", {}},
        {"  \n\t ", {}},
        {"", {}},
        {"bad \xFF bytes teh", {}},
    };
    for (const auto& c : cases) {
        const auto got = ranges_of(checker, c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.expected) << c.text;
    }
}

TEST_F(SpellingTest, GuessesAreFewAndTextOnly) {
    EnchantSpellChecker checker("en_US");
    const auto guesses = checker.guesses("teh");
    EXPECT_LE(guesses.size(), 5u);
    EXPECT_NE(std::find(guesses.begin(), guesses.end(), "the"), guesses.end());
    EXPECT_TRUE(checker.guesses("").empty());
    EXPECT_TRUE(checker.guesses("\xFF\xFE").empty());
}

TEST_F(SpellingTest, LearnedWordsGoToThePersonalListAndIgnoredOnesLastTheRun) {
    const std::string learned = "Quorpleton";
    const std::string ignored = "Zindrabax";
    {
        EnchantSpellChecker checker("en_US");
        EXPECT_EQ(*ranges_of(checker, learned + " " + ignored),
                  (std::vector<ByteRange>{{0, 10}, {11, 20}}));
        checker.learn(learned);
        checker.ignore(ignored);
        checker.learn("");
        checker.ignore("");
        EXPECT_TRUE(ranges_of(checker, learned + " " + ignored)->empty());
    }
    // The personal word list is in the test's own tree, not the user's.
    const auto list = dt::read_file(dt::root() / "config" / "enchant" / "en_US.dic");
    EXPECT_NE(list.find(learned), std::string::npos);
    EXPECT_EQ(list.find(ignored), std::string::npos);

    // A new checker still knows the learned word, but not the ignored one.
    EnchantSpellChecker next("en_US");
    EXPECT_EQ(*ranges_of(next, learned + " " + ignored), (std::vector<ByteRange>{{11, 20}}));
}

TEST_F(SpellingTest, WithoutADictionaryNothingIsMisspelled) {
    EnchantSpellChecker checker("xx_YY");
    EXPECT_EQ(checker.dictionary(), "");
    EXPECT_TRUE(ranges_of(checker, "teh wrld")->empty());
    EXPECT_TRUE(checker.guesses("teh").empty());
    checker.learn("teh");
}

TEST_F(SpellingTest, RegionFallsBackToTheLanguage) {
    // No dictionary of its own for this region, none for the language alone: another region's
    // dictionary of the language serves.
    EnchantSpellChecker checker("en_ZZ");
    EXPECT_FALSE(checker.dictionary().empty());
    EXPECT_EQ(*ranges_of(checker, "teh cat"), (std::vector<ByteRange>{{0, 3}}));
}

TEST_F(SpellingTest, ChecksStillQueuedWhenTheCheckerGoesAreDropped) {
    int answered = 0;
    std::vector<Task> tasks;
    {
        EnchantSpellChecker checker("en_US");
        const std::string long_text(200000, 'x');
        for (int i = 0; i < 20; ++i) {
            tasks.push_back(receive<std::vector<ByteRange>>(
                queue_,
                [&](Sender<std::vector<ByteRange>> s) { checker.check(long_text, std::move(s)); },
                std::function<void(std::vector<ByteRange>)>(
                    [&](std::vector<ByteRange>) { ++answered; })));
        }
    }
    // Every channel was answered or closed: none waits any more.
    EXPECT_TRUE(parvex_client::ui::gui_testing::pump_until([&] {
        for (const auto& t : tasks) {
            if (t.pending())
                return false;
        }
        return true;
    }));
}

}  // namespace spelling_test
