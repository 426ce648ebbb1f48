#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvex_client/commands/palette.hpp"

namespace palette_scoring_test {
using namespace parvex_client::commands;
using parvex_client::icons::IconName;

TEST(PaletteQueryScore, ScoresByBandAsAPersonTypes) {
    struct Case {
        const char* text;
        const char* query;  // as the palette passes it: trimmed and lower-cased
        std::optional<unsigned> score;
    };
    const Case cases[] = {
        // The documented examples first.
        {"Trash Conversation", "trash", 1u},
        {"Mark Done", "done", 2u},
        {"archive", "arch", 1u},
        {"Copy Conversation Link", "conv lnk", 8u},
        {"Mail Settings", "stn", 12u},
        {"Mark Done", "x", std::nullopt},
        {"a b", "ab", std::nullopt},
        {"Go to Label", "lable", 7u},
        // Exact text, prefix and substring bands; case and outer spaces of the text do not count.
        {"Undo", "undo", 0u},
        {"  Compose  ", "compose", 0u},
        {"Compose", "comp", 1u},
        {"Compose", "", 1u},
        // Word matches: prefixes of words in any order, one typo, letters in order.
        {"Show Unread Only", "only unr", 4u + 0u + 1u},
        {"Forward", "froward", 4u + 3u},   // two neighbours swapped
        {"Forward", "forwad", 4u + 3u},    // one missing
        {"Forward", "forwward", 4u + 3u},  // one extra
        {"Forward", "forwerd", 4u + 3u},   // one replaced
        {"Forward", "forwardx", 4u + 3u},  // one added at the end
        {"Move", "mvo", std::nullopt},     // too short for a typo, letters out of order
        {"Move", "mv", 4u + 5u + 1u},      // m, v found with one letter skipped
        // Every query word must match some word of the text.
        {"Mark as Spam", "spam junk", std::nullopt},
        {"   ", "a", std::nullopt},
        // Letters too far apart are no match: gap 14 > max(2, 4).
        {"abcdefghijklmnop", "ap", std::nullopt},
        // Non-ASCII: full case mapping, and characters count as one each.
        {"Étiquettes", "étiq", 1u},
        {"Grüße", "grüsse", std::nullopt},
        {"Über Alles", "uber", 4u + 3u},  // one letter replaced
        {"Über Alles", "übr", 4u + 3u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(palette_query_score(c.text, c.query), c.score)
            << "\"" << c.text << "\" against \"" << c.query << "\"";
    }
}

TEST(PaletteFold, TrimsUnicodeSpaceAndLowersFully) {
    EXPECT_EQ(palette_fold("  TRASH "), "trash");
    EXPECT_EQ(palette_fold("\u00a0\u2003ÉCOLE\u3000"), "école");
    EXPECT_EQ(palette_fold("İ"), "i\u0307");  // one character may become two
    EXPECT_EQ(palette_fold(""), "");
}

PaletteChoice entry(std::string id, std::string title, std::string_view section,
                    std::vector<std::string_view> keywords = {}, bool quiet = false) {
    PaletteChoice c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.section = section;
    c.keywords = std::move(keywords);
    c.quiet = quiet;
    return c;
}

std::vector<std::string> ids(const std::vector<PaletteChoice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices)
        out.push_back(c.id);
    return out;
}

// A small palette in build order: a conversation section, then mail, go-to and help.
std::vector<PaletteChoice> sample() {
    return {
        entry("done", "Mark Done", "Conversation", {"done", "finish", "archive"}),
        entry("star", "Star Conversation", "Conversation", {"toggle star", "favorite"}),
        entry("spam", "Mark as Spam", "Conversation", {"junk"}, true),
        entry("trash", "Trash Conversation", "Conversation", {"delete", "trash"}, true),
        entry("compose", "Compose", "Mail", {"new message", "new email"}),
        entry("undo", "Undo", "Mail"),
        entry("inbox", "Go to Inbox", "Go To"),
        entry("label", "Go to Label", "Go To"),
        entry("help", "Keyboard Shortcuts", "Help", {"help"}),
    };
}

TEST(FilterPaletteChoices, OrdersSectionsByBestMatchAndKeepsThemTogether) {
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // A blank query keeps the build order and moves quiet entries to the end.
        {"", {"done", "star", "compose", "undo", "inbox", "label", "help", "spam", "trash"}},
        {"   ", {"done", "star", "compose", "undo", "inbox", "label", "help", "spam", "trash"}},
        // "undo" is exact in Mail, which then leads though it comes after the conversation.
        {"undo", {"undo"}},
        {"UNDO", {"undo"}},
        // "arch" matches only a keyword of Mark Done.
        {"arch", {"done"}},
        // Sections by their best score: Go To (lable: 7 via label) before nothing else.
        {"lable", {"label"}},
        // "go" begins both Go To titles (1); the section stays in build order inside.
        {"go to", {"inbox", "label"}},
        // "mark": Conversation's two titles score 1; quiet entries are not moved when typing.
        {"mark", {"done", "spam"}},
        // Equal best scores: the section that came first in the build wins.
        {"conv", {"star", "trash"}},
        // Help (exact keyword, 0) before Conversation and Mail.
        {"help", {"help"}},
        {"new", {"compose"}},
        // Within a section: better scores first, then build order.
        {"trash", {"trash"}},
        {"zzz", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(filter_palette_choices(sample(), c.query)), c.expected) << c.query;
}

TEST(FilterPaletteChoices, ADroppedEntryDoesNotPlaceItsSection) {
    // Section A's first entry is dropped, so A's first kept position is 3, after B's 1; the tie
    // on score (1 each) goes to B.
    const std::vector<PaletteChoice> choices{
        entry("a0", "Other", "A"),
        entry("b1", "Star One", "B"),
        entry("b2", "Zzz", "B"),
        entry("a3", "Star Two", "A"),
    };
    EXPECT_EQ(ids(filter_palette_choices(choices, "star")), (std::vector<std::string>{"b1", "a3"}));
    // Without the drop A comes first.
    EXPECT_EQ(ids(filter_palette_choices(choices, "")),
              (std::vector<std::string>{"a0", "a3", "b1", "b2"}));
}

TEST(FilterPaletteChoices, EveryEntryIsKeptOnceAndUnchanged) {
    auto choices = sample();
    choices[0].command = MailCommand(CommandKind::Done);
    choices[0].shortcut = "e";
    choices[0].destructive = true;
    choices[0].icon = IconName::kStar;
    const auto out = filter_palette_choices(choices, "");
    ASSERT_EQ(out.size(), choices.size());
    EXPECT_EQ(out.front(), choices.front());
}

TEST(PaletteChoiceMake, GivesTheNumberedIdAndNothingElse) {
    const auto c = PaletteChoice::make(18, "Mark Done", IconName::kStar, CommandKind::Done);
    EXPECT_EQ(c.id, "command:18");
    EXPECT_EQ(c.title, "Mark Done");
    EXPECT_EQ(c.command, MailCommand(CommandKind::Done));
    EXPECT_TRUE(c.shortcut.empty());
    EXPECT_TRUE(c.section.empty());
    EXPECT_TRUE(c.keywords.empty());
    EXPECT_FALSE(c.quiet);
    EXPECT_FALSE(c.destructive);
}

}  // namespace palette_scoring_test
