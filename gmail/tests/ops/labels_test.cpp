// The label directory, label creation, and label changes sent to Gmail and read back.
#include "parvex_gmail/labels.hpp"
#include "parvex_gmail/mailbox.hpp"

#include "../support/double_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace parvex_gmail;
using namespace parvex_gmail::labels;
using namespace parvex_gmail::testing;
using nlohmann::json;
using Ids = std::vector<std::string>;

TEST(ListedLabel, ReadsOneEntry) {
    struct Case {
        const char* name;
        json entry;
        std::optional<LabelType> fallback;
        std::optional<MailLabel> expected;
    };
    const LabelColor lower{"#ab00cd", "#ffffff"};
    const std::vector<Case> cases = {
        {"system label", {{"id", "INBOX"}, {"name", "INBOX"}, {"type", "system"}}, std::nullopt,
         MailLabel{"INBOX", "INBOX", LabelType::System, std::nullopt}},
        {"colour kept in lower case",
         {{"id", "L1"},
          {"name", "Work"},
          {"type", "user"},
          {"color", {{"backgroundColor", "#AB00CD"}, {"textColor", "#FFFFFF"}}}},
         std::nullopt, MailLabel{"L1", "Work", LabelType::User, lower}},
        {"a colour name is dropped, the label kept",
         {{"id", "L1"},
          {"name", "Work"},
          {"type", "user"},
          {"color", {{"backgroundColor", "red"}, {"textColor", "#ffffff"}}}},
         std::nullopt, MailLabel{"L1", "Work", LabelType::User, std::nullopt}},
        {"no type and no default", {{"id", "L1"}, {"name", "Work"}}, std::nullopt, std::nullopt},
        {"no type, default user", {{"id", "L1"}, {"name", "Work"}}, LabelType::User,
         MailLabel{"L1", "Work", LabelType::User, std::nullopt}},
        {"an unknown type", {{"id", "L1"}, {"name", "W"}, {"type", "other"}}, LabelType::User,
         std::nullopt},
        {"no name", {{"id", "L1"}, {"type", "user"}}, std::nullopt, std::nullopt},
        {"not an object", json::array(), LabelType::User, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed_label(c.entry, c.fallback), c.expected) << c.name;
}

class Labels : public DoubleFixture {};

TEST_F(Labels, DirectoryListing) {
    ASSERT_TRUE(server.add_label("Work", std::pair<std::string, std::string>{"#FB4C2F", "#FFFFFF"})
                    .ok());
    auto listed = run(client->labels(0));
    ASSERT_TRUE(listed.ok()) << listed.error();
    auto work = std::find_if(listed->begin(), listed->end(),
                             [](const MailLabel& l) { return l.name == "Work"; });
    ASSERT_NE(work, listed->end());
    EXPECT_EQ(work->type, LabelType::User);
    ASSERT_TRUE(work->color);
    EXPECT_EQ(work->color->background_color, "#fb4c2f");
    EXPECT_TRUE(std::any_of(listed->begin(), listed->end(), [](const MailLabel& l) {
        return l.id == "INBOX" && l.type == LabelType::System;
    }));

    struct Case {
        const char* name;
        std::string body;
        std::string error;  // empty: succeeds with `size` labels
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"empty array", R"({"labels":[]})", "", 0},
        {"no labels key", R"({})", "", 0},
        {"an entry without type", R"({"labels":[{"id":"a","name":"b"}]})",
         std::string(kInvalidLabelsMessage), 0},
        {"an empty id", R"({"labels":[{"id":"","name":"b","type":"user"}]})",
         std::string(kInvalidLabelsMessage), 0},
        {"labels given twice", R"({"labels":[],"labels":[]})",
         std::string(client::kUnreadableMessage), 0},
    };
    for (const auto& c : cases) {
        server.inject(gd::Fault::raw(200, "application/json", c.body).on("GET", "users/me/labels"));
        auto r = run(client->labels(0));
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_EQ(r->size(), c.size) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().message, c.error) << c.name;
        }
    }
}

