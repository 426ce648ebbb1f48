// The settings pages' rules: Accounts rows and hints, offline-mail texts, the split and blocked
// sender list edits, the About version, and the licence file and its page ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "parvex_client/settings/licences.hpp"
#include "parvex_client/settings/settings_pages.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace settings_pages_test {

using namespace parvex_client::settings;
namespace wire = parvex_protocol::snapshot;
using parvex_client::model::MailPreferences;

wire::AccountSummary account(std::string id, std::string mode, bool signed_out = false) {
    wire::AccountSummary a;
    a.email = id + "@example.com";
    a.id = std::move(id);
    a.mode = std::move(mode);
    a.signed_out = signed_out;
    return a;
}

TEST(AccountsPage, MailboxRowsLabelsAndSettingsButtons) {
    wire::Snapshot s;
    s.account_id = "b";
    s.mode = "gmail";
    s.accounts = {account("a", "gmail", true), account("b", "gmail", true), account("c", "gmail"),
                  account("d", "demo")};
    const auto rows = mailbox_rows(s);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (MailboxRow{"a", "a@example.com", false, false}))
        << "a signed-out account that is not open has no Settings button";
    EXPECT_EQ(rows[1], (MailboxRow{"b", "b@example.com", true, true}))
        << "the open account keeps its button even when signed out";
    EXPECT_EQ(rows[2], (MailboxRow{"c", "c@example.com", false, true}));
    EXPECT_EQ(rows[3].label, "Demo mailbox");

    s.capabilities.account_settings = false;
    for (const auto& r : mailbox_rows(s))
        EXPECT_FALSE(r.settings_button) << r.account_id;

    // Only demo accounts: their addresses; one account: the summary row instead.
    s.accounts = {account("x", "demo"), account("y", "demo")};
    EXPECT_EQ(mailbox_rows(s)[0].label, "x@example.com");
    s.accounts = {account("x", "gmail")};
    EXPECT_TRUE(mailbox_rows(s).empty());
}

TEST(AccountsPage, AccountChoicesPutTheOpenAccountFirstAndSkipSignedOut) {
    wire::Snapshot s;
    s.account_id = "b";
    s.accounts = {account("a", "gmail", true), account("b", "gmail"), account("c", "gmail")};
    const auto choices = account_choices(s);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].first, "b");
    EXPECT_EQ(choices[1].first, "c");
    s.capabilities.account_settings = false;
    EXPECT_TRUE(account_choices(s).empty());
}

