#include "parvex_store/operations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

#include "../support/fixture.hpp"
#include "parvex_store/schema.hpp"

namespace parvex_store {
namespace {

using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

// Conditions are spliced into SQL, so only texts fixed in the program may become one.
static_assert(!std::is_convertible_v<std::string, operations::Condition>);
static_assert(!std::is_convertible_v<std::string_view, operations::Condition>);

constexpr std::array<SendState, 5> kStates{SendState::Pending, SendState::Sending,
                                           SendState::Confirmed, SendState::Failed,
                                           SendState::OutcomeUnknown};

std::string name(SendState s) {
    return std::string(s.wire_name());
}

// The table functions on a migrated in-memory database with accounts "a" and "b".
class OperationRowsTest : public testing::MigratedDatabaseTest {
  protected:
    // Writes a column past the table's checks, as a damaged or foreign database might hold it.
    void corrupt(const std::string& assignment, const std::string& id) {
        exec("PRAGMA ignore_check_constraints=ON; UPDATE operations SET " + assignment +
             " WHERE id = '" + id + "'; PRAGMA ignore_check_constraints=OFF;");
    }
    StoreResult<void> put(const Operation& op) { return operations::put_operation(db_, op); }
    void put_ok(const Operation& op) {
        auto r = put(op);
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    std::optional<Operation> stored(const std::string& id, const std::string& account = "a") {
        auto r = operations::read_operation(db_, account, id);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        return r.ok() ? std::move(r).value() : std::nullopt;
    }
    std::vector<std::string> ids(operations::Condition condition,
                                 const std::string& account = "a") {
        auto r = operations::query_operations(db_, account, condition, std::nullopt);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
        std::vector<std::string> out;
        if (r.ok()) {
            for (const auto& op : *r) {
                EXPECT_EQ(op.account_id, account);
                out.push_back(op.id);
            }
        }
        return out;
    }
    static Operation op(std::string id, OperationKind kind, SendState state,
                        std::optional<std::string> draft = std::nullopt,
                        std::optional<std::string> message_id = std::nullopt,
                        nlohmann::json payload = nlohmann::json::object()) {
        Operation o;
        o.id = std::move(id);
        o.account_id = "a";
        o.kind = kind;
        o.state = state;
        o.draft_id = std::move(draft);
        o.message_id = std::move(message_id);
        o.payload = std::move(payload);
        return o;
    }
    static Operation send(SendState state, nlohmann::json payload = nlohmann::json::object()) {
        return op("op", OperationKind::Send, state, "d", std::nullopt, std::move(payload));
    }
    static std::string conflict(const std::string& reason) {
        return "Operation op was not changed: " + reason + ".";
    }
};

TEST_F(OperationRowsTest, NewOperationsAreInsertedInWhateverStateTheyCarry) {
    int n = 0;
    for (auto kind : {OperationKind::Send, OperationKind::Labels}) {
        for (auto state : kStates) {
            Operation o =
                op("o" + std::to_string(n), kind, state, "d" + std::to_string(n),
                   n % 2 == 0 ? std::optional<std::string>("<" + std::to_string(n) + "@x>")
                              : std::nullopt,
                   {{"n", n}, {"text", "é"}});
            ++n;
            put_ok(o);
            EXPECT_EQ(stored(o.id), o) << name(state);
        }
    }
    auto raw = db_.query_text("SELECT payload FROM operations WHERE id = 'o0'");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(*raw, std::optional<std::string>("{\"n\":0,\"text\":\"é\"}"));
}

TEST_F(OperationRowsTest, SendStateMovesFollowTheTransitionTable) {
    // Rows: stored state; columns: new state, in the order of kStates.
    const std::array<std::array<bool, 5>, 5> allowed{{
        {true, true, true, true, true},      // pending
        {false, true, true, true, true},     // sending
        {false, false, true, false, false},  // confirmed
        {true, true, true, true, true},      // failed
        {false, false, true, false, true},   // outcome-unknown
    }};
    for (std::size_t from = 0; from < kStates.size(); ++from) {
        for (std::size_t to = 0; to < kStates.size(); ++to) {
            SCOPED_TRACE(name(kStates[from]) + " -> " + name(kStates[to]));
            exec("DELETE FROM operations");
            const Operation before = send(kStates[from], {{"step", 1}});
            const Operation after = send(kStates[to], {{"step", 2}});
            put_ok(before);
            auto r = put(after);
            EXPECT_EQ(r.ok(), allowed[from][to]);
            if (r.ok()) {
                EXPECT_EQ(stored("op"), after);
            } else {
                EXPECT_EQ(r.error(), StoreError{StoreError::RecordConflict{
                                         conflict("a send that is " + name(kStates[from]) +
                                                  " cannot become " + name(kStates[to]))}});
                EXPECT_EQ(stored("op"), before);
            }
        }
    }
}

TEST_F(OperationRowsTest, LabelOperationsMoveBetweenAnyStates) {
    for (auto from : kStates) {
        for (auto to : kStates) {
            SCOPED_TRACE(name(from) + " -> " + name(to));
            exec("DELETE FROM operations");
            put_ok(
                op("l", OperationKind::Labels, from, std::nullopt, std::nullopt, {{"receipt", 1}}));
            const Operation after =
                op("l", OperationKind::Labels, to, std::nullopt, std::nullopt, {{"receipt", 2}});
            put_ok(after);
            EXPECT_EQ(stored("l"), after);
        }
    }
}

TEST_F(OperationRowsTest, KindDraftAndMessageIdAreFixedInThisOrder) {
    using K = OperationKind;
    using S = SendState;
    using Opt = std::optional<std::string>;
    struct Case {
        const char* what;
        Operation before;
        Operation after;
        std::optional<std::string> refusal;  // none: accepted
    };
    const Case cases[] = {
        {"send over labels", op("op", K::Labels, S::Pending), op("op", K::Send, S::Pending),
         "its kind is fixed"},
        {"labels over send", op("op", K::Send, S::Pending, "d"),
         op("op", K::Labels, S::Pending, "d"), "its kind is fixed"},
        {"no draft gets one", op("op", K::Labels, S::Pending), op("op", K::Labels, S::Pending, "d"),
         "its draft is fixed"},
        {"draft is cleared", op("op", K::Send, S::Pending, "d"), op("op", K::Send, S::Pending),
         "its draft is fixed"},
        {"draft changes", op("op", K::Send, S::Pending, "d"), op("op", K::Send, S::Pending, "e"),
         "its draft is fixed"},
        {"no draft stays none", op("op", K::Labels, S::Pending), op("op", K::Labels, S::Failed),
         std::nullopt},
        {"Message-ID set once", op("op", K::Send, S::Pending, "d"),
         op("op", K::Send, S::Sending, "d", "<1@x>"), std::nullopt},
        {"Message-ID kept", op("op", K::Send, S::Sending, "d", "<1@x>"),
         op("op", K::Send, S::Confirmed, "d", "<1@x>"), std::nullopt},
        {"no Message-ID stays none", op("op", K::Send, S::Pending, "d"),
         op("op", K::Send, S::Sending, "d"), std::nullopt},
        {"Message-ID changes", op("op", K::Send, S::Sending, "d", "<1@x>"),
         op("op", K::Send, S::Sending, "d", "<2@x>"), "its Message-ID is fixed"},
        {"Message-ID cleared", op("op", K::Labels, S::Pending, Opt{}, "<1@x>"),
         op("op", K::Labels, S::Pending), "its Message-ID is fixed"},
        // The first broken rule names the refusal.
        {"kind before draft", op("op", K::Labels, S::Pending), op("op", K::Send, S::Pending, "d"),
         "its kind is fixed"},
        {"draft before Message-ID", op("op", K::Send, S::Pending, "d", "<1@x>"),
         op("op", K::Send, S::Pending, "e", "<2@x>"), "its draft is fixed"},
        {"Message-ID before state", op("op", K::Send, S::Confirmed, "d", "<1@x>"),
         op("op", K::Send, S::Pending, "d", "<2@x>"), "its Message-ID is fixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM operations");
        put_ok(c.before);
        Operation after = c.after;
        after.payload = {{"changed", true}};
        auto r = put(after);
        if (!c.refusal) {
            EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
            EXPECT_EQ(stored("op"), after);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), StoreError{StoreError::RecordConflict{conflict(*c.refusal)}});
            EXPECT_EQ(r.error().kind(), "store.record_conflict");
            EXPECT_EQ(stored("op"), c.before);
        }
    }
}

TEST_F(OperationRowsTest, AConfirmedSendKeepsItsReceiptOncePresent) {
    const nlohmann::json receipt = {{"id", "m1"}, {"threadId", "t1"}};
    struct Case {
        const char* what;
        nlohmann::json stored;
        nlohmann::json fresh;
        bool allowed;
    };
    const Case cases[] = {
        {"no receipt yet", {{"draft", 1}}, {{"receipt", receipt}}, true},
        {"a null receipt", {{"receipt", nullptr}}, {{"receipt", receipt}}, true},
        {"not an object", nlohmann::json::array(), {{"receipt", receipt}}, true},
        {"equal, members reordered",
         {{"receipt", receipt}},
         nlohmann::json::parse(R"({"other":1,"receipt":{"threadId":"t1","id":"m1"}})"),
         true},
        {"another receipt", {{"receipt", receipt}}, {{"receipt", {{"id", "m2"}}}}, false},
        {"receipt left out", {{"receipt", receipt}}, {{"draft", 1}}, false},
        {"receipt nulled", {{"receipt", receipt}}, {{"receipt", nullptr}}, false},
        {"payload not an object", {{"receipt", receipt}}, nlohmann::json::array({receipt}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exec("DELETE FROM operations");
        put_ok(send(SendState::Confirmed, c.stored));
        auto r = put(send(SendState::Confirmed, c.fresh));
        if (c.allowed) {
            EXPECT_TRUE(r.ok()) << r.error().message();
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message(), conflict("its receipt is fixed"));
        }
        EXPECT_EQ(stored("op")->payload, c.allowed ? c.fresh : c.stored);
    }
    // The receipt is a rule of sends only, and of confirmed ones only.
    exec("DELETE FROM operations");
    put_ok(send(SendState::OutcomeUnknown, {{"receipt", receipt}}));
    put_ok(send(SendState::Confirmed, {{"receipt", {{"id", "m2"}}}}));
    put_ok(op("l", OperationKind::Labels, SendState::Confirmed, std::nullopt, std::nullopt,
              {{"receipt", receipt}}));
    put_ok(op("l", OperationKind::Labels, SendState::Confirmed, std::nullopt, std::nullopt,
              {{"receipt", "other"}}));
}

TEST_F(OperationRowsTest, UnreadableStoredFieldsStopAnUpdate) {
    put_ok(send(SendState::Sending, {{"n", 1}}));
    corrupt("state = 'lost'", "op");
    auto r = put(send(SendState::Confirmed));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Config{"Unknown operation state lost"}});
    EXPECT_EQ(*db_.query_text("SELECT state FROM operations"), std::optional<std::string>("lost"));

