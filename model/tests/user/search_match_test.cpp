#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_model/search.hpp"

namespace parvex_model::search {
namespace {

using mail::LabelIds;
using mail::Message;
using mail::Thread;

labels::MailLabel label(std::string id, std::string name) {
    labels::MailLabel l;
    l.id = std::move(id);
    l.name = std::move(name);
    return l;
}

Message message(std::string id, std::optional<LabelIds> labels) {
    Message m;
    m.id = std::move(id);
    m.from = "Ann Lee";
    m.email = "Ann@Example.com";
    m.to = "Bob <bob@example.com>, carol@example.com";
    m.labels = std::move(labels);
    return m;
}

// Evaluates a whole query against one message; none when it does not parse to the end.
std::optional<Answer> eval(std::string_view query, const Message& m, const LabelDirectory& dir,
                           const LabelIds& thread_labels = {}) {
    const auto terms = search_terms(query);
    if (!terms.ok())
        return std::nullopt;
    const auto tokens = query_tokens(*terms);
    QueryParser parser(tokens, m, m.effective_labels(thread_labels), dir);
    const auto answer = parser.any();
    if (!answer || !parser.at_end())
        return std::nullopt;
    return answer;
}

TEST(QueryParser, GrammarAndThreeValuedLogic) {
    const LabelDirectory dir = {label("Label_1", "Work/Projects A")};
    const Message unread = message("m", LabelIds{"UNREAD", "INBOX", "Label_1"});
    const std::optional<Answer> fail;
    const auto Y = std::optional<Answer>(Answer::Yes);
    const auto N = std::optional<Answer>(Answer::No);
    const auto U = std::optional<Answer>(Answer::Unknown);
    struct Case {
        std::string query;
        std::optional<Answer> want;
    };
    const std::vector<Case> cases = {
        {"", fail},
        {"is:unread", Y},
        {"is:read", N},
        {"-is:unread", N},
        {"--is:unread", Y},
        {"-", fail},
        {"is:unread OR", fail},
        {"OR is:unread", fail},
        {"()", fail},
        {"{}", N},
        {"(is:unread", fail},
        {"{is:unread", fail},
        {"is:unread)", fail},
        {"is:starred OR is:unread", Y},
        {"is:starred | hello", U},
        {"is:starred OR -hello", U},
        {"hello is:starred", N},
        {"hello is:unread", U},
        {"is:unread AND is:starred", N},
        {"{is:starred is:important}", N},
        {"{is:starred hello}", U},
        {"{is:starred is:unread}", Y},
        {"-(is:starred OR is:important)", Y},
        {"is:starred (is:unread", fail},  // a later malformed item still fails
        {"in:anywhere", Y},
        {"in:inbox", Y},
        {"label:INBOX", Y},
        {"label:work-projects-a", Y},
        {"label:\"Work/Projects A\"", Y},
        {"label:label_1", Y},
        {"label:nothing", U},
        {"label:", U},
        {"from:ann@example.com", Y},
        {"from:\"ANN@example.com\"", Y},
        {"from:bob@example.com", N},
        {"from:ann", U},
        {"to:bob@example.com", Y},
        {"to:carol@example.com", Y},
        {"to:dave@example.com", N},
        {"to:o'neil@example.com", U},
        {"subject:x", U},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.query, unread, dir), c.want) << c.query;

