// The reader pane's pure rules: folding history, names and recipients, widths and counts, size
// labels, the quote pill's place, invitation questions, the page style sheet and the popup menu's
// highlight and type-ahead.
#include <gtest/gtest.h>

#include <regex>

#include "parvex_client/reader/pane.hpp"
#include "parvex_client/reader/reader_menu.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace pane_rules_test {
using namespace parvex_client::reader;
using parvex_client::Point;
using parvex_protocol::reader::MailMessage;
using parvex_protocol::reader::ReplyPerson;

// Items written short: "M4" an open message, "[0 F1x2 3]" a history group.
std::string describe(const std::vector<ReaderItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += " ";
        if (const auto* m = std::get_if<ReaderItem::Message>(&item.item)) {
            out += "M" + std::to_string(m->index);
            continue;
        }
        out += "[";
        bool first = true;
        for (const auto& row : std::get<ReaderItem::History>(item.item).rows) {
            if (!first)
                out += " ";
            first = false;
            if (const auto* one = std::get_if<HistoryRow::Message>(&row.row))
                out += std::to_string(one->index);
            else {
                const auto& f = std::get<HistoryRow::Fold>(row.row);
                out += "F" + std::to_string(f.first) + "x" + std::to_string(f.count);
            }
        }
        out += "]";
    }
    return out;
}

TEST(ReaderItems, RunsOfMoreThanThreeCollapsedMessagesFoldUnlessOneIsUnfolded) {
    struct Case {
        std::vector<bool> open;
        std::vector<std::size_t> unfolded;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{true}, {}, "M0"},
        {{false, false, false, false, true}, {}, "[0 F1x2 3] M4"},
        {{false, false, false, true}, {}, "[0 1 2] M3"},
        {{false, false, true, false, false, false, true}, {}, "[0 1] M2 [3 4 5] M6"},
        {{false, false, false, false, false, true}, {2}, "[0 1 2 3 4] M5"},
        {{false, false, false, false, false, false, false, true}, {}, "[0 F1x5 6] M7"},
    };
    for (const auto& c : cases) {
        const auto items = reader_items(c.open, [&](std::size_t i) {
            return std::find(c.unfolded.begin(), c.unfolded.end(), i) != c.unfolded.end();
        });
        EXPECT_EQ(describe(items), c.expected);
    }
}

TEST(ReaderItems, AGroupIsFortyPixelsARowAndThirtyTwoAFold) {
    const auto items = reader_items({false, false, false, false, true}, {});
    EXPECT_EQ(history_height(std::get<ReaderItem::History>(items[0].item)), 40 + 32 + 40);
}

TEST(SenderName, TheAccountsOwnAddressInAnyCaseReadsMe) {
    MailMessage m;
    m.from = "Alex Rivera";
    m.email = " Alex@Parvex.Example ";
    EXPECT_EQ(sender_name(m, "alex@parvex.example"), "Me");
    EXPECT_EQ(sender_name(m, ""), "Alex Rivera");
    EXPECT_EQ(sender_name(m, "other@parvex.example"), "Alex Rivera");
}

TEST(RecipientsLabel, PeopleAreNamedQuotedOrCalledMe) {
    struct Case {
        std::vector<ReplyPerson> people;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "fallback text"},
        {{{"Alex", "ALEX@parvex.example"}}, "Me"},
        {{{"'Me'", "me@contact.example"}}, "me@contact.example"},
        {{{"Rivera, Alex", "r@x.example"}}, "\"Rivera, Alex\""},
        {{{"A\\B", "ab@x.example"}}, "\"A\\\\B\""},
        {{{"", "blank@x.example"}, {"Ann   Lee", "ann@x.example"}}, "blank@x.example, Ann Lee"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recipients_label("fallback text", c.people, "alex@parvex.example"), c.expected);
}