    // A label operation's state is never read on update.
    put_ok(op("l", OperationKind::Labels, SendState::Sending));
    corrupt("state = 'lost'", "l");
    put_ok(op("l", OperationKind::Labels, SendState::Failed));

    exec("DELETE FROM operations");
    put_ok(send(SendState::Confirmed, {{"receipt", "r"}}));
    corrupt("payload = '{'", "op");
    r = put(send(SendState::Confirmed, {{"receipt", "r"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.json");
    EXPECT_EQ(*db_.query_text("SELECT payload FROM operations"), std::optional<std::string>("{"));
}

TEST_F(OperationRowsTest, APayloadThatCannotBeWrittenWritesNothing) {
    const nlohmann::json bad = {{"text", std::string("\xff\xfe")}};
    auto r = put(send(SendState::Pending, bad));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.json");
    EXPECT_EQ(stored("op"), std::nullopt);

    put_ok(send(SendState::Pending, {{"n", 1}}));
    r = put(send(SendState::Sending, bad));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), "store.json");
    EXPECT_EQ(stored("op"), send(SendState::Pending, {{"n", 1}}));
}

TEST_F(OperationRowsTest, QueriesComeBackInFirstStoredOrderUnderTheirConditions) {
    using K = OperationKind;
    using S = SendState;
    const Operation rows[] = {
        op("l1", K::Labels, S::Pending),
        op("s1", K::Send, S::Sending, "d1"),
        op("l2", K::Labels, S::Confirmed),
        op("s2", K::Send, S::Confirmed, "d2"),
        op("l3", K::Labels, S::OutcomeUnknown, "d1"),
        op("l4", K::Labels, S::Failed),
        op("s3", K::Send, S::Pending, "d3"),
        op("l5", K::Labels, S::Sending),
    };
    for (const auto& o : rows)
        put_ok(o);
    // Updates keep a row's place.
    put_ok(op("l1", K::Labels, S::Sending));
    put_ok(op("s3", K::Send, S::Sending, "d3", "<3@x>"));
    Operation other = op("s9", K::Send, S::Sending, "d1");
    other.account_id = "b";
    put_ok(other);

    EXPECT_EQ(ids(""), (std::vector<std::string>{"l1", "s1", "l2", "s2", "l3", "l4", "s3", "l5"}));
    EXPECT_EQ(ids(operations::kSendsInFlight), (std::vector<std::string>{"s1", "s3"}));
    EXPECT_EQ(ids(operations::kUnsettledLabels), (std::vector<std::string>{"l1", "l3", "l5"}));
    EXPECT_EQ(ids("", "b"), (std::vector<std::string>{"s9"}));
    EXPECT_TRUE(ids("", "c").empty());

    // The draft's send, never its label operation; nothing of another account.
    auto send_of = operations::read_send_operation(db_, "a", "d1");
    ASSERT_TRUE(send_of.ok());
    EXPECT_EQ(*send_of, std::optional<Operation>(rows[1]));
    EXPECT_EQ(*operations::read_send_operation(db_, "a", "d9"), std::nullopt);
    EXPECT_EQ(stored("l2"), rows[2]);
    EXPECT_EQ(stored("nope"), std::nullopt);
    EXPECT_EQ(stored("s1", "b"), std::nullopt);
    EXPECT_EQ(stored("s9", "b"), other);
    // Values travel only as the bound parameter.
    EXPECT_EQ(stored("x' OR '1' = '1"), std::nullopt);
}

TEST_F(OperationRowsTest, OneUnreadableRowFailsTheWholeQuery) {
    struct Case {
        const char* assignment;
        StoreError error;
    };
    const Case cases[] = {
        {"kind = 'mail'", StoreError{StoreError::Config{"Unknown operation kind mail"}}},
        {"state = 'Pending'", StoreError{StoreError::Config{"Unknown operation state Pending"}}},
        {"payload = '{\"a\":'", StoreError{StoreError::Json{""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        exec("DELETE FROM operations");
        put_ok(op("first", OperationKind::Labels, SendState::Pending));
        put_ok(op("bad", OperationKind::Send, SendState::Pending, "d"));
        put_ok(op("last", OperationKind::Labels, SendState::Pending));
        corrupt(c.assignment, "bad");
        auto all = operations::query_operations(db_, "a", "", std::nullopt);
        ASSERT_FALSE(all.ok());
        EXPECT_EQ(all.error().index(), c.error.index());
        if (!c.error.is<StoreError::Json>()) {
            EXPECT_EQ(all.error(), c.error);
        }
        EXPECT_FALSE(operations::read_operation(db_, "a", "bad").ok());
        // Rows the condition leaves out are never read.
        EXPECT_EQ(ids(operations::kUnsettledLabels), (std::vector<std::string>{"first", "last"}));
    }
}

TEST_F(OperationRowsTest, DetachingFreesTheDraftOfAConfirmedSendOnly) {
    put_ok(op("old", OperationKind::Send, SendState::Confirmed, "d", "<1@x>", {{"n", 1}}));
    // A draft holds one send; label operations are not counted.
    auto second = put(op("new", OperationKind::Send, SendState::Pending, "d"));
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind(), "store.sqlite");
    put_ok(op("lab", OperationKind::Labels, SendState::Pending, "d"));

    put_ok(op("waiting", OperationKind::Send, SendState::OutcomeUnknown, "e"));
    for (const char* id : {"waiting", "lab", "unknown"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(operations::detach_confirmed_draft(db_, "a", id).ok());
    }
    EXPECT_EQ(stored("waiting")->draft_id, std::optional<std::string>("e"));
    EXPECT_EQ(stored("lab")->draft_id, std::optional<std::string>("d"));
    // Another account's row of the same id is not touched.
    EXPECT_TRUE(operations::detach_confirmed_draft(db_, "b", "old").ok());
    EXPECT_EQ(stored("old")->draft_id, std::optional<std::string>("d"));

    ASSERT_TRUE(operations::detach_confirmed_draft(db_, "a", "old").ok());
    Operation old =
        op("old", OperationKind::Send, SendState::Confirmed, std::nullopt, "<1@x>", {{"n", 1}});
    EXPECT_EQ(stored("old"), old);
    put_ok(op("new", OperationKind::Send, SendState::Pending, "d"));
    auto current = operations::read_send_operation(db_, "a", "d");
    ASSERT_TRUE(current.ok() && current->has_value());
    EXPECT_EQ((*current)->id, "new");
    // The detached row keeps its NULL draft id.
    auto back = put(op("old", OperationKind::Send, SendState::Confirmed, "d", "<1@x>"));
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().message(), "Operation old was not changed: its draft is fixed.");
    EXPECT_EQ(ids(""), (std::vector<std::string>{"old", "lab", "waiting", "new"}));
}

class OperationsTest : public testing::StoreFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        add_account("a");
    }
    StoreResult<void> put(const Operation& op) {
        return store().blocking_atomic(
            [op](Connection& db) { return operations::put_operation(db, op); });
    }
    static Operation send(SendState state, std::optional<std::string> message_id = std::nullopt) {
        Operation op;
        op.id = "op";
        op.account_id = "a";
        op.kind = OperationKind::Send;
        op.state = state;
        op.draft_id = "d";
        op.message_id = std::move(message_id);
        return op;
    }
};

TEST_F(OperationsTest, FixedFieldsAndReceiptAreGuarded) {
    ASSERT_TRUE(put(send(SendState::Pending)).ok());
    Operation other_kind = send(SendState::Pending);
    other_kind.kind = OperationKind::Labels;
    EXPECT_EQ(put(other_kind).error().message(),
              "Operation op was not changed: its kind is fixed.");
    Operation other_draft = send(SendState::Pending);
    other_draft.draft_id.reset();
    EXPECT_EQ(put(other_draft).error().message(),
              "Operation op was not changed: its draft is fixed.");
    // A Message-ID may be set once.
    ASSERT_TRUE(put(send(SendState::Sending, "<1@x>")).ok());
    EXPECT_EQ(put(send(SendState::Sending, "<2@x>")).error().message(),
              "Operation op was not changed: its Message-ID is fixed.");
    Operation confirmed = send(SendState::Confirmed, "<1@x>");
    confirmed.payload = {{"receipt", {{"id", "m1"}}}};
    ASSERT_TRUE(put(confirmed).ok());
    Operation changed = confirmed;
    changed.payload = {{"receipt", {{"id", "m2"}}}};
    EXPECT_EQ(put(changed).error().message(),
              "Operation op was not changed: its receipt is fixed.");
    auto read = ok(store().blocking_with(
        [](Connection& db) { return operations::read_send_operation(db, "a", "d"); }));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, confirmed);
}

TEST_F(OperationsTest, AnUnknownStoredStateFailsTheRead) {
    ASSERT_TRUE(put(send(SendState::Pending)).ok());
    ASSERT_TRUE(store()
                    .blocking_with([](Connection& db) {
                        return db.exec(
                            "PRAGMA ignore_check_constraints=ON; UPDATE operations "
                            "SET state = 'lost'; PRAGMA ignore_check_constraints=OFF;");
                    })
                    .ok());
    auto r = store().blocking_with(
        [](Connection& db) { return operations::read_operation(db, "a", "op"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), StoreError{StoreError::Config{"Unknown operation state lost"}});
}

TEST_F(OperationsTest, StoreMethodsListInFirstStoredOrderAndRefuseWholly) {
    EXPECT_TRUE(ok(store().operations("a").get()).empty());
    Operation labels;
    labels.id = "lab";
    labels.account_id = "a";
    labels.kind = OperationKind::Labels;
    labels.draft_id = "d";
    labels.payload = {{"threadId", "t"}};
    ASSERT_TRUE(store().put_operation(labels).get().ok());
    Operation sent = send(SendState::Sending, "<m@x>");
    ASSERT_TRUE(store().put_operation(send(SendState::Pending)).get().ok());
    ASSERT_TRUE(store().put_operation(sent).get().ok());
    labels.state = SendState::Failed;
    ASSERT_TRUE(store().put_operation(labels).get().ok());

    EXPECT_EQ(ok(store().operations("a").get()), (std::vector<Operation>{labels, sent}));
    EXPECT_EQ(ok(store().operation("a", "op").get()), std::optional(sent));
    EXPECT_EQ(ok(store().operation("a", "nope").get()), std::nullopt);
    EXPECT_EQ(ok(store().send_operation("a", "d").get()), std::optional(sent));
    EXPECT_EQ(ok(store().send_operation("a", "other").get()), std::nullopt);
    EXPECT_TRUE(ok(store().operations("b").get()).empty());

    Operation back = sent;
    back.state = SendState::Pending;
    auto refused = store().put_operation(back).get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), "store.record_conflict");
    EXPECT_EQ(ok(store().operation("a", "op").get()), std::optional(sent));

