#include "parvex_store/lookups.hpp"

#include <gtest/gtest.h>

#include <future>

#include "../support/fixture.hpp"
#include "../support/sender_printer.hpp"
#include "../support/threads.hpp"

namespace parvex_store {
namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using search::Sender;
using search::Senders;
using testing::thread;

Message from(std::string id, std::int64_t date, std::string name, std::string email,
             std::optional<std::vector<std::string>> labels = {}) {
    Message m = testing::message(std::move(id), date, "body", std::move(labels));
    m.from = std::move(name);
    m.email = std::move(email);
    return m;
}

constexpr const char* kOwn = "A@Example.com";

bool ok_row(const StoreResult<bool>& step) {
    return step.ok() && *step;
}
constexpr std::int64_t kMaxLength = 30;

class LookupsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
        add_account("b");
        std::vector<Thread> mine = {
            thread("t1", {from("m1", 100, "Bob Builder", "Bob@Example.com")}),
            thread("t2", {from("m2", 200, "", "carol@example.com"),
                          from("m3", 300, "Bob B.", " bob@example.com ")}),
            thread("t3",
                   {from("m4", 400, "Me", "a@example.com", std::vector<std::string>{"SENT"})}),
            // Removed mail: neither the sender nor the newer name of a known sender counts.
            thread("t4",
                   {from("m5", 500, "Dave", "dave@example.com"),
                    from("m6", 600, "Bob Trash", "bob@example.com"),
                    from("m7", 700, "Alias", "Alias@Example.org",
                         std::vector<std::string>{"SENT", "TRASH"})},
                   {"TRASH"}),
            thread("t5", {from("m8", 50, "Eve", "averyveryverylongaddress@example.com")}),
            thread("t6", {from("m9", 60, "Spammy", "spam@example.com",
                               std::vector<std::string>{"SPAM"})}),
        };
        ASSERT_TRUE(store().merge_threads("a", mine).get().ok());
        ASSERT_TRUE(
            store()
                .merge_threads("b",
                               {thread("o1", {from("x1", 900, "Bob Other", "bobby@example.com")})})
                .get()
                .ok());
    }
    std::vector<Sender> look(Senders what, std::int64_t limit = 10, int lane = 0) {
        return ok(store().senders(lane, "a", kOwn, kMaxLength, limit, std::move(what)).get());
    }
};

const Sender kBob{"Bob B.", "bob@example.com", 2};
const Sender kCarol{"", "carol@example.com", 1};

TEST_F(LookupsTest, TypedTextFindsSendersNewestFirst) {
    struct Case {
        std::string text;
        std::int64_t limit;
        std::vector<Sender> expected;
    };
    const std::vector<Case> cases = {
        {"bob", 10, {kBob}},
        // Chosen by an older message's name, then described by all their messages.
        {"BUILDER", 10, {kBob}},
        // Own address, removed mail and over-long addresses never show.
        {"example", 10, {kBob, kCarol}},
        {"", 10, {kBob, kCarol}},
        {"example", 1, {kBob}},
        {"a@example", 10, {}},
        {"dave", 10, {}},
        {"spam", 10, {}},
        {"bobby", 10, {}},
        // A match may span the name and the address.
        {"builder bob@", 10, {kBob}},
        {"nobody", 10, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look(Senders{Senders::Matching{c.text}}, c.limit), c.expected) << c.text;
}

TEST_F(LookupsTest, AddressListFindsKnownSendersOnly) {
    struct Case {
        std::vector<std::string> addresses;
        std::int64_t limit;
        std::vector<Sender> expected;
    };
    const std::vector<Case> cases = {
        {{"CAROL@example.com", " bob@example.com"}, 10, {kBob, kCarol}},
        {{"carol@example.com", "bob@example.com"}, 1, {kBob}},
        {{}, 10, {}},
        {{"dave@example.com", "spam@example.com"}, 10, {}},
        {{"a@example.com"}, 10, {}},
        {{"not an address", "Carol <carol@example.com>, bob@example.com", "carol@example.com"},
         10,
         {kCarol}},
        {{"averyveryverylongaddress@example.com"}, 10, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(look(Senders{Senders::Addresses{c.addresses}}, c.limit), c.expected)
            << ::testing::PrintToString(c.addresses);
    }
}

TEST_F(LookupsTest, AddressLimitAndOwnAddressAreParameters) {
    // A longer limit lets the long address in; another own address lets Me in.
    auto r =
        store().senders(1, "a", "someone@else.org", 64, 10, Senders{Senders::Matching{"e"}}).get();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, (std::vector<Sender>{{"Me", "a@example.com", 1},
                                       kBob,
                                       kCarol,
                                       {"Eve", "averyveryverylongaddress@example.com", 1}}));
}

TEST_F(LookupsTest, NewerLookupOnALaneReplacesTheOlder) {
    std::promise<void> release;
    std::promise<void> running;
    auto gate = release.get_future().share();
    auto blocker = store().lookup(0, [gate, &running](Connection&) -> StoreResult<int> {
        running.set_value();
        gate.wait();
        return 0;
    });
    running.get_future().wait();
    auto older = store().senders(0, "a", kOwn, kMaxLength, 10, Senders{Senders::Matching{"bob"}});
    auto other_lane =
        store().senders(1, "a", kOwn, kMaxLength, 10, Senders{Senders::Matching{"carol"}});
    auto newer =
        store().senders(0, "a", kOwn, kMaxLength, 10, Senders{Senders::Matching{"example"}});
    release.set_value();
    ASSERT_TRUE(blocker.get().ok());
    auto o = older.get();
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), StoreError{StoreError::Stale{"A newer lookup replaced this one."}});
    EXPECT_EQ(ok(other_lane.get()), std::vector<Sender>{kCarol});
    EXPECT_EQ(ok(newer.get()), (std::vector<Sender>{kBob, kCarol}));
}

