// Recipient suggestions: the field split, the rule's ordering and formatting, and the store's
// correspondents index compared with the rule read literally over a generated mailbox.
#include "support.hpp"

#include <random>

#include <parvex_store/awaitable.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/mailbox.hpp>

#include "parvex_rpc/compose/drafts.hpp"

namespace parvex_rpc::testing {
namespace drafts_suggest {

using nlohmann::json;
namespace suggest = parvex_rpc::rpc::actions::suggest;

TEST(SuggestSplit, OnlyCommasOutsideQuotesAndAnglesSeparate) {
    struct Case {
        const char* value;
        const char* head;
        const char* fragment;
    };
    const Case cases[] = {
        {"", "", ""},
        {"  an ", "", "an"},
        {"ann@x.org, bo", "ann@x.org,", "bo"},
        {"\"Doe, Jane\" <j@x.org", "", "\"Doe, Jane\" <j@x.org"},
        {"\"Doe, Jane\" <j@x.org>, ki", "\"Doe, Jane\" <j@x.org>,", "ki"},
        {"<a,b@x.org>, c", "<a,b@x.org>,", "c"},
        {"\"a\\\",b\" <q@x>, z", "\"a\\\",b\" <q@x>,", "z"},
        {"a@x.org,", "a@x.org,", ""},
    };
    for (const auto& c : cases) {
        auto s = suggest::split_field(c.value);
        EXPECT_EQ(s.head, c.head) << c.value;
        EXPECT_EQ(s.fragment, c.fragment) << c.value;
    }
}

parvex_model::mail::Message suggest_message(std::string id, std::string from, std::string email,
                                            std::string to, std::optional<std::string> cc,
                                            std::int64_t date) {
    parvex_model::mail::Message m;
    m.id = std::move(id);
    m.from = std::move(from);
    m.email = std::move(email);
    m.to = std::move(to);
    m.cc = std::move(cc);
    m.date = date;
    m.body = "b";
    return m;
}

struct SuggestTest : DemoEngineFixture {
    std::string account;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DemoEngineFixture::SetUp());
        account = rpc->account_id();
    }

    void put(std::vector<parvex_model::mail::Thread> threads) {
        auto r = run_on(rt, parvex_store::co_atomic(engine->store(), [a = account, threads](auto& db)
                                                        -> parvex_store::StoreResult<void> {
                            for (const auto& t : threads)
                                PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, a, t));
                            return {};
                        }));
        ASSERT_TRUE(r.ok()) << r.error().message();
    }

    json suggest(const std::string& value, json others = json::array()) {
        auto r = call("composer.suggest",
                      {{"accountId", account}, {"value", value}, {"otherRecipients", others}});
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
        return r.ok() ? (*r)["contacts"] : json::array();
    }

    // The literal rule over what the engine holds now.
    std::vector<suggest::Contact> literal(const std::string& fragment,
                                          const std::set<std::string>& chosen) {
        auto threads = run_on(rt, engine->threads(account));
        auto drafts = run_on(rt, engine->read_drafts(account));
        EXPECT_TRUE(threads.ok() && drafts.ok());
        return suggest::literal_matches(*threads, *drafts, "alex@parvex.example", chosen,
                                        parvex_model::unicode_text::lowercase(fragment), 5);
    }
};

parvex_model::mail::Thread suggest_thread(std::string id, std::vector<parvex_model::mail::Message> ms) {
    parvex_model::mail::Thread t;
    t.id = id;
    t.subject = "s";
    t.messages = std::move(ms);
    return t;
}

TEST_F(SuggestTest, NewestFirstCompletedAfterTheFinishedRecipients) {
    const std::int64_t day = 86'400'000;
    const std::int64_t now = 1'800'000'000'000;
    put({suggest_thread("s1", {suggest_message("m1", "Zed Quill", "zq@quill.test",
                                               "alex@parvex.example", std::nullopt, now - day)}),
         suggest_thread("s2", {suggest_message("m2", "Ann \"The\" Quill", "aq@quill.test",
                                               "ALEX@parvex.example", "bq@quill.test", now)})});
    auto found = suggest("QUILL");
    ASSERT_GE(found.size(), 3u);
    // Today's two first, by address; yesterday's after.
    EXPECT_EQ(found[0]["email"], "aq@quill.test");
    EXPECT_EQ(found[0]["completed"], "\"Ann \\\"The\\\" Quill\" <aq@quill.test>");
    EXPECT_EQ(found[1]["email"], "bq@quill.test");
    EXPECT_EQ(found[1]["name"], "");
    EXPECT_EQ(found[1]["completed"], "bq@quill.test");
    EXPECT_EQ(found[2]["email"], "zq@quill.test");
    for (const auto& c : found)
        EXPECT_NE(c["email"], "alex@parvex.example");

    auto after = suggest("aq@quill.test, qu");
    for (const auto& c : after) {
        EXPECT_NE(c["email"], "aq@quill.test");
        EXPECT_EQ(c["completed"].get<std::string>().rfind("aq@quill.test, ", 0), 0u);
    }
    EXPECT_TRUE(suggest("").empty());
    EXPECT_TRUE(suggest("   ").empty());
    EXPECT_TRUE(suggest("quill,").empty());
    EXPECT_TRUE(suggest("Ann <aq@quill.test>").empty());
    EXPECT_TRUE(suggest("aq@quill.test").empty());
    EXPECT_TRUE(suggest("q", json{"aq@quill.test, bq@quill.test", "zq@quill.test"}).size() < found.size());
}