TEST_F(Labels, CreationFindsBeforeItCreates) {
    ASSERT_TRUE(server.add_label("Receipts").ok());
    auto found = run(client->create_label("rECEIPTS", std::nullopt, 0));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->name, "Receipts");
    EXPECT_EQ(server.requests_to("users/me/labels").size(), 1u);  // the listing only

    server.clear_requests();
    auto plain = run(client->create_label("Travel", std::nullopt, 0));
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_EQ(plain->type, LabelType::User);
    EXPECT_EQ(server.label_id("Travel"), plain->id);
    const auto posts = server.requests_to("users/me/labels");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].method, "POST");
    EXPECT_EQ(posts[1].body,
              R"({"labelListVisibility":"labelShow","messageListVisibility":"show","name":"Travel"})");

    auto coloured = run(client->create_label("Bills", LabelColor{"#fb4c2f", "#ffffff"}, 0));
    ASSERT_TRUE(coloured.ok());
    EXPECT_EQ(server.requests_to("users/me/labels").back().body,
              R"({"color":{"backgroundColor":"#fb4c2f","textColor":"#ffffff"},"labelListVisibility":"labelShow","messageListVisibility":"show","name":"Bills"})");
}

TEST_F(Labels, CreationAnswersAndTheRaceWithAnotherCreation) {
    struct Case {
        const char* name;
        std::vector<gd::Fault> faults;
        bool exists_in_gmail;
        std::string error;  // empty: a label named "Race" comes back
        std::optional<LabelType> type;
    };
    const auto empty_listing =
        gd::Fault::raw(200, "application/json", R"({"labels":[]})").on("GET", "users/me/labels");
    const std::vector<Case> cases = {
        {"409, then found in a fresh listing", {empty_listing, gd::Fault::http(409).on("POST", "users/me/labels")},
         true, "", LabelType::User},
        {"409, not listed", {gd::Fault::http(409).on("POST", "users/me/labels")}, false,
         std::string(kUnlistedLabelMessage), std::nullopt},
        {"an answer without type is a user label",
         {gd::Fault::raw(200, "application/json", R"({"id":"Label_9","name":"Race"})")
              .on("POST", "users/me/labels")},
         false, "", LabelType::User},
        {"an answer without id", {gd::Fault::raw(200, "application/json", R"({"name":"Race"})")
                                      .on("POST", "users/me/labels")},
         false, std::string(kInvalidLabelMessage), std::nullopt},
        {"another refusal passes through", {gd::Fault::http(400).on("POST", "users/me/labels")},
         false, "", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "Race" + std::to_string(n++);
        server.clear_faults();
        if (c.exists_in_gmail) {
            ASSERT_TRUE(server.add_label(name).ok());
        }
        for (auto f : c.faults) {
            if (!f.body.empty())
                f.body = std::regex_replace(f.body, std::regex("Race"), name);
            server.inject(f);
        }
        auto r = run(client->create_label(name, std::nullopt, 0));
        if (c.type) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r->name, name) << c.name;
            EXPECT_EQ(r->type, *c.type) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            if (!c.error.empty()) {
                EXPECT_EQ(r.error().message, c.error) << c.name;
            } else {
                EXPECT_EQ(r.error().status, 400) << c.name;
            }
        }
    }
}

// ---- label changes ----

