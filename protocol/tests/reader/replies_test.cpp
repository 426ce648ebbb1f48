// Reply, people and extras answers: keys in byte order, optional members left out or null as
// each record says, the client's readers of the typed answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "parvex_protocol/context.hpp"
#include "parvex_protocol/extras.hpp"
#include "parvex_protocol/replies.hpp"

namespace json = parvex_base::json;
namespace pp = parvex_protocol;
namespace rp = parvex_protocol::replies;
namespace ex = parvex_protocol::extras;
namespace cx = parvex_protocol::context;

namespace {
nlohmann::json replies_parse(std::string_view text) {
    auto v = json::parse(text, json::Duplicates::LastWins);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : nlohmann::json();
}
}  // namespace

TEST(ReplyRecords, SettingsResultLeavesOutMissingSectionsAndReadsNullAlike) {
    rp::SettingsResult r;
    r.account_id = "a";
    r.revision = 2;
    const auto text = json::to_text(r);
    EXPECT_EQ(text, json::dump(replies_parse(text)));
    auto v = replies_parse(text);
    for (const char* key : {"preferences", "cacheSettings", "cacheStatus", "identities"})
        EXPECT_FALSE(v.contains(key)) << key;
    for (const char* key : {"preferences", "cacheSettings", "cacheStatus", "identities"})
        v[key] = nullptr;
    auto back = json::read<rp::SettingsResult>(v);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, r);
}

TEST(ReplyRecords, TypedReadersRefuseWhatTheClientCannotApply) {
    struct Case {
        const char* text;
        bool stamped_ok;
    };
    const Case cases[] = {
        {R"({"accountId":"a","revision":1})", true},
        {R"({"accountId":"a","revision":1,"extra":true})", true},
        {R"({"accountId":"a","revision":-1})", false},
        {R"({"accountId":"a","revision":1.5})", false},
        {R"({"accountId":"a"})", false},
        {R"("a")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::read<rp::Stamped>(replies_parse(c.text)).ok(), c.stamped_ok) << c.text;
    EXPECT_TRUE(json::read<rp::ListWindow>(replies_parse(
                    R"({"accountId":"a","revision":1,"offset":0,"total":0,)"
                    R"("conversationTotal":0,"rows":[]})"))
                    .ok());
    EXPECT_FALSE(json::read<rp::ListWindow>(replies_parse(
                     R"({"accountId":"a","revision":1,"offset":0,"total":0,)"
                     R"("conversationTotal":0})"))
                     .ok());
}

TEST(ReplyRecords, SplitEntriesAndAccountAnswers) {
    rp::InboxSplit split{"custom:1", "Work", false, false, std::nullopt, std::nullopt, "tray",
                         std::nullopt};
    EXPECT_EQ(json::to_text(split),
              R"({"builtIn":false,"defaultIcon":"tray","hidden":false,"id":"custom:1",)"
              R"("name":"Work"})");
    EXPECT_EQ(json::to_text(pp::accounts::SyncRequested{true}), R"({"ok":true})");
    pp::accounts::ConnectStarted started{"a", 3, false, {}};
    started.operation.id = "op";
    started.operation.state = "running";
    started.operation.message = "Finish signing in with Google in your browser\u2026";
    const auto text = json::to_text(started);
    EXPECT_EQ(text, json::dump(replies_parse(text)));
    EXPECT_TRUE(json::read<pp::accounts::ConnectStarted>(replies_parse(text)).ok());
}

TEST(ExtrasRecords, NullsAreWrittenAndAnswersReadBack) {
    ex::ParsedTime nothing{"a", 1, std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_text(nothing), R"({"accountId":"a","at":null,"label":null,"revision":1})");
    auto back = json::read<ex::ParsedTime>(replies_parse(json::to_text(nothing)));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, nothing);
    EXPECT_FALSE(json::read<ex::ParsedTime>(replies_parse(
                     R"({"accountId":"a","revision":1,"at":1.5,"label":null})"))
                     .ok());
    EXPECT_TRUE(json::read<ex::ParsedTime>(replies_parse(
                    R"({"accountId":"a","revision":1,"at":-1,"label":null})"))
                    .ok());
    EXPECT_EQ(json::to_text(ex::AttachmentThumbnail{"a", 1, std::nullopt}),
              R"({"accountId":"a","path":null,"revision":1})");
    EXPECT_EQ(json::to_text(ex::Confirmed{"a", 1, true}),
              R"({"accountId":"a","ok":true,"revision":1})");
}

TEST(ExtrasRecords, UnsubscribeOptionsCarryTheirKindBesideTheirKeys) {
    ex::Unsubscribed u;
    u.account_id = "a";
    u.thread_id = "t";
    u.message_id = "m";
    u.status = ex::UnsubscribeStatus::Accepted;
    u.message = "Unsubscribe request accepted. Delivery may take time to stop.";
    u.targets = {ex::WebUnsubscribe{"https://x.example/u", "x.example"},
                 ex::MailUnsubscribe{"leave@x.example", "unsubscribe", ""}};
    const auto text = json::to_text(u);
    EXPECT_EQ(text, json::dump(replies_parse(text)));
    const auto v = replies_parse(text);
    EXPECT_EQ(v.at("targets").at(0).size(), 3u);
    EXPECT_EQ(v.at("targets").at(0).at("kind"), "web");
    EXPECT_EQ(v.at("targets").at(1).size(), 4u);
    EXPECT_TRUE(v.at("undoId").is_null());
    auto back = json::read<ex::Unsubscribed>(v);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, u);
}

