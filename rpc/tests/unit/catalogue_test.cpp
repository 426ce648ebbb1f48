// The method catalogue, the model-to-wire conversions and the engine's log targets.
#include <gtest/gtest.h>

#include <set>

#include <parvex_model/operation.hpp>
#include <parvex_model/preferences.hpp>

#include "parvex_rpc/log_targets.hpp"
#include "parvex_rpc/method_table.hpp"
#include "parvex_rpc/wire.hpp"

namespace rpc = parvex_rpc::rpc;

TEST(MethodTable, EightyNineNamesOverTwoDispatchers) {
    std::set<std::string_view> names;
    std::size_t first = 0, undoable = 0;
    for (std::size_t i = 0; i < rpc::kMethods.size(); ++i) {
        const auto& row = rpc::kMethods[i];
        EXPECT_EQ(static_cast<std::size_t>(row.id), i) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        first += row.dispatcher == rpc::Dispatcher::First;
        undoable += row.undoable;
        if (row.dispatcher == rpc::Dispatcher::Second) {
            EXPECT_GE(row.name.size(), 9u) << row.name;
            EXPECT_LE(row.name.size(), 23u) << row.name;
        }
    }
    EXPECT_EQ(names.size(), 89u);
    EXPECT_EQ(first, 16u);
    EXPECT_EQ(undoable, 10u);
    for (const char* name : {"Thread.triage", "mail.notice", "", "state.snapshot ", "state"})
        EXPECT_FALSE(rpc::find_method(name)) << name;
    EXPECT_TRUE(rpc::is_undoable("sender.block"));
    EXPECT_FALSE(rpc::is_undoable("sender.unblock"));
}

TEST(WireConversions, ThreadActivityAndAttachments) {
    parvex_model::mail::Thread t;
    t.id = "t";
    t.labels = {"INBOX", "SPAM"};
    parvex_model::mail::Message trashed;
    trashed.id = "m1";
    trashed.labels = std::vector<std::string>{"TRASH", "L1"};
    t.messages = {trashed};
    auto w = rpc::wire::thread(t);
    EXPECT_EQ(w.has_active_messages, false);
    EXPECT_EQ(w.active_labels, std::vector<std::string>{});
    EXPECT_TRUE(w.messages.empty());

    parvex_model::mail::Message own;
    own.id = "m2";
    own.labels = std::vector<std::string>{"L2"};  // judged by its own list, not the thread's SPAM
    t.messages.push_back(own);
    EXPECT_EQ(rpc::wire::thread(t).has_active_messages, true);
    parvex_model::mail::Message empty;
    empty.id = "m3";
    empty.labels = std::vector<std::string>{};
    t.messages = {empty};
    EXPECT_EQ(rpc::wire::thread(t).has_active_messages, true);
    t.messages.clear();
    EXPECT_EQ(rpc::wire::thread(t).has_active_messages, false);

    parvex_model::mail::Attachment a;
    a.id = "inline:1";
    a.message_id = "m";
    a.name = "x.png";
    a.inline_data = "AAAA";
    a.embedded = true;
    const auto wa = rpc::wire::attachment(a);
    EXPECT_TRUE(wa.embedded);
    EXPECT_EQ(wa.message_id, "m");
}

TEST(WireConversions, EnumerationsKeepTheirWireNames) {
    using parvex_model::preferences::BadgeCount;
    parvex_model::preferences::MailPreferences p;
    p.badge = BadgeCount::Important;
    p.mark_read = parvex_model::preferences::MarkRead::Manually;
    p.after_triage = parvex_model::preferences::AfterTriage::List;
    p.split_icons = {{"All", "tray"}, {"Other", "flag"}};
    const auto w = rpc::wire::preferences(p);
    EXPECT_EQ(parvex_protocol::snapshot::wire_name(w.badge),
              parvex_model::preferences::wire_name(p.badge));
    EXPECT_EQ(parvex_protocol::snapshot::wire_name(w.mark_read),
              parvex_model::preferences::wire_name(p.mark_read));
    EXPECT_EQ(parvex_protocol::snapshot::wire_name(w.after_triage),
              parvex_model::preferences::wire_name(p.after_triage));
    EXPECT_EQ(w.split_icons.size(), 2u);

    for (auto state : {parvex_model::operation::ScheduledState::Scheduled,
                       parvex_model::operation::ScheduledState::OutcomeUnknown}) {
        parvex_model::operation::ScheduledSend s;
        s.state = state;
        s.kind = parvex_model::operation::ScheduledKind::SendLater;
        const auto ws = rpc::wire::scheduled(s);
        EXPECT_EQ(parvex_protocol::snapshot::wire_name(ws.state),
                  parvex_model::operation::wire_name(s.state));
        EXPECT_EQ(parvex_protocol::snapshot::wire_name(ws.kind),
                  parvex_model::operation::wire_name(s.kind));
    }
}

TEST(LogTargets, CategoriesAndDefaultFilter) {
    using parvex_rpc::diagnostics::category_from_target;
    EXPECT_EQ(category_from_target("parvex_core::background"), "sync");
    EXPECT_EQ(category_from_target("parvex_gmail::oauth"), "oauth");
    EXPECT_EQ(category_from_target("parvex_rpc::server"), "rpc");
    EXPECT_EQ(category_from_target("parvex_store::cache"), "storage");
    EXPECT_EQ(category_from_target("parvex_core::documents::attachments"), "attachments");
    EXPECT_EQ(category_from_target("parvex_keychain"), std::nullopt);
    const auto filter = parvex_rpc::diagnostics::default_targets();
    EXPECT_TRUE(filter.enabled("parvex_store", parvex_diagnostics::Level::info));
    EXPECT_FALSE(filter.enabled("boost", parvex_diagnostics::Level::info));
    EXPECT_TRUE(filter.enabled("boost", parvex_diagnostics::Level::warn));
    EXPECT_EQ(parvex_rpc::diagnostics::kEngineSubsystem.size(), 26u);
}