    ASSERT_TRUE(store()
                    .blocking_with([](Connection& db) {
                        return db.exec(
                            "PRAGMA ignore_check_constraints=ON; UPDATE operations "
                            "SET state = 'lost' WHERE id = 'lab'; PRAGMA "
                            "ignore_check_constraints=OFF;");
                    })
                    .ok());
    EXPECT_FALSE(store().operations("a").get().ok());
    EXPECT_FALSE(store().operation("a", "lab").get().ok());
    EXPECT_TRUE(store().operation("a", "op").get().ok());
}

TEST_F(OperationsTest, AFailedStorePutLeavesTheTableAsItWas) {
    ASSERT_TRUE(store().put_operation(send(SendState::Pending)).get().ok());
    Operation twin = send(SendState::Pending);
    twin.id = "twin";
    Operation stranger = send(SendState::Pending);
    stranger.id = "stranger";
    stranger.account_id = "nobody";
    stranger.draft_id = "z";
    for (const auto& refused : {twin, stranger}) {
        SCOPED_TRACE(refused.id);
        auto r = store().put_operation(refused).get();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), "store.sqlite");
    }
    EXPECT_EQ(ok(store().operations("a").get()), std::vector<Operation>{send(SendState::Pending)});
    EXPECT_TRUE(ok(store().operations("nobody").get()).empty());
}

