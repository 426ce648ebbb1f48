// The reader's record and its small rules: keys, paragraphs, the off-screen body width, which
// collapsed messages are rendered ahead, image previews, document request parameters, menus.
#include <gtest/gtest.h>

#include "parvex_client/reader/fake_body_host.hpp"
#include "parvex_client/reader/native_menus.hpp"
#include "parvex_client/reader/reader_state.hpp"

namespace reader_state_test {

using namespace parvex_client::reader;
using parvex_client::reader::testing::FakeBodyHost;

TEST(ReaderStateTest, ANewRecordHoldsNothing) {
    ReaderState s;
    EXPECT_TRUE(s.expanded.empty());
    EXPECT_TRUE(s.bodies.empty());
    EXPECT_TRUE(s.html_failures.empty());
    EXPECT_FALSE(s.menu);
    EXPECT_FALSE(s.expansion);
    EXPECT_EQ(s.cache.size(), 0u);
    EXPECT_EQ(s.cache.bytes(), 0u);
    EXPECT_EQ(s.warmup.rendered.size(), 0u);
    ASSERT_TRUE(s.scroll);
}

TEST(ReaderStateTest, TheOffScreenBodyWidthFollowsTheColumn) {
    struct Case {
        float column;
        float width;
    };
    for (const auto& c : {Case{100, 86}, Case{192, 86}, Case{1000, 654}, Case{1200, 734},
                          Case{1600, 854}, Case{0, 86}}) {
        EXPECT_NEAR(reader_body_width(c.column), c.width, 0.01) << c.column;
    }
}

TEST(ReaderStateTest, OnlyAnInterruptedRequestWithAChoiceIsAnExplicitImageState) {
    EXPECT_FALSE(HtmlFailure::failed().explicit_image_state());
    EXPECT_FALSE(HtmlFailure::interrupted(ImageChoice::None).explicit_image_state());
    EXPECT_TRUE(HtmlFailure::interrupted(ImageChoice::Block).explicit_image_state());
    EXPECT_TRUE(HtmlFailure::interrupted(ImageChoice::Allow).explicit_image_state());
}

TEST(ReaderStateTest, DerivedKeys) {
    EXPECT_EQ(document_request_key("m1", "m1:2:false", false), "m1:m1:2:false");
    EXPECT_EQ(document_request_key("m1", "c", true), "m1:c:prefetch");
    EXPECT_EQ(thumbnail_key("m1", "a1"), "m1:a1");
    EXPECT_EQ(paragraph_key("m1", 0), "m1");
    EXPECT_EQ(paragraph_key("m1", 12), std::string("\0m1\0"
                                                   "12",
                                                   6));
}

TEST(ReaderStateTest, ParagraphsSplitOnlyAtBlankLines) {
    struct Case {
        std::string text;
        std::vector<std::string> paragraphs;
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"one", {"one"}},
        {"a\nb", {"a\nb"}},
        {"a\n\nb", {"a", "b"}},
        {"a \t\n \t\n  b", {"a \t", "  b"}},
        {"a\r\n\r\nb", {"a\r", "b"}},
        {"a\n   b", {"a\n   b"}},
        {"\n\nbody", {"", "body"}},
        {"body\n\n", {"body", ""}},
        {"body\n", {"body\n"}},
        {"a\n\xC2\xA0\nb", {"a", "b"}},                  // a no-break space is blank
        {"a\n\xC2\x85\nb", {"a\n\xC2\x85\nb"}},          // U+0085 is not
        {"a\n\xE3\x80\x80\n\nb\n\nc", {"a", "b", "c"}},  // an ideographic space is blank
    };
    for (const auto& c : cases) {
        const auto got = paragraphs(c.text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.paragraphs) << c.text;
    }
}

parvex_protocol::reader::MailThread thread_of(const std::vector<std::pair<std::string, bool>>& m) {
    parvex_protocol::reader::MailThread t;
    for (const auto& [id, html] : m) {
        parvex_protocol::reader::MailMessage message;
        message.id = id;
        message.has_html = html;
        t.messages.push_back(message);
    }
    return t;
}

TEST(ReaderStateTest, AtMostSixCollapsedHtmlMessagesAreRenderedAheadNewestFirst) {
    std::vector<std::pair<std::string, bool>> messages;
    for (int i = 0; i < 9; ++i)
        messages.emplace_back("m" + std::to_string(i), i != 4);
    const auto thread = thread_of(messages);
    EXPECT_EQ(collapsed_html(thread, {"m8"}),
              (std::vector<std::string>{"m7", "m6", "m5", "m3", "m2", "m1"}));
    EXPECT_EQ(collapsed_html(thread_of({{"only", true}}), {"only"}), std::vector<std::string>{});
}