class LabelChanges : public DoubleFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DoubleFixture::SetUp());
        thread = add("first", "One.");
        add("second", "Two.", {"INBOX", "UNREAD"}, thread);
        claims = std::make_shared<std::vector<bool>>();
    }
    client::Claim recording(bool fail_claim = false) {
        auto log = claims;
        auto mu = claims_mu;
        return [log, mu, fail_claim](bool sending) -> Task<GmailResult<void>> {
            {
                std::lock_guard lock(*mu);
                log->push_back(sending);
            }
            if (fail_claim && sending)
                co_return parvex_base::Err{
                    GmailError::with_message(GmailErrorKind::Invalid, "The store refused.")};
            co_return GmailResult<void>{};
        };
    }
    GmailResult<std::vector<mailbox::GmailMessage>> change(std::optional<std::string> message,
                                                          Ids add_ids, Ids remove_ids,
                                                          bool fail_claim = false) {
        return run(client->modify_marked(thread, std::move(message), std::move(add_ids),
                                         std::move(remove_ids), recording(fail_claim), 0));
    }
    std::vector<bool> claim_log() {
        std::lock_guard lock(*claims_mu);
        return *claims;
    }

    std::string thread;
    std::shared_ptr<std::vector<bool>> claims;
    std::shared_ptr<std::mutex> claims_mu = std::make_shared<std::mutex>();
};

TEST_F(LabelChanges, SentAndReadBack) {
    auto answered = change(std::nullopt, {"STARRED"}, {"UNREAD"});
    ASSERT_TRUE(answered.ok()) << answered.error();
    ASSERT_EQ(answered->size(), 2u);
    for (const auto& m : *answered) {
        EXPECT_NE(std::find(m.label_ids.begin(), m.label_ids.end(), "STARRED"), m.label_ids.end());
        EXPECT_EQ(std::find(m.label_ids.begin(), m.label_ids.end(), "UNREAD"), m.label_ids.end());
    }
    EXPECT_EQ(claim_log(), std::vector<bool>{true});
    const auto sent = server.requests_to("users/me/threads/*").back();
    EXPECT_EQ(sent.path, "/gmail/v1/users/me/threads/" + thread + "/modify");
    EXPECT_EQ(sent.body, R"({"addLabelIds":["STARRED"],"removeLabelIds":["UNREAD"]})");

    // Read back: the conversation's metadata carries the change.
    auto back = run(client->thread_metadata(thread, 0));
    ASSERT_TRUE(back.ok());
    for (const auto& m : back->messages) {
        ASSERT_TRUE(m.labels);
        EXPECT_NE(std::find(m.labels->begin(), m.labels->end(), "STARRED"), m.labels->end());
    }

    // One message: its bare resource is the answer.
    const auto message = server.message_ids().front();
    auto one = change(message, {"IMPORTANT"}, {});
    ASSERT_TRUE(one.ok()) << one.error();
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(one->front().id, message);
    EXPECT_EQ(server.requests_to("users/me/messages/*").back().body,
              R"({"addLabelIds":["IMPORTANT"],"removeLabelIds":[]})");
    // Empty lists still send both keys (the double refuses such a change, as Gmail does).
    auto none = change(message, {}, {});
    EXPECT_EQ(server.requests_to("users/me/messages/*").back().body,
              R"({"addLabelIds":[],"removeLabelIds":[]})");
    EXPECT_FALSE(none.ok());
}

TEST_F(LabelChanges, AnswersWithoutUsableMessages) {
    struct Case {
        const char* name;
        std::string body;
        bool message_change;
        std::size_t messages;
    };
    const std::vector<Case> cases = {
        {"no messages key for a conversation", R"({"id":"t"})", false, 0},
        {"messages not an array", R"({"messages":{}})", false, 0},
        {"a message that does not read", R"({"messages":[{"id":"a"},{"labelIds":"x"}]})", false,
         0},
        {"messages without ids dropped", R"({"messages":[{"id":"a"},{"id":""}]})", false, 1},
    };
    for (const auto& c : cases) {
        server.inject(gd::Fault::raw(200, "application/json", c.body).on("POST", "users/me/threads/*"));
        auto r = change(std::nullopt, {"STARRED"}, {});
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->size(), c.messages) << c.name;
    }
}

