// Incoming links: strict reading of parvex:// links and their segments, and what MailApp does
// with a list of links.
#include <gtest/gtest.h>

#include "../support/app_fixture.hpp"
#include "parvex_client/app/links.hpp"

namespace links_test {
using namespace client_test;
namespace links = parvex_client::app::links;
using app::AppLink;

TEST(LinkSegment, DecodesEscapesAndRefusesWhatCouldMislead) {
    struct Case {
        std::string segment;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"demo", "demo"},
        {"a%40b.example", "a@b.example"},
        {"%c3%A9", "\xc3\xa9"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"%2e%2E", std::nullopt},
        {"a%2Fb", std::nullopt},  // "/" after decoding
        {"a%5Cb", std::nullopt},  // "\" after decoding
        {"a%25b", std::nullopt},  // "%" after decoding
        {"a%4", std::nullopt},    // a short escape
        {"a%", std::nullopt},
        {"a%zz", std::nullopt},
        {"a%00b", std::nullopt},  // control character
        {"a%0Ab", std::nullopt},
        {"a%C2%85", std::nullopt},      // U+0085
        {"a%E2%80%AEb", std::nullopt},  // right-to-left override
        {"a%E2%80%8B", std::nullopt},   // zero-width space
        {"a%EF%BB%BF", std::nullopt},   // byte order mark
        {"a%C2%AD", std::nullopt},      // soft hyphen
        {"%FF", std::nullopt},          // not UTF-8
        {"%C0%AF", std::nullopt},       // overlong
        {std::string(512, 'x'), std::string(512, 'x')},
        {std::string(513, 'x'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(links::id(c.segment), c.id) << c.segment;
}

TEST(AppLinkParse, ReadsInboxAndConversationLinksOnly) {
    struct Case {
        std::string text;
        std::optional<AppLink> link;
    };
    const std::vector<Case> cases = {
        {"parvex://inbox/demo", AppLink{"demo", std::nullopt}},
        {"parvex://thread/demo/t-1", AppLink{"demo", std::string("t-1")}},
        {"parvex://thread/a%40b/t%2D1", AppLink{"a@b", std::string("t-1")}},
        {"parvex://inbox", std::nullopt},
        {"parvex://inbox/", std::nullopt},
        {"parvex://inbox/demo/extra", std::nullopt},
        {"parvex://thread/demo", std::nullopt},
        {"parvex://thread/demo/t/more", std::nullopt},
        {"parvex://thread/demo/t?x=1", std::nullopt},
        {"parvex://thread/demo/t#top", std::nullopt},
        {"parvex://inbox/de mo", std::nullopt},
        {"parvex://inbox/de\\mo", std::nullopt},
        {"parvex://inbox/d\xc3\xa9mo", std::nullopt},  // raw non-ASCII
        {"PARVEX://inbox/demo", std::nullopt},
        {"parvex:/inbox/demo", std::nullopt},
        {"parvex://settings/demo", std::nullopt},
        {"parvex://inbox/" + std::string(4096, 'x'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(links::parse(c.text), c.link) << c.text;
}

TEST(ShareLink, TakesOnlyAnUpperCaseUuid) {
    EXPECT_EQ(links::share_id("parvex://share/0A1B2C3D-0000-4000-8000-00000000000F"),
              std::optional<std::string>("0A1B2C3D-0000-4000-8000-00000000000F"));
    EXPECT_FALSE(links::share_id("parvex://share/0a1b2c3d-0000-4000-8000-00000000000f"));
    EXPECT_FALSE(links::share_id("parvex://share/0A1B2C3D-0000-4000-8000-00000000000F/x"));
    EXPECT_FALSE(links::share_id("parvex://share/../../etc"));
}

class IncomingLinks : public AppFixture {};

TEST_F(IncomingLinks, AMailtoLinkWaitsForTheMailboxThenBecomesADraft) {
    app().handle_links({"mailto:ann@example.com?subject=Hi"});
    EXPECT_EQ(bridge.count("draft.create"), 0u) << "no engine yet";
    EXPECT_TRUE(app().pending_new_draft.has_value());
    show_inbox();
    ASSERT_EQ(bridge.count("draft.create"), 1u);
    EXPECT_EQ(bridge.last("draft.create").params["mailto"], "mailto:ann@example.com?subject=Hi");
    EXPECT_FALSE(app().pending_new_draft.has_value());
    EXPECT_TRUE(app().composer.has_value());
}

TEST_F(IncomingLinks, AnOpenDraftIsSavedOnceBeforeALinkReplacesIt) {
    show_inbox();
    app().open_draft(std::nullopt);
    respond_last("draft.create", load("draft_create"));
    ASSERT_TRUE(app().composer.has_value());
    // The open draft has unsaved text: the link waits for one save, however often it looks.
    app().composer->edits += 1;
    const auto session = app().composer->session;
    const auto creates = bridge.count("draft.create");
    app().handle_links({"MAILTO:bob@example.com"});
    for (int i = 0; i < 4; ++i) {
        clock.advance(std::chrono::milliseconds(300));
        app().run_waiting_tasks();
    }
    EXPECT_EQ(bridge.count("draft.create"), creates);
    EXPECT_EQ(app().composer->session, session);
    EXPECT_EQ(bridge.count("draft.save"), 1u) << "saved once, not on every attempt";
    EXPECT_TRUE(app().pending_new_draft.has_value()) << "it waits for the save";
    respond_last("draft.save", load("draft_save"));
    clock.advance(std::chrono::milliseconds(300));
    app().run_waiting_tasks();
    ASSERT_EQ(bridge.count("draft.create"), creates + 1);
    EXPECT_EQ(bridge.last("draft.create").params["mailto"], "MAILTO:bob@example.com");
    EXPECT_FALSE(app().pending_new_draft.has_value());
}

TEST_F(IncomingLinks, AConversationLinkOpensItAndStrangeLinksDoNothing) {
    show_inbox();
    const std::string thread = app().snapshot->rows.at(0).id;
    const auto reads = bridge.count("thread.read");
    app().handle_links({"https://example.com/", "file:///etc/passwd", "parvex://thread/demo/%2e%2e",
                        "parvex://thread/" + app().account_id.value() + "/" + thread});
    EXPECT_EQ(bridge.count("thread.read"), reads + 1);
    EXPECT_EQ(app().selected, thread);
    EXPECT_FALSE(app().composer.has_value());
    EXPECT_FALSE(app().pending_new_draft.has_value());
}

}  // namespace links_test
