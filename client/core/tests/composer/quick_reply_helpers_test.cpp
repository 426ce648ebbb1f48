// The quick reply's pure helpers: subject, draft ids, labels, the built draft, the draft row and
// what counts as unsaved work.
#include <gtest/gtest.h>

#include <set>

#include "parvex_client/composer/quick_reply.hpp"

namespace quick_reply_helpers_test {
using namespace parvex_client::composer;
using parvex_protocol::reader::ReplyPerson;

TEST(QuickReplyHelpers, ReplySubject) {
    struct Case {
        const char* subject;
        const char* expected;
    };
    for (const Case c : {Case{"Re: Lunch", "Re: Lunch"}, Case{"RE:Lunch", "RE:Lunch"},
                         Case{"re:", "re:"}, Case{"Re Lunch", "Re: Re Lunch"}, Case{"", "Re: "},
                         Case{" Re: Lunch", "Re:  Re: Lunch"}, Case{"Fwd: x", "Re: Fwd: x"}})
        EXPECT_EQ(reply_subject(c.subject), c.expected) << c.subject;
}

TEST(QuickReplyHelpers, DraftIdsAreVersionFourUuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto id = new_draft_uuid();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t at : {8u, 13u, 18u, 23u})
            EXPECT_EQ(id[at], '-') << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(QuickReplyHelpers, LabelsAndSummaries) {
    EXPECT_EQ(addressing_label({"  Maya    Lindqvist ", "maya@x.org"}), "Maya Lindqvist");
    EXPECT_EQ(addressing_label({"Maya\tLindqvist", "maya@x.org"}), "maya@x.org")
        << "a control character makes a name read as an address";
    EXPECT_EQ(addressing_label({"other@y.org", "maya@x.org"}), "maya@x.org");
    EXPECT_EQ(addressing_label({"", "maya@x.org"}), "maya@x.org");
    EXPECT_EQ(addressing_label({"  ", ""}), "");
    EXPECT_EQ(addressing_label({" Maya ", ""}), "Maya");
    const ReplyPerson a{"Ann", "a@x.org"}, b{"", "b@x.org"}, c{"Cy", "c@x.org"};
    EXPECT_EQ(addressing_summary({}), std::nullopt);
    EXPECT_EQ(addressing_summary({a}), "Ann");
    EXPECT_EQ(addressing_summary({a, b}), "Ann and b@x.org");
    EXPECT_EQ(addressing_summary({a, b, c}), "Ann and 2 more");
}

TEST(QuickReplyHelpers, TheBuiltDraftKeepsTheSavedFieldsButTheBodyAndRecipients) {
    parvex_client::model::Draft saved;
    saved.id = "d1";
    saved.to = "maya@x.org";
    saved.cc = "cc@x.org";
    saved.subject = "Re: Lunch";
    saved.thread_id = "t1";
    saved.signature_span = parvex_client::model::DraftSignatureSpan{};
    saved.updated_at = 5;
    const auto kept =
        build_quick_reply_draft(saved, "Yes <b>", "<blockquote>q</blockquote>", std::nullopt);
    EXPECT_EQ(kept.to, "maya@x.org");
    EXPECT_EQ(kept.cc, std::optional<std::string>("cc@x.org"));
    EXPECT_EQ(kept.body, "Yes <b>");
    EXPECT_EQ(kept.html,
              std::optional<std::string>(text_html("Yes <b>") + "<blockquote>q</blockquote>"));
    EXPECT_EQ(kept.format, std::optional<std::string>("html"));
    EXPECT_FALSE(kept.signature_span);
    EXPECT_EQ(kept.subject, "Re: Lunch");
    EXPECT_EQ(kept.updated_at, 5);
    const auto replaced =
        build_quick_reply_draft(saved, "x", "", HeaderFields{"all@x.org", std::nullopt});
    EXPECT_EQ(replaced.to, "all@x.org");
    EXPECT_FALSE(replaced.cc) << "a mode without Cc removes it";
}

TEST(QuickReplyHelpers, TheDraftRowTakesTheFirstLineWithContent) {
    parvex_client::model::Draft saved;
    saved.id = "d1";
    saved.body = "  saved body  ";
    saved.updated_at = 1797.9;
    auto row = row_draft_from(saved, "\n  \r\n  Hello there \r\nsecond", "Maya");
    EXPECT_EQ(row.preview, "Hello there");
    EXPECT_EQ(row.id, "d1");
    EXPECT_EQ(row.recipients, "Maya");
    EXPECT_EQ(row.updated_at, 1797);
    EXPECT_EQ(row_draft_from(saved, " \n ", "").preview, "saved body");
    const std::string long_line(2000, 'a');
    EXPECT_EQ(row_draft_from(saved, long_line, "").preview.size(), 1024u);
    std::string wide;
    for (int i = 0; i < 1100; ++i)
        wide += "é";
    EXPECT_EQ(row_draft_from(saved, wide, "").preview.size(), 2048u) << "characters, not bytes";
}

TEST(QuickReplyHelpers, UnsavedWork) {
    struct Case {
        const char* name;
        QuickReplyState state;
        const char* text;
        const char* saved;
        std::optional<bool> mode;
        bool waiting;
        bool after_delete;
        bool expected;
    };
    using S = QuickReplyState;
    for (const Case c : {
             Case{"blank, never saved", S::NoDraft, "  ", "", {}, false, false, false},
             Case{"text, never saved", S::NoDraft, "hi", "", {}, false, false, true},
             Case{"creating", S::Creating, "", "", {}, false, false, true},
             Case{"saved and equal", S::Saved, "hi", "hi", {}, false, false, false},
             Case{"saved, trailing space", S::Saved, "hi ", "hi", {}, false, false, true},
             Case{"saved, cleared", S::Saved, "", "hi", {}, false, false, true},
             Case{"saved, other mode", S::Saved, "hi", "hi", true, false, false, true},
             Case{"saved, same mode chosen", S::Saved, "hi", "hi", false, false, false, false},
             Case{"refused delete, blank", S::WaitingCheck, "", "", {}, false, true, true},
             Case{"refused save, blank", S::WaitingCheck, "", "", {}, false, false, false},
             Case{"waiting with blank text", S::Conflict, " ", "", {}, true, false, false},
         }) {
        QuickReply r;
        r.state = c.state;
        r.text = c.text;
        r.saved_text = c.saved;
        r.mode = c.mode;
        r.waiting = c.waiting;
        r.after_delete = c.after_delete;
        EXPECT_EQ(r.has_unsaved_or_inflight(), c.expected) << c.name;
    }
}

}  // namespace quick_reply_helpers_test