TEST_F(LabelChanges, FaultsAndTheClaim) {
    const std::string path = "users/me/threads/*";
    struct Case {
        const char* name;
        std::optional<gd::Fault> fault;
        bool ok;
        std::vector<bool> claims;
        std::size_t requests;
        bool maybe_sent;
        bool applied;  // the change reached the mailbox
    };
    const std::vector<Case> cases = {
        {"401 once: released, refreshed, sent again", gd::Fault::http(401), true,
         {true, false, true}, 2, false, true},
        {"500 is not repeated", gd::Fault::http(500), false, {true}, 1, true, false},
        {"429 is not repeated", gd::Fault::http(429).with_retry_after("1"), false, {true}, 1, false,
         false},
        {"reset after dispatch: outcome unknown", gd::Fault::of(gd::Fault::Kind::Reset), false,
         {true}, 1, true, false},
        {"applied, then the answer lost", gd::Fault::of(gd::Fault::Kind::AppliedThenLost), false,
         {true}, 1, true, true},
        {"malformed answer", gd::Fault::of(gd::Fault::Kind::MalformedJson), false, {true}, 1, true,
         false},
    };
    for (const auto& c : cases) {
        scheduler = requests::Requests::make(std::make_shared<requests::SystemClock>());
        client = build();
        ASSERT_TRUE(server.modify_message(server.message_ids().front(), {}, {"STARRED"}).ok());
        server.clear_faults();
        server.clear_requests();
        claims->clear();
        if (c.fault) {
            auto f = *c.fault;
            server.inject(f.on("POST", path));
        }
        auto r = change(std::nullopt, {"STARRED"}, {});
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok()) {
            EXPECT_EQ(r.error().maybe_sent, c.maybe_sent) << c.name;
        }
        EXPECT_EQ(claim_log(), c.claims) << c.name;
        EXPECT_EQ(count(path), c.requests) << c.name;
        const auto labels = server.labels_of(server.message_ids().front());
        EXPECT_EQ(std::find(labels.begin(), labels.end(), "STARRED") != labels.end(), c.applied)
            << c.name;
    }
}

TEST_F(LabelChanges, AStalledAnswerIsNotRepeated) {
    ASSERT_TRUE(run(client->verify_identity(0)).ok());
    server.inject(gd::Fault::of(gd::Fault::Kind::Stall).on("POST", "users/me/threads/*"));
    auto job = rt.spawn(client->modify_marked(thread, std::nullopt, {"STARRED"}, {}, recording(), 0));
    ASSERT_TRUE(eventually([&] { return server.stalled_count() == 1; }));
    server.release_stalled();
    auto r = job.wait_blocking().value();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Offline);
    EXPECT_TRUE(r.error().maybe_sent);
    EXPECT_EQ(claim_log(), std::vector<bool>{true});  // still claimed: the outcome is unknown
    EXPECT_EQ(count("users/me/threads/*"), 1u);
}

TEST_F(LabelChanges, NothingLeavesWithoutAClaimOrAWritableSession) {
    // No connection can be made: released and tried again, four attempts in all.
    ASSERT_TRUE(run(client->verify_identity(0)).ok());
    ASSERT_TRUE(server.set_refusing(true).ok());
    auto refused = change(std::nullopt, {"STARRED"}, {});
    ASSERT_TRUE(server.set_refusing(false).ok());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, GmailErrorKind::Offline);
    EXPECT_FALSE(refused.error().maybe_sent);
    EXPECT_EQ(claim_log(), (std::vector<bool>{true, false, true, false, true, false, true}));

    // A claim the store refuses: nothing is sent.
    claims->clear();
    server.clear_requests();
    auto unclaimed = change(std::nullopt, {"STARRED"}, {}, true);
    ASSERT_FALSE(unclaimed.ok());
    EXPECT_EQ(unclaimed.error().message, "The store refused.");
    EXPECT_EQ(count("users/me/threads/*"), 0u);

    // A read-only session: refused before any claim.
    claims->clear();
    auto read_only = build(true);
    auto r = run(read_only->modify_marked(thread, std::nullopt, {"STARRED"}, {}, recording(), 0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, GmailErrorKind::Permission);
    EXPECT_TRUE(claim_log().empty());
}

}  // namespace
