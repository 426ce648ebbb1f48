// The excerpt and highlight words of search rows, and the context panel's conversation rule.
#include <gtest/gtest.h>

#include "parvex_rpc/row_excerpts.hpp"
#include "parvex_rpc/search_context.hpp"

namespace unit_row_excerpts {

using parvex_model::mail::Attachment;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_rpc::rpc::queries::row_excerpt;
using parvex_rpc::rpc::queries::row_highlights;
using parvex_rpc::rpc::queries::StoredExcerpt;

Message excerpt_message(std::string id, std::string from, std::string email,
                        std::vector<std::string> labels = {"INBOX"}) {
    Message m;
    m.id = std::move(id);
    m.from = std::move(from);
    m.email = std::move(email);
    m.labels = std::move(labels);
    return m;
}

Thread excerpt_thread() {
    Thread t;
    t.id = "t1";
    t.subject = "Quarterly report";
    t.snippet = "Numbers for the quarter";
    t.labels = {"INBOX"};
    t.messages = {excerpt_message("m1", "Anna Berg", "anna@example.com"),
                  excerpt_message("m2", "Carl Dahl", "carl@example.com")};
    return t;
}

TEST(RowExcerpt, FirstRuleThatAppliesGivesTheText) {
    const Thread t = excerpt_thread();
    Thread with_inline = t;
    Attachment inline_image;
    inline_image.embedded = true;
    with_inline.messages[0].attachments = {inline_image};
    Thread with_file = t;
    Attachment file;
    file.embedded = false;
    with_file.messages[1].attachments = {file};
    const StoredExcerpt older{std::string("m1"), "…the budget line…"};
    const StoredExcerpt newest{std::string("m2"), "…the budget line…"};
    const StoredExcerpt unknown{std::string("m9"), "…the budget line…"};
    const StoredExcerpt unnamed{std::nullopt, "…the budget line…"};
    struct Case {
        const char* name;
        const Thread* thread;
        std::string query;
        std::vector<std::string> terms;
        const StoredExcerpt* stored;
        bool remote;
        std::string expected;
    };
    const Case cases[] = {
        {"stored in an older message", &t, "budget", {"budget"}, &older, false,
         "Earlier \u00b7 Anna Berg: …the budget line…"},
        {"stored in the newest message", &t, "budget", {"budget"}, &newest, false,
         "…the budget line…"},
        {"stored in a message not in the conversation", &t, "budget", {"budget"}, &unknown, false,
         "…the budget line…"},
        {"stored without a message", &t, "budget", {"budget"}, &unnamed, false,
         "…the budget line…"},
        {"sender name or address, oldest first", &t, "example", {"example"}, nullptr, false,
         "From Anna Berg <anna@example.com>"},
        {"sender matched case-insensitively", &t, "carl", {"carl"}, nullptr, false,
         "From Carl Dahl <carl@example.com>"},
        {"date and starred filters in order", &t, "is:starred after:2024/01/01", {"zzz"}, nullptr,
         false, "Date match \u00b7 Starred \u00b7 Numbers for the quarter"},
        {"operators are case-sensitive", &t, "IS:UNREAD", {"zzz"}, nullptr, false,
         "Downloaded match \u00b7 Numbers for the quarter"},
        {"an embedded image is no attachment", &with_inline, "has:attachment", {"zzz"}, nullptr,
         true, "Gmail match \u00b7 Numbers for the quarter"},
        {"a file is", &with_file, "has:attachment is:unread", {"zzz"}, nullptr, false,
         "Has attachment \u00b7 Unread \u00b7 Numbers for the quarter"},
        {"subject match shows the snippet", &t, "quarterly", {"quarterly"}, nullptr, false,
         "Numbers for the quarter"},
        {"nothing shown matches, Gmail results present", &t, "zzz", {"zzz"}, nullptr, true,
         "Gmail match \u00b7 Numbers for the quarter"},
        {"nothing shown matches, local results", &t, "zzz", {"zzz"}, nullptr, false,
         "Downloaded match \u00b7 Numbers for the quarter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_excerpt(*c.thread, c.query, c.terms, c.stored, c.remote), c.expected)
            << c.name;
}

TEST(RowHighlights, TermsThenTheWholeWordsTheyOccurIn) {
    struct Case {
        const char* name;
        std::vector<std::string> terms;
        std::string subject, excerpt, from;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no terms, no words", {}, "Invoices", "", "", {}},
        {"a term inside longer words", {"voice"}, "Invoice and VOICEMAIL", "", "",
         {"voice", "invoice", "voicemail"}},
        {"a whole word adds nothing", {"report"}, "Report", "the report", "", {"report"}},
        {"each word once, subject then excerpt then sender", {"an"},
         "Anna", "banana Anna", "Ann Anders", {"an", "anna", "banana", "ann", "anders"}},
        {"letters of any script widen", {"ö"}, "Smörgåsbord", "", "", {"ö", "smörgåsbord"}},
        {"digits widen, punctuation stops", {"20"}, "Order #2024-11", "", "",
         {"20", "2024"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_highlights(c.terms, c.subject, c.excerpt, c.from), c.expected) << c.name;
}

TEST(RecentConversationFilter, KeepsActiveConversationsWithThePerson) {
    using parvex_rpc::rpc::recent_conversation_kept;
    const Message anna = excerpt_message("r", "Anna", "anna@example.com");
    Thread in_trash;
    in_trash.labels = {"TRASH"};
    in_trash.messages = {excerpt_message("a", "Anna", "anna@example.com", {"TRASH"})};
    Thread spam_from_anna;  // her only message is in Spam, another one is in the Inbox
    spam_from_anna.labels = {"INBOX", "SPAM"};
    spam_from_anna.messages = {excerpt_message("a", "Anna", "anna@example.com", {"SPAM"}),
                               excerpt_message("b", "Bo", "bo@example.com", {"INBOX"})};
    Thread upper_case;
    upper_case.labels = {"INBOX"};
    upper_case.messages = {excerpt_message("a", "Anna", "ANNA@Example.com")};
    Thread inherits;  // no labels of its own: the conversation's count
    inherits.labels = {"INBOX"};
    inherits.messages = {excerpt_message("a", "Anna", "anna@example.com")};
    inherits.messages[0].labels.reset();
    Thread other_person;
    other_person.labels = {"INBOX"};
    other_person.messages = {excerpt_message("a", "Bo", "bo@example.com")};
    const Message accented = excerpt_message("r", "Åsa", "åsa@example.com");
    Thread accented_upper;
    accented_upper.labels = {"INBOX"};
    accented_upper.messages = {excerpt_message("a", "Åsa", "Åsa@example.com")};
    struct Case {
        const char* name;
        const Thread* thread;
        const Message* reference;
        bool kept;
    };
    const Case cases[] = {
        {"every message in Trash, from the person", &in_trash, &anna, false},
        {"every message in Trash, no person", &in_trash, nullptr, false},
        {"the person's only message in Spam, another in the Inbox", &spam_from_anna, &anna, true},
        {"ASCII case differs", &upper_case, &anna, true},
        {"inherited labels", &inherits, &anna, true},
        {"someone else", &other_person, &anna, false},
        {"no person keeps every active conversation", &other_person, nullptr, true},
        {"non-ASCII case differs", &accented_upper, &accented, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recent_conversation_kept(*c.thread, c.reference), c.kept) << c.name;
}

}  // namespace unit_row_excerpts