TEST(AccountsPage, SignInHintsAndLocks) {
    struct Case {
        const char* name;
        bool connected;
        const char* state;
        std::optional<std::string> severity;
        const char* message;
        bool photo;
        std::string hint;
        std::optional<std::string> summary;
    };
    const std::vector<Case> cases = {
        {"not connected whatever the status says", false, "error", "action", "Token revoked", false,
         "Google needs you to sign in again. Mail and drafts on this computer are safe.",
         "Google needs you to sign in again."},
        {"action with a blank message", true, "error", "action", "  \n", false,
         "Google needs you to sign in again. Mail and drafts on this computer are safe.",
         "Google needs you to sign in again."},
        {"action with a message", true, "error", "action", "  Password changed.  ", false,
         "Password changed. Mail and drafts on this computer are safe.",
         "Google needs you to sign in again."},
        {"a transient error", true, "error", "transient", "Offline", false,
         "Opens Google sign-in in your browser.", std::nullopt},
        {"photo missing", true, "idle", std::nullopt, "", true,
         "Sign in again to add your Google photo.", "Sign in again to add your Google photo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wire::Snapshot s;
        s.mode = "gmail";
        s.connected = c.connected;
        s.sync_status.state = c.state;
        s.sync_status.severity = c.severity;
        s.sync_status.message = c.message;
        s.profile_photo_reconnect = c.photo;
        EXPECT_EQ(sign_in_again_hint(s), c.hint);
        EXPECT_EQ(summary_hint(s), c.summary);
    }

    wire::Snapshot demo;
    demo.mode = "demo";
    EXPECT_EQ(summary_hint(demo), "Connect Gmail to bring your real inbox here.");
    EXPECT_FALSE(accounts_locked(demo, false, false));
    EXPECT_TRUE(accounts_locked(demo, true, false));
    EXPECT_TRUE(accounts_locked(demo, false, true));
    demo.operation = wire::ConnectOperation{};
    demo.operation->state = "running";
    EXPECT_TRUE(sign_in_waiting(demo));
    EXPECT_TRUE(accounts_locked(demo, false, false));
    demo.operation->state = "failed";
    EXPECT_FALSE(sign_in_waiting(demo));
    demo.busy = true;
    EXPECT_TRUE(sign_in_waiting(demo));
}

TEST(AdvancedPage, OfflineTextsAndIds) {
    EXPECT_EQ(offline_detail("Downloads paused until you sign in again.", 13'107'200),
              "Downloads paused until you sign in again · 12.5 MiB saved");
    EXPECT_EQ(offline_detail("Downloading...", 10'485'760), "Downloading · 10.0 MiB saved");
    EXPECT_EQ(offline_detail("", 0), " · 0.0 MiB saved");
    EXPECT_EQ(range_id(parvex_protocol::OfflineRange::days(90)), "cache-range-90");
    EXPECT_EQ(range_id(parvex_protocol::OfflineRange::all()), "cache-range-\"all\"");
    EXPECT_EQ(kStorageLimits[2].mebibytes * kMebibyte, 268'435'456u);
}

wire::CustomSplit split(std::string id, bool hide = false) {
    wire::CustomSplit s;
    s.name = "Name " + id;
    s.query = "from:" + id;
    s.id = std::move(id);
    s.hide_empty = hide;
    return s;
}

TEST(InboxSplitsPage, MovingAndRemovingSplits) {
    MailPreferences p;
    p.splits = {split("a"), split("b", true), split("c")};
    EXPECT_EQ(split_detail(p.splits[1]), "from:b · Hidden when empty");
    EXPECT_EQ(split_detail(p.splits[0]), "from:a");

    EXPECT_FALSE(move_split(p, "a", -1)) << "the first split has no neighbour above";
    EXPECT_FALSE(move_split(p, "c", +1));
    EXPECT_FALSE(move_split(p, "missing", +1));
    EXPECT_EQ(p.splits[0].id, "a");
    ASSERT_TRUE(move_split(p, "a", +1));
    EXPECT_EQ(p.splits[0].id, "b");
    EXPECT_EQ(p.splits[1].id, "a");

    p.notifications = true;
    p.notify_for = "custom:c";
    remove_split(p, "a");
    EXPECT_EQ(p.notify_for, "custom:c") << "another split's removal leaves notifications alone";
    remove_split(p, "c");
    EXPECT_EQ(p.notify_for, "all");
    ASSERT_EQ(p.splits.size(), 1u);
    EXPECT_EQ(p.splits[0].id, "b");

    EXPECT_EQ(new_split_id(std::chrono::system_clock::time_point(std::chrono::seconds(2))),
              "native-2000000000");
    EXPECT_EQ(new_split_id(std::chrono::system_clock::time_point(std::chrono::seconds(-5))),
              "native-0");
}

TEST(BlockedSendersPage, DomainsBlockingAndUnblocking) {
    EXPECT_EQ(domain_part("news@shop.example"), "shop.example");
    EXPECT_EQ(domain_part("a@b@c"), "b@c");
    EXPECT_EQ(domain_part("shop.example"), "shop.example");
    EXPECT_FALSE(can_block("   ", false));
    EXPECT_FALSE(can_block("x@y.z", true)) << "the engine is busy";
    EXPECT_TRUE(can_block(" x ", false));

    MailPreferences p;
    p.blocked_senders = {{wire::SenderRuleKind::Address, "spam.example"},
                         {wire::SenderRuleKind::Domain, "spam.example"}};
    unblock(p, {wire::SenderRuleKind::Domain, "spam.example"});
    ASSERT_EQ(p.blocked_senders.size(), 1u);
    EXPECT_EQ(p.blocked_senders[0].kind, wire::SenderRuleKind::Address);
}

TEST(AboutPage, VersionText) {
    EXPECT_EQ(version_text("", ""), "Version 0.1.30");
    EXPECT_EQ(version_text("", "7"), "Version 0.1.30 (7)");
    EXPECT_EQ(version_text("2.1", "345"), "Version 2.1 (345)");
    EXPECT_EQ(version_text("2.1", ""), "Version 2.1");
}

TEST(Licences, PageIdsAndBackTargets) {
    struct Case {
        const char* page;
        std::optional<std::uint64_t> index;
    };
    for (const auto& c : std::vector<Case>{{"license-3", 3},
                                           {"license-+3", 3},
                                           {"license-03", 3},
                                           {"license-", std::nullopt},
                                           {"license-+", std::nullopt},
                                           {"license--3", std::nullopt},
                                           {"license-3a", std::nullopt},
                                           {"license-18446744073709551615", UINT64_MAX},
                                           {"license-18446744073709551616", std::nullopt},
                                           {"licenses", std::nullopt},
                                           {"general", std::nullopt}}) {
        EXPECT_EQ(licence_page_index(c.page), c.index) << c.page;
    }
    EXPECT_EQ(back_detail("licenses"), "general");
    EXPECT_EQ(back_detail("license-2"), "licenses");
    EXPECT_EQ(back_detail("general"), std::nullopt);
    EXPECT_EQ(back_detail("license-x"), std::nullopt);
}

TEST(Licences, TheFileIsReadStrictly) {
    const auto good = parse_licences(R"({"components":[{"name":"zlib","version":"1.2","license":
        "Zlib","files":[{"name":"copyright","text":0}],"comment":"ignored"}],"texts":["T"]} )");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->components.size(), 1u);
    EXPECT_EQ(good->components[0].files[0].text, 0u);
    EXPECT_EQ(good->texts, std::vector<std::string>{"T"});
    EXPECT_TRUE(parse_licences(R"({"components":[],"texts":[]})"));
    for (const char* bad : {
             R"({"components":[]})",
             R"({"components":[],"texts":[],"texts":[]})",
             R"({"components":[],"texts":[]} x)",
             R"({"components":[{"name":"a","version":"1","license":"MIT","files":[{"name":"f",
                "text":-1}]}],"texts":[]})",
             R"({"components":[{"name":"a","version":1,"license":"MIT","files":[]}],"texts":[]})",
             R"({"components":[{"name":"a","name":"b","version":"1","license":"MIT","files":[]}],
                "texts":[]})",
             R"([])",
         }) {
        EXPECT_FALSE(parse_licences(bad)) << bad;
    }

    // The first readable file decides, even when it is invalid.
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("parvex-licences-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "invalid.json") << R"({"components":[]})";
    std::ofstream(dir / "valid.json") << R"({"components":[{"name":"a","version":"1",
        "license":"MIT","files":[]}],"texts":[]})";
    std::ofstream(dir / "latin1.json") << "{\"components\":[],\"texts\":[\"\xe9\"]}";
    EXPECT_EQ(
        load_licences_from_paths({dir / "missing.json", dir / "valid.json"}).components.size(), 1u);
    EXPECT_TRUE(
        load_licences_from_paths({dir / "invalid.json", dir / "valid.json"}).components.empty());
    EXPECT_EQ(load_licences_from_paths({dir / "latin1.json", dir / "valid.json"}).components.size(),
              1u)
        << "a file that is not UTF-8 is skipped";
    EXPECT_TRUE(load_licences_from_paths({dir / "missing.json"}).components.empty());
    std::filesystem::remove_all(dir);

    const auto paths = licence_paths(std::filesystem::path("/opt/parvex/bin/parvex"), "/b");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/opt/parvex/bin/open-source-licenses.json");
    EXPECT_EQ(paths[1], "/opt/parvex/share/parvex/open-source-licenses.json");
    EXPECT_EQ(paths[2], "/b/open-source-licenses.json");
    EXPECT_EQ(licence_paths(std::nullopt, "/b").size(), 1u);
}

}  // namespace settings_pages_test