    Message sent = message("s", LabelIds{"SENT"});
    sent.cc = "Dave@Example.com";
    EXPECT_EQ(eval("to:dave@example.com", sent, dir), Answer::Yes);
    EXPECT_EQ(eval("to:erin@example.com", sent, dir), Answer::Unknown);
    // Without its own list the message carries the conversation's labels.
    EXPECT_EQ(eval("is:starred", message("t", std::nullopt), dir, {"STARRED"}), Answer::Yes);
}

TEST(NamedLabels, ResolvesByIdNameAndDashedName) {
    const LabelDirectory dir = {label("L2", "A B"), label("L1", "A/B"), label("Spam", "Spam"),
                                label("L3", "Travel")};
    EXPECT_EQ(named_labels("a-b", dir), (std::vector<std::string>{"L1", "L2"}));
    EXPECT_EQ(named_labels("\"travel\"", dir), std::vector<std::string>{"L3"});
    EXPECT_EQ(named_labels("l3", dir), std::vector<std::string>{"L3"});
    EXPECT_TRUE(named_labels("Travel", dir).empty());  // values arrive lowercased
    // Ambiguous names are unknown; "spam" is always the system label.
    const Message m = message("m", LabelIds{"L1", "L2"});
    EXPECT_EQ(eval("label:a-b", m, dir), Answer::Unknown);
    EXPECT_EQ(eval("label:spam", m, dir), Answer::No);
    EXPECT_EQ(eval("in:spam", message("s", LabelIds{"SPAM"}), dir), Answer::Yes);
}

TEST(SearchMembership, CombinesEligibleMessages) {
    const LabelDirectory dir;
    Thread t;
    t.id = "t";
    t.messages = {message("a", LabelIds{"UNREAD"}), message("b", LabelIds{"INBOX"})};
    EXPECT_EQ(search_membership(t, "is:unread", dir), Answer::Yes);
    EXPECT_EQ(search_membership(t, "is:starred", dir), Answer::No);
    EXPECT_EQ(search_membership(t, "hello", dir), Answer::Unknown);
    EXPECT_EQ(search_membership(t, "", dir), Answer::Unknown);
    EXPECT_EQ(search_membership(t, "is:unread)", dir), Answer::Unknown);
    // No for one message and unknown for another gives unknown.
    EXPECT_EQ(search_membership(t, "is:unread OR -is:unread hello", dir), Answer::Yes);
    EXPECT_EQ(search_membership(t, "{is:unread hello}", dir), Answer::Yes);
    EXPECT_EQ(search_membership(t, "-is:unread hello", dir), Answer::Unknown);

    std::string many;
    for (int i = 0; i < 101; ++i)
        many += "is:unread ";
    EXPECT_EQ(search_membership(t, many, dir), Answer::Unknown);

    Thread trash;
    trash.id = "t";
    trash.labels = {"TRASH"};
    trash.messages = {message("a", std::nullopt)};
    EXPECT_EQ(search_membership(trash, "hello", dir), Answer::No);
    EXPECT_EQ(search_membership(trash, "in:trash", dir), Answer::Yes);
    EXPECT_EQ(search_membership(trash, "-in:trash", dir), Answer::No);
    EXPECT_EQ(search_membership(trash, "(IN:ANYWHERE)", dir), Answer::Yes);
    EXPECT_EQ(search_membership(Thread{}, "hello", dir), Answer::No);
}

TEST(SearchAnswer, SortsMessagesAndLabelTerms) {
    const LabelDirectory dir = {label("L2", "Work"), label("L1", "work")};
    Thread t;
    t.id = "t";
    t.labels = {"INBOX", "B", "A"};
    t.messages = {message("z", LabelIds{"X", "A", "X"}), message("a", std::nullopt),
                  message("a", LabelIds{})};
    const auto answer = search_answer(t, "label:work -label:WORK (label:\"Work\" label:none)", dir);
    using ML = SearchAnswer::MessageLabels;
    using LT = SearchAnswer::LabelTerm;
    EXPECT_EQ(answer.messages,
              (std::vector<ML>{{"a", {}}, {"a", {"A", "B", "INBOX"}}, {"z", {"A", "X"}}}));
    EXPECT_EQ(answer.labels,
              (std::vector<LT>{{"\"work\"", {"L1", "L2"}}, {"none", {}}, {"work", {"L1", "L2"}}}));
}

TEST(SearchHighlights, YieldsSearchWordsOnly) {
    EXPECT_EQ(search_highlights("from:Ann@X.com subject: is:unread -word OR (word Plain "
                                "\"Two Words\" \"\" subject:Plan a:b"),
              (std::vector<std::string>{"ann@x.com", "plain", "two words", "", "plan"}));
    std::string many;
    for (int i = 0; i < 101; ++i)
        many += "w ";
    EXPECT_TRUE(search_highlights(many).empty());
}

TEST(SearchExcerpt, FindsAnAcceptableMatchAndCutsAroundIt) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> terms;
        std::optional<std::string> want;
    };
    const std::string long_tail(300, 'x');
    const std::string words_300 = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "word ";
        return s;
    }();
    std::string e_acute_47;
    for (int i = 0; i < 47; ++i)
        e_acute_47 += "\u00e9";
    const std::vector<Case> cases = {
        {"start, no boundary",
         "Hello there, the budget is ready",
         {"budget"},
         "Hello there, the budget is ready"},
        {"after a sentence",
         "This is a long first sentence here. The budget is ready",
         {"budget"},
         "The budget is ready"},
        {"line feed boundary",
         "line one\nThe  budget\tis ready",
         {"BUDGET"},
         "The budget is ready"},
        {"cut lead",
         "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm budget",
         {"budget"},
         "\u2026eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm budget"},
        {"address and url skipped, next term used",
         "write to budget@x.com or https://budget.example\n> budget quoted\nplan here",
         {"budget", "plan"},
         "plan here"},
        {"quoted lines only", "> budget\n  > more budget", {"budget"}, std::nullopt},
        {"no term", "nothing here", {"", "absent"}, std::nullopt},
        {"48 characters before: no mark",
         std::string(47, 'a') + " budget",
         {"budget"},
         std::string(47, 'a') + " budget"},
        {"49 characters before: cut with a mark",
         std::string(48, 'a') + " budget",
         {"budget"},
         "\u2026budget"},
        {"window counts characters", e_acute_47 + " budget", {"budget"}, e_acute_47 + " budget"},
        {"trailing punctuation", "the budget \u2014", {"budget"}, "the budget"},
        {"trailing comma", "budget,", {"budget"}, "budget"},
        {"long text gets a trailing mark",
         words_300 + "end",
         {"word"},
         words_300.substr(0, 199) + "\u2026"},
        {"match longer than 200 characters",
         "see " + long_tail + " end",
         {long_tail},
         "\u2026" + long_tail.substr(0, 200) + "\u2026"},
        {"case-insensitive with expansion",
         "Stra\u00dfe \u0130STANBUL trip",
         {"i\u0307stanbul"},
         "Stra\u00dfe \u0130STANBUL trip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_excerpt(c.text, c.terms), c.want) << c.name;
}

TEST(CharsAfter, CountsCharactersNotBytes) {
    std::string s;
    for (int i = 0; i < 201; ++i)
        s += "\u00e9";
    EXPECT_EQ(chars_after(s, 0), 400u);
    EXPECT_EQ(chars_after(s, 2), s.size());
    EXPECT_EQ(chars_after("short", 0), 5u);
}

}  // namespace
}  // namespace parvex_model::search
