// Send identities, the account's own addresses, and the app's snooze label.
#include "support.hpp"

#include "parvex_core/sending/reminders.hpp"
#include "parvex_core/triage/actions.hpp"

#include <parvex_model/snooze.hpp>

// Named rather than anonymous: its using-directives must not meet another file's in a unity batch.
namespace sending_identities_test {

using namespace parvex_core;
using namespace parvex_core::testing;
using gd::Fault;
using parvex_gmail::drafts::SendIdentity;

struct IdentitiesTest : SendingFixture {
    void set_value(const std::string& name, const std::string& value) {
        ASSERT_TRUE(run(parvex_store::co_call(store->set_preference(name, value))).ok());
    }
    std::optional<std::string> value(const std::string& name) {
        auto r = run(parvex_store::co_call(store->preference(name)));
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::nullopt;
    }
    std::vector<SendIdentity> identities(bool from_reader = false) {
        auto r = run(draft_sync::send_identities(*engine, account(), from_reader));
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<SendIdentity>{};
    }
    std::size_t changes() {
        std::size_t n = 0;
        while (auto e = events.try_recv()) {
            if (e->ok() && std::holds_alternative<engine::Changed>(**e))
                ++n;
        }
        return n;
    }
    nlohmann::json entry(const std::string& email, const std::string& name, bool primary,
                         const std::string& status = "accepted") {
        return {{"sendAsEmail", email},
                {"displayName", name},
                {"isPrimary", primary},
                {"isDefault", primary},
                {"verificationStatus", status}};
    }
    const std::string key = "send-identities:" + std::string(kAccount);
};

TEST_F(IdentitiesTest, WithoutACacheTheMailboxAddressIsTheOneIdentityNamedFromTheProfile) {
    auto list = identities();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (SendIdentity{"user@example.com", "", true, true}));

    set_value("account-first-name:" + account(), "Ann");
    EXPECT_EQ(identities()[0].name, "Ann");
    set_value("account-full-name:" + account(), "  Ann User  ");
    EXPECT_EQ(identities(true)[0].name, "Ann User");
    set_value("account-full-name:" + account(), "   ");
    set_value("account-first-name:" + account(), "");
    EXPECT_EQ(identities()[0].name, "");
}

TEST_F(IdentitiesTest, TheCacheIsUsedAsStoredOrNotAtAll) {
    set_value(key, "[]");
    EXPECT_TRUE(identities().empty());
    set_value(key, R"([{"email":"a@example.com","name":"","isPrimary":true}])");
    EXPECT_EQ(identities(), (std::vector<SendIdentity>{{"user@example.com", "", true, true}}));
    set_value(key, R"([{"email":"a@example.com","name":"A","isPrimary":true,"isDefault":true}] x)");
    EXPECT_EQ(identities()[0].email, "user@example.com");
    set_value("account-full-name:" + account(), "Profile Name");
    set_value(key, R"([{"email":"a@example.com","name":"Kept","isPrimary":true,"isDefault":true},)"
                   R"({"email":"b@example.com","name":"","isPrimary":false,"isDefault":false}])");
    auto list = identities();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Kept");
    EXPECT_EQ(list[1].name, "");
}

TEST_F(IdentitiesTest, AFetchStoresTheVerifiedListOnlyWhenItChanged) {
    server.set_send_as(nlohmann::json::array(
        {entry("alias@example.com", "Alias", false), entry("  USER@Example.com ", "Me", true),
         entry("pending@example.com", "Pending", false, "pending")}));
    changes();
    auto fetched = run(draft_sync::fetch_identities(*engine, account(), 0));
    ASSERT_TRUE(fetched.ok()) << fetched.error().message();
    ASSERT_EQ(fetched->size(), 2u);
    EXPECT_EQ((*fetched)[0], (SendIdentity{"user@example.com", "Me", true, true}));
    EXPECT_EQ((*fetched)[1].email, "alias@example.com");
    EXPECT_EQ(value(key),
              R"([{"email":"user@example.com","name":"Me","isPrimary":true,"isDefault":true},)"
              R"({"email":"alias@example.com","name":"Alias","isPrimary":false,"isDefault":false}])");
    EXPECT_EQ(changes(), 1u);
    EXPECT_TRUE(session->sync_status().identities_at);

    ASSERT_TRUE(run(draft_sync::fetch_identities(*engine, account(), 0)).ok());
    EXPECT_EQ(changes(), 0u);

    server.set_send_as(nlohmann::json::array(
        {entry("user@example.com", "Me Renamed", true), entry("alias@example.com", "Alias", false)}));
    ASSERT_TRUE(run(draft_sync::fetch_identities(*engine, account(), 0)).ok());
    EXPECT_EQ(changes(), 1u);
    EXPECT_EQ(identities()[0].name, "Me Renamed");

    // A list without the mailbox as primary is refused; the cache stays.
    const auto kept = value(key);
    server.set_send_as(nlohmann::json::array({entry("other@example.com", "Other", true)}));
    auto refused = run(draft_sync::fetch_identities(*engine, account(), 0));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Gmail returned invalid sender identities.");
    EXPECT_EQ(value(key), kept);
}