namespace settings_pages_test {

TEST(SettingsOperations, ASettledOperationEmptiesTheFormItFilled) {
    SettingsPanel panel;
    panel.operation = "split.save";
    panel.operation_busy = true;
    panel.settle_revision = 4;
    panel.editing_split = "s1";
    panel.split_name = "Receipts";
    panel.split_query = "subject:receipt";
    panel.split_hide_empty = true;
    panel.sender = "junk.example";
    panel.operation_settled();
    EXPECT_FALSE(panel.operation_busy);
    EXPECT_FALSE(panel.operation);
    EXPECT_FALSE(panel.settle_revision);
    EXPECT_FALSE(panel.editing_split);
    EXPECT_EQ(panel.split_name, "");
    EXPECT_EQ(panel.split_query, "");
    EXPECT_FALSE(panel.split_hide_empty);
    EXPECT_EQ(panel.sender, "junk.example") << "a saved split leaves the sender field alone";

    panel.operation = "sender.block";
    panel.operation_busy = true;
    panel.sender_is_domain = true;
    panel.split_name = "typed";
    panel.operation_settled();
    EXPECT_EQ(panel.sender, "");
    EXPECT_TRUE(panel.sender_is_domain);
    EXPECT_EQ(panel.split_name, "typed");
}

}  // namespace settings_pages_test