TEST(ReaderTexts, ColumnWidthCountsNoticesAndSizes) {
    for (const auto& [c, w] : std::vector<std::pair<float, float>>{
             {700, 700}, {1000, 760}, {1200, 840}, {1500, 960}, {600, 600}})
        EXPECT_FLOAT_EQ(body_column_width(c), w) << c;
    EXPECT_EQ(message_count_text(1, false, 1), std::nullopt);
    EXPECT_EQ(message_count_text(2, false, 2), "2 messages");
    EXPECT_EQ(message_count_text(3, true, 40), "40 messages");
    EXPECT_EQ(load_earlier_label(3, 40), "Load Earlier Messages (3 of 40 shown)");
    parvex_protocol::reader::MailThread t;
    EXPECT_EQ(metadata_notice(t), std::nullopt);
    t.metadata_unavailable = true;
    t.metadata_incomplete = true;
    EXPECT_EQ(metadata_notice(t),
              "This large conversation shows its newest messages. Earlier "
              "messages are not available offline.");
    t.metadata_incomplete = false;
    EXPECT_EQ(metadata_notice(t)->substr(0, 50),
              "This conversation exceeds the offline download lim");
    for (const auto& [bytes, label] :
         std::vector<std::pair<std::uint64_t, std::string>>{{999, "999 B"},
                                                            {1000, "1 KB"},
                                                            {1001, "2 KB"},
                                                            {999'999, "1000 KB"},
                                                            {1'000'000, "1.0 MB"}})
        EXPECT_EQ(attachment_size_label(bytes), label);
    EXPECT_EQ(trackers_tooltip(1), "1 tracking image was not loaded");
    EXPECT_EQ(trackers_tooltip(3), "3 tracking images were not loaded");
}

TEST(QuotePill, GoesAboveBelowPinnedOrNowhere) {
    const Rect frame{100, 100, 600, 1000};
    const Rect visible{100, 100, 600, 500};
    struct Case {
        const char* what;
        Rect selection;
        Rect seen;
        std::optional<Point> expected;
    };
    const std::vector<Case> cases = {
        {"above", {200, 200, 100, 20}, visible, Point{273, 262}},
        {"below near the top", {200, 10, 100, 20}, visible, Point{273, 138}},
        {"left edge clamps", {0, 200, 10, 20}, visible, Point{108, 262}},
        {"right edge clamps", {590, 200, 10, 20}, visible, Point{538, 262}},
        {"scrolled away", {200, 600, 100, 20}, visible, std::nullopt},
        {"too little visible", {200, 10, 100, 20}, {100, 100, 600, 40}, std::nullopt},
        {"too narrow", {200, 200, 100, 20}, {100, 100, 160, 500}, std::nullopt},
        {"pinned", {200, -20, 100, 490}, visible, Point{273, 108}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(floating_quote_position(frame, c.seen, c.selection, 154), c.expected) << c.what;
}

TEST(Invitations, QuestionsAndOrganizers) {
    EXPECT_EQ(invite_question("Accepted", "  Design review ", "maya@studio.example"),
              "Send Accepted reply for \u201cDesign review\u201d to maya@studio.example?");
    EXPECT_EQ(invite_question("Tentative", "   ", "maya@studio.example"),
              "Send Tentative reply to maya@studio.example?");
    parvex_protocol::reader::CalendarInvite invite;
    invite.organizer.email = "maya@studio.example";
    EXPECT_EQ(invite_organizer(invite), "maya@studio.example");
    invite.organizer.name = "Maya";
    EXPECT_EQ(invite_organizer(invite), "Maya");
}

TEST(PageStyle, NamesTextLinkAndSelectionColoursAsRgba) {
    parvex_theme::colors::MailColors colors;
    colors.text = {0, 0, 0, 1};
    colors.accent = {0, 0, 1, 0.5f};
    colors.accent_tint = {0, 0, 1, 0.25f};
    EXPECT_EQ(adaptive_page_css(colors),
              "html, body { color: rgba(0, 0, 0, 1.000); } a:any-link { color: rgba(255, 255, "
              "255, 0.500); } ::selection { background: rgba(255, 255, 255, 0.250); }");
}

ReaderMenu menu_of(std::vector<std::string> titles) {
    ReaderMenu menu;
    for (auto& t : titles)
        menu.rows.push_back({std::move(t), {ReaderMenuAction::HeaderDetails{"m"}}});
    return menu;
}

TEST(ReaderMenuKeys, TypeAheadFindsTitlesAndStartsOverAfterAPause) {
    auto menu = menu_of({"Mark as Read", "Move to Label", "Mute Conversation"});
    const std::vector<bool> on(3, true);
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
    menu.typed_at = t0;
    struct Step {
        const char* key;
        int after_ms;
        bool modifier;
        std::size_t highlighted;
        std::string typed;
    };
    const std::vector<Step> steps = {
        {"m", 0, false, 0, "m"},     {"u", 100, false, 2, "mu"}, {"m", 900, false, 0, "m"},
        {"x", 1000, false, 0, "mx"}, {"v", 1100, true, 0, "mx"},
    };
    for (const auto& s : steps)
        menu.type(s.key, s.modifier, t0 + std::chrono::milliseconds(s.after_ms), on);
    EXPECT_EQ(menu.highlighted, 0u);
    auto fresh = menu_of({"Mark as Read", "Move to Label", "Mute Conversation"});
    fresh.typed_at = t0;
    for (const auto& s : steps) {
        fresh.type(s.key, s.modifier, t0 + std::chrono::milliseconds(s.after_ms), on);
        EXPECT_EQ(fresh.highlighted, s.highlighted) << s.key << " at " << s.after_ms;
        EXPECT_EQ(fresh.typed, s.typed) << s.key << " at " << s.after_ms;
    }
    EXPECT_FALSE(fresh.type("\x1b", false, t0, on)) << "a control character is no type-ahead";
    EXPECT_EQ(fresh.typed, "mx");
}

TEST(ReaderMenuKeys, ArrowsSkipDisabledRowsAndWrap) {
    auto menu = menu_of({"a", "b", "c", "d"});
    const std::vector<bool> on = {false, true, false, true};
    menu.select_next(on);
    EXPECT_EQ(menu.highlighted, 1u) << "a new menu starts on row 0 even when disabled";
    menu.select_next(on);
    EXPECT_EQ(menu.highlighted, 3u);
    menu.select_next(on);
    EXPECT_EQ(menu.highlighted, 1u) << "wraps to the first enabled row";
    menu.select_previous(on);
    EXPECT_EQ(menu.highlighted, 3u) << "wraps back to the last";
    const std::vector<bool> none(4, false);
    menu.highlighted = 0;
    menu.select_next(none);
    menu.select_previous(none);
    EXPECT_EQ(menu.highlighted, 0u) << "no enabled row: the highlight stays";
}

TEST(ReaderMenuPlace, WidthsAndOrigins) {
    EXPECT_FLOAT_EQ(reader_menu_width(false, 300), 276);
    EXPECT_FLOAT_EQ(reader_menu_width(true, 300), 240);
    EXPECT_FLOAT_EQ(reader_menu_width(false, 200), 176);
    EXPECT_FLOAT_EQ(reader_menu_width(true, 200), 176);
    ReaderMenu more;
    more.anchor = {500, 20, 1, 1};
    const auto at = reader_menu_origin(more, 310, 200, 1200, 800);
    EXPECT_EQ(at, (parvex_client::Point{500 + 12 - 310, 47}));
    ReaderMenu row;
    row.row = RowMenu{};
    row.anchor = {1100, 700, 1, 1};
    EXPECT_EQ(reader_menu_origin(row, 240, 200, 1200, 800),
              (parvex_client::Point{1200 - 12 - 240, 800 - 12 - 200}))
        << "kept 12 px inside the window";
}

TEST(ReaderMenuLook, DestructiveRowsAndKeyHints) {
    using parvex_client::commands::CommandKind;
    using parvex_client::commands::MailCommand;
    const ReaderMenuRow trash{"Trash Conversation",
                              {ReaderMenuAction::Command{CommandKind::Trash}}};
    const ReaderMenuRow spam{"Mark as Spam", {ReaderMenuAction::Command{CommandKind::Spam}}};
    const ReaderMenuRow not_spam{"Not Spam", {ReaderMenuAction::Command{CommandKind::Spam}}};
    const ReaderMenuRow leave{"Unsubscribe and Trash All",
                              {ReaderMenuAction::Unsubscribe{"m", "trash"}}};
    EXPECT_TRUE(destructive_row(trash));
    EXPECT_TRUE(destructive_row(spam));
    EXPECT_FALSE(destructive_row(not_spam));
    EXPECT_TRUE(destructive_row(leave));
    EXPECT_EQ(row_key_hint(trash), "#");
    EXPECT_EQ(row_key_hint(spam), "!");
    EXPECT_EQ(row_key_hint(not_spam), std::nullopt);
}

}  // namespace pane_rules_test