TEST(ReaderStateTest, WhichAttachmentsCanHaveAnImagePreview) {
    struct Case {
        std::string name;
        std::optional<std::string> type;
        bool preview;
    };
    for (const auto& c :
         {Case{"photo.JPG", std::nullopt, true}, Case{"scan.TIFF", std::nullopt, true},
          Case{"noextension", std::string("IMAGE/PNG"), true},
          Case{"archive.png.zip", std::string("application/zip"), false},
          Case{"png", std::nullopt, false}, Case{"notes.pdf", std::string("image/png"), true},
          Case{"vector.svg", std::string("image/svg+xml"), false},
          Case{"x.heic", std::nullopt, true}}) {
        parvex_protocol::reader::MailAttachment a;
        a.name = c.name;
        a.content_type = c.type;
        EXPECT_EQ(has_image_preview(a), c.preview) << c.name;
    }
}

TEST(ReaderStateTest, DocumentRequestsCarryTheRemoteImageSettingTheyMay) {
    struct Case {
        ImageChoice choice;
        bool prefetch;
        bool held;
        std::optional<bool> load_remote_images;
    };
    for (const auto& c :
         {Case{ImageChoice::None, false, false, std::nullopt},
          Case{ImageChoice::None, true, false, false}, Case{ImageChoice::None, false, true, false},
          Case{ImageChoice::Allow, false, true, true},
          Case{ImageChoice::Block, false, false, false},
          Case{ImageChoice::Allow, true, false, true}}) {
        const auto p = document_params("demo", "t", "m", c.choice, c.prefetch, c.held);
        EXPECT_EQ(p.load_remote_images, c.load_remote_images);
        EXPECT_EQ(p.prefetch, c.prefetch ? std::optional<bool>(true) : std::nullopt);
        EXPECT_FALSE(p.platform);
        EXPECT_EQ(p.account_id, "demo");
    }
}

class NativeMenusTest : public ::testing::Test {
  protected:
    std::vector<MenuItem> rows(std::size_t n) {
        std::vector<MenuItem> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back({"Row", static_cast<std::int32_t>(i), true, false});
        return out;
    }
    FakeBodyHost host;
    int redraws = 0;
    int openings = 0;
};

TEST_F(NativeMenusTest, OnlyMenusOfOneToAThousandRowsWithNoNegativeActionAreShown) {
    struct Case {
        std::size_t rows;
        std::int32_t first_action;
        bool shown;
    };
    for (const auto& c :
         {Case{1000, 0, true}, Case{1001, 0, false}, Case{0, 0, false}, Case{3, -1, false}}) {
        auto r = rows(c.rows);
        if (!r.empty())
            r[0].action = c.first_action;
        const auto opened = openings;
        const auto shown_before = host.menus.size();
        auto result = show_menu(
            host, Rect{}, r, {}, [&] { ++openings; }, [&] { ++redraws; });
        EXPECT_EQ(result.ok(), c.shown) << c.rows;
        if (!c.shown) {
            EXPECT_EQ(result.error(), "The native menu has invalid actions");
            EXPECT_EQ(host.menus.size(), shown_before) << "nothing was built";
            EXPECT_EQ(openings, opened);
        }
    }
    host.menus.back().finished(-1);
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 0u);
}

TEST_F(NativeMenusTest, AnOpenMenuIsCountedUntilItsAnswerComes) {
    std::vector<std::optional<std::int32_t>> answers;
    ASSERT_TRUE(show_menu(
                    host, Rect{1, 2, 3, 4}, {{"Copy", 1, true, false}, {"", 0, true, false}},
                    [&](std::optional<std::int32_t> a) { answers.push_back(a); },
                    [&] { ++openings; }, [&] { ++redraws; })
                    .ok());
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 1u);
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(host.menus.back().rows[1].label, "") << "an empty label is a separator";
    host.menus.back().finished(1);
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 0u);
    EXPECT_EQ(answers, (std::vector<std::optional<std::int32_t>>{1}));
    EXPECT_EQ(redraws, 2) << "on opening and on closing";
    // Dismissed without a choice: the handler hears none.
    ASSERT_TRUE(show_menu(host, Rect{}, rows(2),
                          [&](std::optional<std::int32_t> a) { answers.push_back(a); }, {}, {})
                    .ok());
    host.menus.back().finished(-1);
    EXPECT_EQ(answers.back(), std::nullopt);
}

TEST_F(NativeMenusTest, ARefusedOrForgottenMenuLeavesNothingCounted) {
    host.refuse_menus = true;
    auto refused = show_menu(host, Rect{}, rows(1), {}, [&] { ++openings; }, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Could not open menu");
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 0u);
    EXPECT_EQ(openings, 0);
    host.refuse_menus = false;
    bool answered = false;
    ASSERT_TRUE(show_menu(host, Rect{}, rows(1), [&](auto) { answered = true; }, {}, {}).ok());
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 1u);
    host.menus.clear();  // the toolkit dropped the menu without answering
    EXPECT_EQ(NATIVE_MENU_OPEN.load(), 0u);
    EXPECT_FALSE(answered);
}

}  // namespace reader_state_test