TEST_F(SuggestTest, TheIndexAnswersWhatTheLiteralRuleAnswersOnAGeneratedMailbox) {
    std::mt19937 rng(20261217);
    const std::vector<std::string> names = {"",      "Ann Lee", "ann lee", "Bo",   "Cy Ray",
                                            "Dee",   "Émile",   "ÉMILE B", "Fay",  "Unknown"};
    std::vector<std::string> addresses;
    for (int i = 0; i < 40; ++i)
        addresses.push_back("p" + std::to_string(i) + "@d" + std::to_string(i % 5) + ".test");
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto variant = [&](const std::string& a) {
        // Case variants of one address make one correspondent.
        std::string out = a;
        if (rng() % 3 == 0)
            out[0] = 'P';
        return out;
    };
    auto person = [&]() {
        const auto& n = names[pick(names.size())];
        const auto a = variant(addresses[pick(addresses.size())]);
        return n.empty() ? a : "\"" + n + "\" <" + a + ">";
    };
    // Few distinct times, so that ties between occurrences and conversations are common.
    auto when = [&]() { return static_cast<std::int64_t>(1'700'000'000'000 + pick(12) * 1000); };
    std::vector<parvex_model::mail::Thread> threads;
    for (int t = 0; t < 160; ++t) {
        std::vector<parvex_model::mail::Message> ms;
        const auto count = 1 + pick(4);
        for (std::size_t k = 0; k < count; ++k) {
            const auto sender = variant(addresses[pick(addresses.size())]);
            const auto& n = names[pick(names.size())];
            std::string to = person();
            if (rng() % 2)
                to += ", " + person();
            std::optional<std::string> cc;
            if (rng() % 3 == 0)
                cc = person();
            ms.push_back(suggest_message("g" + std::to_string(t) + "-" + std::to_string(k),
                                         n.empty() ? sender : n, sender, to, cc, when()));
        }
        threads.push_back(suggest_thread("g" + std::to_string(t), std::move(ms)));
    }
    put(threads);
    // A few drafts on top, some naming the same people.
    for (int i = 0; i < 4; ++i) {
        auto r = call("draft.create", {{"accountId", account},
                                       {"mailto", "mailto:" + addresses[pick(addresses.size())] +
                                                      "?cc=" + addresses[pick(addresses.size())]}});
        ASSERT_TRUE(r.ok());
    }

    auto compare = [&](const std::string& fragment, const std::set<std::string>& chosen,
                       const std::string& value, const json& others) {
        auto want = literal(fragment, chosen);
        auto got = suggest(value, others);
        ASSERT_EQ(got.size(), want.size()) << value;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i]["email"], want[i].email) << value << " #" << i;
            EXPECT_EQ(got[i]["name"], want[i].name) << value << " #" << i;
            EXPECT_EQ(got[i]["lastUsed"], want[i].last_used) << value << " #" << i;
        }
    };
    const std::vector<std::string> fragments = {"p", "p1", "ann", "d3", "émile", "lee p", "e",
                                                "y", "unknown", "p3@d3", "zz"};
    for (int round = 0; round < 3; ++round) {
        for (const auto& f : fragments)
            compare(f, {}, f, json::array());
        compare("p", {"p1@d1.test", "p2@d2.test"}, "p1@d1.test, p", json{"P2@d2.test"});
        // Change the mailbox between rounds: rewrite some conversations, delete others.
        std::vector<parvex_model::mail::Thread> changed;
        for (int k = 0; k < 20; ++k) {
            auto t = threads[pick(threads.size())];
            t.messages.push_back(suggest_message(t.id + "-r" + std::to_string(round) + std::to_string(k),
                                                 names[pick(names.size())],
                                                 variant(addresses[pick(addresses.size())]), person(),
                                                 std::nullopt, when()));
            changed.push_back(std::move(t));
        }
        put(changed);
        for (int k = 0; k < 10; ++k) {
            const auto id = threads[pick(threads.size())].id;
            auto r = run_on(rt, parvex_store::co_atomic(engine->store(), [a = account, id](auto& db) {
                                return parvex_store::mailbox::delete_thread(db, a, id);
                            }));
            ASSERT_TRUE(r.ok());
        }
    }
}

}  // namespace drafts_suggest
}  // namespace parvex_rpc::testing