TEST_F(OperationRowsTest, TriageQueriesReadOnlyTheRowsTheyName) {
    ASSERT_TRUE(operations::install_operation_indexes(db_).ok());
    ASSERT_TRUE(operations::install_operation_indexes(db_).ok()) << "installing twice is harmless";
    auto labels = [&](std::string id, SendState state, nlohmann::json payload) {
        put_ok(op(std::move(id), OperationKind::Labels, state, std::nullopt, std::nullopt,
                  std::move(payload)));
    };
    labels("pending", SendState::Pending, {{"threadId", "t1"}});
    labels("plain-confirmed", SendState::Confirmed, {{"threadId", "t1"}});
    labels("plain-failed", SendState::Failed, {{"threadId", "t2"}, {"repair", false}});
    labels("repair", SendState::Failed, {{"threadId", "t2"}, {"repair", true}});
    labels("recovery", SendState::Failed, {{"labelRecovery", {{"waiting", true}}}});
    labels("awaiting", SendState::Confirmed, {{"awaitingLabelRefresh", true}});
    labels("awaiting-text", SendState::Confirmed, {{"awaitingLabelRefresh", "true"}});
    labels("awaiting-failed", SendState::Failed, {{"awaitingLabelRefresh", true}});
    labels("unknown", SendState::OutcomeUnknown, {{"threadId", 7}});
    labels("refused-rule", SendState::Failed, {{"senderRule", true}, {"refused", "m1"}});
    labels("cleared-rule", SendState::Failed,
           {{"senderRule", true}, {"refused", "m1"}, {"refusalCleared", true}});
    labels("pending-rule", SendState::Pending, {{"senderRule", true}, {"refused", "m1"}});
    put_ok(op("send", OperationKind::Send, SendState::Sending, "d", std::nullopt,
              {{"threadId", "t1"}, {"repair", true}}));
    corrupt("payload = 'not json'", "plain-failed");

    EXPECT_EQ(ids(operations::kUnsettledLabels),
              (std::vector<std::string>{"pending", "unknown", "pending-rule"}));
    EXPECT_EQ(ids(operations::kRefusedSenderRules), std::vector<std::string>{"refused-rule"});
    EXPECT_EQ(ids(operations::kSettledLabelsInRecovery),
              (std::vector<std::string>{"repair", "recovery", "awaiting"}));
    auto thread = operations::query_placed(db_, "a", operations::kLabelsOfThread, "t1");
    ASSERT_TRUE(thread.ok());
    ASSERT_EQ(thread->size(), 2u);
    EXPECT_EQ((*thread)[0].operation.id, "pending");
    EXPECT_LT((*thread)[0].position, (*thread)[1].position);

    auto facts = operations::thread_label_facts(db_, "a", "t1");
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts->open, 1);
    ASSERT_TRUE(facts->last_confirmed);
    EXPECT_EQ(*facts->last_confirmed, (*thread)[1].position);
    facts = operations::thread_label_facts(db_, "a", "t9");
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(*facts, operations::ThreadLabelFacts{});

    auto places = operations::label_positions(db_, "a", {"send", "awaiting", "nope", "pending"});
    ASSERT_TRUE(places.ok());
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ((*places)[0].first, "awaiting");
    EXPECT_EQ((*places)[1].first, "pending");
    EXPECT_GT((*places)[0].second, (*places)[1].second);

    auto plan = [&](operations::Condition c) {
        std::string sql =
            "EXPLAIN QUERY PLAN SELECT rowid, id FROM operations WHERE account_id = ?1 ";
        sql += c.text();
        sql += " ORDER BY rowid";
        auto stmt = db_.prepare_uncached(sql);
        EXPECT_TRUE(stmt.ok());
        std::string details;
        while (stmt.ok() && stmt->step().value_or(false))
            details += stmt->text(3) + "\n";
        return details;
    };
    EXPECT_NE(plan(operations::kUnsettledLabels).find("operations_labels_open"),
              std::string::npos);
    EXPECT_NE(plan(operations::kSettledLabelsInRecovery).find("operations_labels_settled_open"),
              std::string::npos);
    EXPECT_NE(plan(operations::kLabelsOfThread).find("operations_labels_by_thread"),
              std::string::npos);
    EXPECT_NE(plan(operations::kRefusedSenderRules).find("operations_labels_refused_by_rule"),
              std::string::npos);
}

}  // namespace
}  // namespace parvex_store