TEST_F(IdentitiesTest, AFailedFetchStillCountsAsAnAttemptAndTheTickWaitsFiveMinutes) {
    server.inject(Fault::http(500).on("GET", "users/me/settings/sendAs").count(0));
    session->sync.with([](background::SyncStatus& st) { st.identities_at.reset(); });
    auto failed = run(draft_sync::fetch_identities(*engine, account(), 0));
    ASSERT_FALSE(failed.ok());
    ASSERT_TRUE(session->sync_status().identities_at);
    EXPECT_FALSE(value(key));

    server.clear_faults();
    session->sync.with([](background::SyncStatus& st) { st.identities_at.reset(); });
    tick();
    const auto asked = server.requests_to("users/me/settings/sendAs").size();
    EXPECT_GE(asked, 1u);
    manual->advance(std::chrono::seconds(299));
    tick();
    EXPECT_EQ(server.requests_to("users/me/settings/sendAs").size(), asked);
    manual->advance(std::chrono::seconds(1));
    tick();
    EXPECT_EQ(server.requests_to("users/me/settings/sendAs").size(), asked + 1);

    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    auto unconnected = run(draft_sync::fetch_identities(*engine, account(), 0));
    ASSERT_FALSE(unconnected.ok());
    EXPECT_TRUE(unconnected.error().is<EngineError::NotConnected>());
}

TEST_F(IdentitiesTest, OwnAddressesJoinSentFromAddressesTheMailboxAndTheIdentities) {
    auto own = run(reminders::own_addresses_from(*engine, account(), true));
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(*own, (std::set<std::string>{"user@example.com"}));

    set_value(key, R"([{"email":"Alias@Example.com","name":"","isPrimary":false,"isDefault":false}])");
    // The first turn reads the inbox, so the sent message stands in a conversation there.
    add("Sent one", {"INBOX", "SENT"}, std::nullopt, "Me <Old.Me@Example.com>");
    sync_until_caught_up();
    own = run(reminders::own_addresses_from(*engine, account(), false));
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(*own, (std::set<std::string>{"alias@example.com", "old.me@example.com",
                                           "user@example.com"}));
}

// ---- the snooze label, built with triage, checked against the double ----

struct SnoozeLabelTest : SendingFixture {
    EngineResult<std::string> ensure() {
        return run(reminders::ensure_snooze_label(*engine, session));
    }
    std::vector<std::string> directory_names() {
        auto r = run(engine->directory(session));
        EXPECT_TRUE(r.ok());
        std::vector<std::string> out;
        if (r.ok()) {
            for (const auto& l : *r)
                out.push_back(l.name);
        }
        return out;
    }
    std::size_t label_posts() {
        std::size_t n = 0;
        for (const auto& r : server.requests_to("users/me/labels"))
            n += r.method == "POST" ? 1 : 0;
        return n;
    }
};

TEST_F(SnoozeLabelTest, TheParentAndTheSnoozeLabelAreMadeOnceAndRemembered) {
    auto id = ensure();
    ASSERT_TRUE(id.ok()) << id.error().message();
    EXPECT_EQ(server.label_id("Parvex/Snoozed"), *id);
    EXPECT_TRUE(server.label_id("Parvex"));
    EXPECT_EQ(label_posts(), 2u);
    auto names = directory_names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "Parvex");
    EXPECT_EQ(names.back(), "Parvex/Snoozed");
    EXPECT_TRUE(session->snooze_label_confirmed.load());

    server.clear_requests();
    auto again = ensure();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *id);
    EXPECT_TRUE(server.requests().empty());

    // Signed out with the label known: still answered.
    ASSERT_TRUE(session->set_gmail(nullptr, nullptr).ok());
    session->snooze_label_confirmed.store(false);
    auto offline = ensure();
    ASSERT_TRUE(offline.ok());
    EXPECT_EQ(*offline, *id);
}

TEST_F(SnoozeLabelTest, AnExistingLabelInAnyCaseIsFoundNotMadeAgain) {
    auto existing = server.add_label("parvex/snoozed");
    ASSERT_TRUE(existing.ok());
    auto id = ensure();
    ASSERT_TRUE(id.ok()) << id.error().message();
    EXPECT_EQ(*id, *existing);
    EXPECT_EQ(label_posts(), 1u);  // only the parent
}

TEST_F(SnoozeLabelTest, AnExistingLabelGmailDoesNotListIsAProblemToTell) {
    server.inject(Fault::http(409).on("POST", "users/me/labels").count(0));
    auto id = ensure();
    ASSERT_FALSE(id.ok());
    const std::string text =
        "Could not create the Parvex/Snoozed label: Gmail reported an existing label it does not "
        "list.";
    EXPECT_EQ(id.error().message(), text);
    EXPECT_TRUE(told(text));
}

TEST_F(SnoozeLabelTest, TheDemoMailboxMakesItsLabelsLocally) {
    ASSERT_TRUE(store->blocking_atomic([](parvex_store::Connection& db) {
                         return parvex_store::ensure_account(db, kDemoAccount, "me@demo.invalid",
                                                             "demo");
                     }).ok());
    auto demo = install(std::string(kDemoAccount), "me@demo.invalid", "demo");
    ASSERT_TRUE(demo);
    server.clear_requests();
    auto id = run(reminders::ensure_snooze_label(*engine, demo));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, parvex_model::snooze::demo_label_id("Parvex/Snoozed"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace sending_identities_test