TEST(ExtrasRecords, ReaderDocumentHasAppearanceOnlyWithADocument) {
    ex::ReaderDocument d;
    d.account_id = "a";
    d.appearance = "light";
    auto v = json::to_value(d);
    EXPECT_TRUE(v.at("document").is_null());
    EXPECT_FALSE(v.contains("appearance"));
    d.document = "<html></html>";
    v = json::to_value(d);
    EXPECT_EQ(v.at("appearance"), "light");
    EXPECT_EQ(json::to_text(d), json::dump(v));
}

TEST(ContextRecords, ParamsStrictAnswersLenient) {
    cx::ContextRecentParams p{"a", std::nullopt};
    EXPECT_EQ(json::to_text(p), R"({"accountId":"a"})");
    EXPECT_TRUE(json::read<cx::ContextRecentParams>(replies_parse(R"({"accountId":"a","threadId":null})"))
                    .ok());
    EXPECT_FALSE(json::read<cx::ContextRecentParams>(replies_parse(R"({"accountId":"a","limit":3})"))
                     .ok());
    EXPECT_FALSE(json::read<cx::ContextRecentParams>(replies_parse(R"({"accountId":"a","threadId":3})"))
                     .ok());

    cx::RecentConversations r{"a", 1, {}, std::nullopt};
    EXPECT_EQ(json::to_text(r), R"({"accountId":"a","correspondent":null,"revision":1,"rows":[]})");
    r.correspondent = cx::Correspondent{"e@x", "E", std::nullopt};
    EXPECT_EQ(json::to_text(r),
              R"({"accountId":"a","correspondent":{"email":"e@x","name":"E"},"revision":1,)"
              R"("rows":[]})");
    EXPECT_FALSE(json::read<cx::SearchPeople>(replies_parse(
                     R"({"accountId":"a","revision":1,"people":[{"name":"n","email":"e",)"
                     R"("conversations":4294967296}]})"))
                     .ok());
    EXPECT_TRUE(json::read<cx::SearchPeople>(replies_parse(
                    R"({"accountId":"a","revision":1,"people":[{"name":"n","email":"e",)"
                    R"("conversations":4294967295}]})"))
                    .ok());
    EXPECT_FALSE(json::read<cx::SearchPeople>(replies_parse(R"({"accountId":"a","revision":1})")).ok());
}
