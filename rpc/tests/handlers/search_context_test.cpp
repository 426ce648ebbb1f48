// search.conversations, context.recent and the search side of list rows (stored excerpts,
// highlight words, Gmail results of the connection's search) over the demo engine, with a few
// conversations of our own stored beside the demo mail.
#include "support.hpp"

#include <parvex_core/search/session.hpp>

namespace parvex_rpc::testing {
namespace handlers_search_context {

using nlohmann::json;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

constexpr std::int64_t kFuture = 4'000'000'000'000;  // newer than every demo conversation

Message context_message(std::string id, std::string from, std::string email, std::int64_t date,
                        std::vector<std::string> labels, std::string body = "Hello there") {
    Message m;
    m.id = std::move(id);
    m.from = std::move(from);
    m.email = std::move(email);
    m.to = "someone@example.com";
    m.date = date;
    m.labels = std::move(labels);
    m.body = std::move(body);
    return m;
}

Thread context_thread(std::string id, std::string subject, std::vector<Message> messages) {
    Thread t;
    t.id = std::move(id);
    t.subject = std::move(subject);
    t.snippet = "Snippet of " + t.id;
    t.body_hydrated = true;
    for (const auto& m : messages) {
        for (const auto& l : *m.labels) {
            if (std::find(t.labels.begin(), t.labels.end(), l) == t.labels.end())
                t.labels.push_back(l);
        }
    }
    t.messages = std::move(messages);
    return t;
}

struct SearchContextTest : DemoEngineFixture {
    std::string a;
    std::string own;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoEngineFixture::SetUp());
        a = rpc->account_id();
        auto current = run_on(rt, rpc->read_current());
        ASSERT_TRUE(current.ok());
        own = current->email;
        const std::vector<std::string> inbox = {"INBOX"};
        std::vector<Thread> ours = {
            context_thread("ctx-1", "Zebracorn plans",
                           {context_message("ctx-1a", "Pat Quill", "pat@unique.example", kFuture + 1,
                                            inbox, "The quokkabody is in the first note"),
                            context_message("ctx-1b", "Me", own, kFuture + 2, {"SENT"})}),
            context_thread("ctx-2", "Zebracorn trash",
                           {context_message("ctx-2a", "Pat Quill", "PAT@unique.example",
                                            kFuture + 9, {"TRASH"})}),
            context_thread("ctx-3", "Zebracorn spam",
                           {context_message("ctx-3a", "Pat Quill", "pat@unique.example",
                                            kFuture + 3, {"SPAM"}),
                            context_message("ctx-3b", "Bo", "bo@unique.example", kFuture + 4,
                                            inbox)}),
            context_thread("ctx-4", "Zebracorn note to self",
                           {context_message("ctx-4a", "Me", own, kFuture + 5, {"SENT"})}),
            context_thread("ctx-5", "Zebracorn other",
                           {context_message("ctx-5a", "Ola", "ola@unique.example", kFuture + 6,
                                            inbox)}),
        };
        ASSERT_TRUE(engine->store().merge_threads(a, std::move(ours)).get().ok());
    }

    json ok(const std::string& method, json params) {
        auto r = call(method, std::move(params));
        EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().message);
        return r.ok() ? *r : json();
    }

    static std::vector<std::string> ids_of(const json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r["id"].get<std::string>());
        return out;
    }
};

TEST_F(SearchContextTest, ParameterRefusals) {
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
    };
    const Case cases[] = {
        {"search.conversations", {{"accountId", a}}, -32602},
        {"search.conversations", {{"accountId", a}, {"query", "x"}, {"limit", 0}}, -32602},
        {"search.conversations", {{"accountId", a}, {"query", "x"}, {"limit", 11}}, -32602},
        {"search.conversations", {{"accountId", a}, {"query", "x"}, {"limit", 2.5}}, -32602},
        {"search.conversations", {{"accountId", a}, {"query", std::string(1025, 'q')}}, -32602},
        {"search.conversations", {{"accountId", a}, {"query", "x"}, {"extra", 1}}, -32602},
        {"search.conversations", {{"accountId", "someone-else"}, {"query", "x"}}, -32001},
        {"context.recent", {{"accountId", a}, {"threadId", ""}}, -32602},
        {"context.recent", {{"accountId", a}, {"threadId", std::string(1025, 't')}}, -32602},
        {"context.recent", {{"accountId", a}, {"threadId", 7}}, -32602},
        {"context.recent", {{"accountId", a}, {"limit", 3}}, -32602},
        {"context.recent", {{"accountId", a}, {"threadId", "no-such-thread"}}, -32004},
        {"context.recent", {{"accountId", "someone-else"}}, -32001},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.params);
        EXPECT_EQ(code_of(r), c.code) << c.method << " " << c.params.dump().substr(0, 80);
    }
    auto unknown = call("context.recent", {{"accountId", a}, {"threadId", "no-such-thread"}});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "Conversation not found.");
}