TEST_F(LookupsTest, SentFromAddressesAreTheAccountsOwnLowercased) {
    EXPECT_EQ(ok(store().sent_from_addresses("a").get()),
              (std::set<std::string>{"a@example.com", "alias@example.org"}));
    EXPECT_TRUE(ok(store().sent_from_addresses("b").get()).empty());
    EXPECT_TRUE(ok(store().sent_from_addresses("nobody").get()).empty());
}

TEST(SenderRowTest, RowsBecomeSendersOrFailTheLookup) {
    auto opened = Connection::open(":memory:", sql::kOpenReadWrite | sql::kOpenCreate);
    ASSERT_TRUE(opened.ok());
    Connection db = std::move(opened).value();
    struct Case {
        std::string select;
        std::optional<Sender> expected;  // none: the row fails with store.sqlite
    };
    const std::vector<Case> cases = {
        {"' Ann  ', ' ann@example.com ', 9, 3", Sender{" Ann  ", "ann@example.com", 3}},
        // Unicode white space around the address goes too (no-break and ideographic spaces).
        {"'', char(160, 9) || 'ann@example.com' || char(12288, 10), 9, 0",
         Sender{"", "ann@example.com", 0}},
        {"'A', 'a@b.c', NULL, 4294967295", Sender{"A", "a@b.c", 4294967295u}},
        {"'A', 'a@b.c', 9, 4294967296", std::nullopt},
        {"'A', 'a@b.c', 9, -1", std::nullopt},
        {"'A', 'a@b.c', 9, 3.0", std::nullopt},
        {"'A', 'a@b.c', 9, '3'", std::nullopt},
        {"'A', 'a@b.c', 9, NULL", std::nullopt},
        {"NULL, 'a@b.c', 9, 3", std::nullopt},
        {"'A', NULL, 9, 3", std::nullopt},
        {"'A', 7, 9, 3", std::nullopt},
        {"'A', 'a@b.c', 9", std::nullopt},
    };
    for (const auto& c : cases) {
        auto stmt = db.prepare("SELECT " + c.select);
        ASSERT_TRUE(stmt.ok()) << c.select;
        ASSERT_TRUE(ok_row(stmt->step())) << c.select;
        auto got = search::read_sender(*stmt);
        if (c.expected) {
            ASSERT_TRUE(got.ok()) << c.select << ": " << got.error().message();
            EXPECT_EQ(*got, *c.expected) << c.select;
        } else {
            ASSERT_FALSE(got.ok()) << c.select;
            EXPECT_EQ(got.error().kind(), "store.sqlite") << c.select;
        }
    }
}

TEST_F(LookupsTest, AddressesPaddedWithUnicodeSpaceAreTrimmed) {
    ASSERT_TRUE(
        store()
            .merge_threads(
                "a", {thread("t7", {from("m10", 800, " Zed ", "\u00a0zed@example.com\u2003")})})
            .get()
            .ok());
    EXPECT_EQ(look(Senders{Senders::Matching{"zed"}}),
              (std::vector<Sender>{{" Zed ", "zed@example.com", 1}}));
    EXPECT_EQ(look(Senders{Senders::Addresses{{"zed@example.com"}}}),
              (std::vector<Sender>{{" Zed ", "zed@example.com", 1}}));
}

}  // namespace
}  // namespace parvex_store