TEST_F(SearchContextTest, ConversationSuggestionsAreLimitedSearchRows) {
    auto three = ok("search.conversations", {{"accountId", a}, {"query", "  Zebracorn "}});
    EXPECT_EQ(three["accountId"], a);
    EXPECT_EQ(three["revision"], shared->revision());
    ASSERT_EQ(three["rows"].size(), 3u);
    for (const auto& row : three["rows"]) {
        EXPECT_TRUE(row["excerpt"].is_string()) << row.dump();
        EXPECT_EQ(row["highlights"], json({"zebracorn"})) << row.dump();
    }
    // The local search leaves out a conversation whose every message is in Trash or Spam.
    auto more = ok("search.conversations", {{"accountId", a}, {"query", "zebracorn"}, {"limit", 10}});
    EXPECT_EQ(ids_of(more["rows"]),
              (std::vector<std::string>{"ctx-5", "ctx-4", "ctx-3", "ctx-1"}));
    auto null_limit =
        ok("search.conversations", {{"accountId", a}, {"query", "zebracorn"}, {"limit", nullptr}});
    EXPECT_EQ(null_limit["rows"].size(), 3u);
    for (const std::string blank : {"", "   "})
        EXPECT_TRUE(ok("search.conversations", {{"accountId", a}, {"query", blank}})["rows"].empty());
}

TEST_F(SearchContextTest, SearchRowsExplainTheirMatch) {
    // A body match in an older message names its sender; a subject match shows the snippet.
    auto body = ok("list.window", {{"accountId", a}, {"query", "quokkabody"}});
    ASSERT_EQ(ids_of(body["rows"]), std::vector<std::string>{"ctx-1"});
    const std::string excerpt = body["rows"][0]["excerpt"];
    EXPECT_TRUE(excerpt.starts_with("Earlier \u00b7 Pat Quill: ")) << excerpt;
    EXPECT_NE(excerpt.find("quokkabody"), std::string::npos) << excerpt;
    EXPECT_EQ(body["rows"][0]["highlights"], json({"quokkabody"}));

    auto subject = ok("list.window", {{"accountId", a}, {"query", "zebra"}});
    ASSERT_FALSE(subject["rows"].empty());
    for (const auto& row : subject["rows"]) {
        if (row["id"] == "ctx-5") {
            EXPECT_EQ(row["excerpt"], "Snippet of ctx-5");
            EXPECT_EQ(row["highlights"], json({"zebra", "zebracorn"}));
        }
    }
    // Without a query, no excerpt and no highlights.
    auto plain = ok("list.window", {{"accountId", a}, {"limit", 3}});
    for (const auto& row : plain["rows"]) {
        EXPECT_TRUE(row["excerpt"].is_null());
        EXPECT_TRUE(row["highlights"].empty());
    }
}

TEST_F(SearchContextTest, GmailResultsOfTheSameTextChooseTheSearchList) {
    auto& search = *rpc->gmail_search();
    search.inner.state.query = "zebracorn";
    search.inner.state.ids = {"ctx-5", "ctx-1", "not-stored-here"};
    search.inner.state.status = parvex_core::search::SearchStatus::Ready;
    auto listed = ok("list.window", {{"accountId", a}, {"query", "zebracorn"}});
    EXPECT_EQ(ids_of(listed["rows"]), (std::vector<std::string>{"ctx-5", "ctx-1"}));

    // A Gmail result that plainly fails the text here is left out.
    search.inner.state.ids = {"ctx-5", "demo-none", "ctx-4"};
    auto other = ok("list.window", {{"accountId", a}, {"query", "zebracorn"}});
    EXPECT_EQ(ids_of(other["rows"]), (std::vector<std::string>{"ctx-5", "ctx-4"}));

    // Another text, or a search still loading without results, leaves it to the local search.
    search.inner.state.status = parvex_core::search::SearchStatus::Loading;
    search.inner.state.ids.clear();
    auto local = ok("list.window", {{"accountId", a}, {"query", "zebracorn"}});
    EXPECT_EQ(local["rows"].size(), 4u);
    search.inner.state.status = parvex_core::search::SearchStatus::Ready;
    search.inner.state.ids = {"ctx-5"};
    search.inner.state.query = "zebracorn is:unread";
    EXPECT_EQ(ok("list.window", {{"accountId", a}, {"query", "zebracorn"}})["rows"].size(), 4u);
    // Ready with no ids: Gmail found nothing, and nothing is listed.
    search.inner.state.query = "zebracorn";
    search.inner.state.ids.clear();
    EXPECT_TRUE(ok("list.window", {{"accountId", a}, {"query", "zebracorn"}})["rows"].empty());
}

TEST_F(SearchContextTest, RecentConversationsWithThePerson) {
    // The person is the newest message not from the user; their conversations outside Spam and
    // Trash follow, newest first, the viewed one included.
    auto with_pat = ok("context.recent", {{"accountId", a}, {"threadId", "ctx-1"}});
    ASSERT_TRUE(with_pat["correspondent"].is_object()) << with_pat.dump();
    EXPECT_EQ(with_pat["correspondent"]["email"], "pat@unique.example");
    EXPECT_EQ(with_pat["correspondent"]["name"], "Pat Quill");
    EXPECT_EQ(ids_of(with_pat["rows"]), (std::vector<std::string>{"ctx-3", "ctx-1"}));

    // Every message from the user: the newest message's sender.
    auto self = ok("context.recent", {{"accountId", a}, {"threadId", "ctx-4"}});
    EXPECT_EQ(self["correspondent"]["email"], own);
    EXPECT_EQ(ids_of(self["rows"]).front(), "ctx-4");

    // No conversation: the five newest conversations outside Spam and Trash, no person.
    auto any = ok("context.recent", {{"accountId", a}, {"threadId", nullptr}});
    EXPECT_TRUE(any["correspondent"].is_null());
    const auto ids = ids_of(any["rows"]);
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
              (std::vector<std::string>{"ctx-5", "ctx-4", "ctx-3", "ctx-1"}));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "ctx-2"), 0);
    EXPECT_EQ(any["revision"], shared->revision());
}

}  // namespace handlers_search_context
}  // namespace parvex_rpc::testing
