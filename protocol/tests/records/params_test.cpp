// The engine's strict reading of parameters records, and the client's writing of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/json_text.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/de.hpp"
#include "parvex_protocol/preferences.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/settings.hpp"
#include "parvex_protocol/splits.hpp"
#include "parvex_protocol/triage.hpp"

namespace pp = parvex_protocol;
namespace json = parvex_base::json;

namespace {

template <typename T>
bool reads(const nlohmann::json& v) {
    return pp::read_params<T>(v).ok();
}

using protocol_test::parse;

}  // namespace

TEST(Params, StrictReadingTable) {
    using Reader = bool (*)(const nlohmann::json&);
    struct Case {
        const char* what;
        Reader reader;
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        // the record's own keys only
        {"account", reads<pp::AccountParams>, R"({"accountId":"a"})", true},
        {"account, extra key", reads<pp::AccountParams>, R"({"accountId":"a","x":1})", false},
        {"account, empty object", reads<pp::AccountParams>, R"({})", false},
        {"account, null id", reads<pp::AccountParams>, R"({"accountId":null})", false},
        {"account, number id", reads<pp::AccountParams>, R"({"accountId":5})", false},
        {"account, as an array", reads<pp::AccountParams>, R"(["a"])", false},
        {"account, text params", reads<pp::AccountParams>, R"("a")", false},
        {"account, null params", reads<pp::AccountParams>, R"(null)", false},
        // search sequence: 1 or more
        {"search.run sequence 0", reads<pp::search::SearchSetParams>,
         R"({"accountId":"a","query":"q","sequence":0})", false},
        {"search.run sequence 1", reads<pp::search::SearchSetParams>,
         R"({"accountId":"a","query":"q","sequence":1})", true},
        {"search.more without sequence", reads<pp::search::SearchSequenceParams>,
         R"({"accountId":"a"})", true},
        {"search.people limit null", reads<pp::search::SearchPeopleParams>,
         R"({"accountId":"a","limit":null})", true},
        {"search.people emails with a number", reads<pp::search::SearchPeopleParams>,
         R"({"accountId":"a","emails":["x",1]})", false},
        // records without accountId
        {"setFrontmost", reads<pp::accounts::SetFrontmostParams>, R"({"frontmost":true})", true},
        {"setFrontmost with accountId", reads<pp::accounts::SetFrontmostParams>,
         R"({"frontmost":true,"accountId":"a"})", false},
        {"setNetwork metered", reads<pp::accounts::SetNetworkParams>, R"({"network":"metered"})",
         true},
        {"setNetwork other word", reads<pp::accounts::SetNetworkParams>, R"({"network":"wifi"})",
         false},
        {"setNetwork capitalised", reads<pp::accounts::SetNetworkParams>,
         R"({"network":"Metered"})", false},
        // integer widths
        {"cache.limit 2^63-1", reads<pp::accounts::CacheLimitParams>,
         R"({"accountId":"a","bytes":9223372036854775807})", true},
        {"cache.limit 2^63", reads<pp::accounts::CacheLimitParams>,
         R"({"accountId":"a","bytes":9223372036854775808})", false},
        {"cache.limit fraction", reads<pp::accounts::CacheLimitParams>,
         R"({"accountId":"a","bytes":5.5})", false},
        {"notifications.ack negative", reads<pp::accounts::NotificationsAckParams>,
         R"({"accountId":"a","through":-1})", true},
        {"cache.set all", reads<pp::accounts::CacheSetParams>,
         R"({"accountId":"a","range":"all","paused":false})", true},
        {"cache.set All", reads<pp::accounts::CacheSetParams>,
         R"({"accountId":"a","range":"All","paused":false})", false},
        {"cache.set 90.0", reads<pp::accounts::CacheSetParams>,
         R"({"accountId":"a","range":90.0,"paused":false})", false},
        {"connectCancel null id", reads<pp::accounts::ConnectCancelParams>,
         R"({"accountId":"a","operationId":null})", true},
        {"switch with limit", reads<pp::accounts::AccountSwitchParams>,
         R"({"accountId":"a","targetAccountId":"b","limit":50,"includeDrafts":true})", true},
        // triage: lists of ids, lenient times
        {"thread.label without labelId", reads<pp::triage::ThreadLabelParams>,
         R"({"accountId":"a","threadIds":["t"],"action":"add"})", false},
        {"thread.triage without threadIds", reads<pp::triage::TriageParams>,
         R"({"accountId":"a","action":"archive"})", true},
        {"threadIds holding a number", reads<pp::triage::TriageParams>,
         R"({"accountId":"a","threadIds":["t",7],"action":"archive"})", false},
        {"threadIds not a list", reads<pp::triage::TriageParams>,
         R"({"accountId":"a","threadIds":"t","action":"archive"})", true},
        {"snooze at as text", reads<pp::triage::SnoozeParams>,
         R"({"accountId":"a","threadIds":["t"],"at":"tomorrow"})", true},
        {"snooze at fraction", reads<pp::triage::SnoozeParams>,
         R"({"accountId":"a","threadIds":["t"],"at":1.5})", true},
        {"remind if-no-reply", reads<pp::triage::RemindParams>,
         R"({"accountId":"a","threadId":"t","rule":"if-no-reply"})", true},
        {"remind if_no_reply", reads<pp::triage::RemindParams>,
         R"({"accountId":"a","threadId":"t","rule":"if_no_reply"})", false},
        {"undo notice null", reads<pp::triage::UndoParams>, R"({"accountId":"a","noticeId":null})",
         true},
        {"undo notice number", reads<pp::triage::UndoParams>, R"({"accountId":"a","noticeId":3})",
         false},
        {"rename without labelIds", reads<pp::triage::LabelRenameParams>,
         R"({"accountId":"a","name":"n","newName":"m"})", false},
        // label colours: the optional-object rule
        {"setColor null", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":null})", true},
        {"setColor missing", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l"})", true},
        {"setColor extra member", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":{"backgroundColor":"#000000","textColor":"","x":1}})",
         true},
        {"setColor text only", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":{"textColor":"#fff"}})", false},
        {"setColor empty object", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":{}})", false},
        {"setColor as text", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":"#fff"})", false},
        {"setColor as list", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":["#000","#fff"]})", false},
        {"setColor number value", reads<pp::triage::LabelColorParams>,
         R"({"accountId":"a","labelId":"l","color":{"backgroundColor":"#000","textColor":0}})",
         false},
        // saved splits refuse unknown keys
        {"split.save", reads<pp::splits::SplitSaveParams>,
         R"({"accountId":"a","split":{"id":"s","name":"N","query":"q","hideEmpty":false}})", true},
        {"split.save extra key", reads<pp::splits::SplitSaveParams>,
         R"({"accountId":"a","split":{"id":"s","name":"N","query":"q","hideEmpty":false,"count":1}})",
         false},
        {"split.save split not an object", reads<pp::splits::SplitSaveParams>,
         R"({"accountId":"a","split":"s"})", false},
        // settings
        {"settings.set only account", reads<pp::settings::SettingsSetParams>,
         R"({"accountId":"a"})", true},
        {"settings.set afterTriage", reads<pp::settings::SettingsSetParams>,
         R"({"accountId":"a","afterTriage":"next"})", false},
        {"settings.set markRead Opened", reads<pp::settings::SettingsSetParams>,
         R"({"accountId":"a","markRead":"Opened"})", false},
        {"settings.preferences without base", reads<pp::settings::SettingsPreferencesParams>,
         R"({"accountId":"a","preferences":{}})", true},
        {"settings.preferences base null", reads<pp::settings::SettingsPreferencesParams>,
         R"({"accountId":"a","preferences":{},"base":null})", true},
        {"settings.preferences list", reads<pp::settings::SettingsPreferencesParams>,
         R"({"accountId":"a","preferences":[]})", false},
        {"settings.preferences extra", reads<pp::settings::SettingsPreferencesParams>,
         R"({"accountId":"a","preferences":{},"x":1})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reader(parse(c.text)), c.ok) << c.what << ": " << c.text;
}

TEST(Params, RefusalCarriesTheGenericError) {
    auto r = pp::read_params<pp::AccountParams>(parse(R"({"accountId":"a","extra":true})"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code(), -32602);
    EXPECT_EQ(r.error().message(), "Invalid RPC parameters.");
}

TEST(Params, RepeatedKeyTakesItsLastValue) {
    auto r = pp::read_params<pp::triage::ThreadParams>(
        parse(R"({"accountId":"a","threadId":"first","threadId":"last"})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->thread_id, "last");
}

TEST(Params, ThreeStateKeysKeepTheirStates) {
    auto absent = pp::read_params<pp::accounts::ConnectCancelParams>(parse(R"({"accountId":"a"})"));
    auto null = pp::read_params<pp::accounts::ConnectCancelParams>(
        parse(R"({"accountId":"a","operationId":null})"));
    auto value = pp::read_params<pp::accounts::ConnectCancelParams>(
        parse(R"({"accountId":"a","operationId":"op"})"));
    ASSERT_TRUE(absent.ok() && null.ok() && value.ok());
    EXPECT_FALSE(absent->operation_id.has_value());
    ASSERT_TRUE(null->operation_id.has_value());
    EXPECT_FALSE(null->operation_id->has_value());
    EXPECT_EQ(value->operation_id, std::optional<std::optional<std::string>>("op"));
    // and they are written back as they came
    EXPECT_EQ(json::to_text(*absent), R"({"accountId":"a"})");
    EXPECT_EQ(json::to_text(*null), R"({"accountId":"a","operationId":null})");
}

TEST(Params, LenientTimesAndIds) {
    auto snooze = pp::read_params<pp::triage::SnoozeParams>(
        parse(R"({"accountId":"a","threadIds":["t"],"at":1700000000000})"));
    ASSERT_TRUE(snooze.ok());
    EXPECT_EQ(snooze->at, 1700000000000);
    for (const char* at : {R"("x")", "1.5", "18446744073709551615", "true", "{}", "[1]"}) {
        auto r = pp::read_params<pp::triage::SnoozeParams>(
            parse(std::string(R"({"accountId":"a","at":)") + at + "}"));
        ASSERT_TRUE(r.ok()) << at;
        EXPECT_FALSE(r->at.has_value()) << at;
    }
    // A list of more than 10000 ids with a bad element reads as no list (the method refuses it).
    nlohmann::json big = nlohmann::json::array();
    for (int i = 0; i < 10001; ++i)
        big.push_back(std::to_string(i));
    big.push_back(1);
    auto ids = pp::de::ids(big);
    ASSERT_TRUE(ids.ok());
    EXPECT_FALSE(ids->has_value());
    EXPECT_EQ(pp::de::Loose::read(parse("[1,\"a\",null,2.5]")),
              (pp::de::Loose{std::vector<pp::de::Loose>{
                  pp::de::Loose{std::int64_t{1}}, pp::de::Loose{std::string("a")},
                  pp::de::Loose{pp::de::Loose::Null{}}, pp::de::Loose{pp::de::Loose::Other{}}}}));
}

TEST(Params, ClientWritesKeysInFieldOrder) {
    struct Case {
        std::string text;
        const char* expected;
    };
    pp::settings::SettingsSetParams set;
    set.account_id = "a";
    set.theme = "dark";
    set.accent = "theme";
    set.load_remote_images = true;
    set.attachment_download_bytes = 5'000'000;
    pp::splits::SplitSaveParams save{"a", {"s", "N", "q", true, std::optional<std::string>{}}};
    pp::triage::LabelColorParams color{"a", "l", std::nullopt};
    pp::search::SearchSetParams search{"a", "q", true, std::nullopt, std::nullopt, 7};
    const Case cases[] = {
        {json::to_text(set),
         R"({"accountId":"a","theme":"dark","accent":"theme","loadRemoteImages":true,"attachmentDownloadBytes":5000000})"},
        {json::to_text(save),
         R"({"accountId":"a","split":{"id":"s","name":"N","query":"q","hideEmpty":true,"icon":null}})"},
        {json::to_text(color), R"({"accountId":"a","labelId":"l","color":null})"},
        {json::to_text(search), R"({"accountId":"a","query":"q","unreadOnly":true,"sequence":7})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(Params, SettingsValueChecks) {
    struct Case {
        const char* what;
        void (*edit)(pp::settings::SettingsSetParams&);
        bool ok;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, true},
        {"undo 15", [](auto& p) { p.undo_send_seconds = 15; }, false},
        {"undo 20", [](auto& p) { p.undo_send_seconds = 20; }, true},
        {"bytes 2000000", [](auto& p) { p.attachment_download_bytes = 2'000'000; }, false},
        {"bytes 8000000", [](auto& p) { p.attachment_download_bytes = 8'000'000; }, true},
        {"empty theme", [](auto& p) { p.theme = ""; }, false},
        {"density of 33 bytes", [](auto& p) { p.density = std::string(33, 'd'); }, false},
        {"density of 32 bytes", [](auto& p) { p.density = std::string(32, 'd'); }, true},
        {"empty default account", [](auto& p) { p.default_send_account = ""; }, true},
        {"default account with NUL",
         [](auto& p) { p.default_send_account = std::string("a\0b", 3); }, false},
        {"notifyFor empty", [](auto& p) { p.notify_for = ""; }, false},
        {"signature 16384 characters",
         [](auto& p) {
             std::string s;
             for (int i = 0; i < 16384; ++i)
                 s += "\xc3\xa9";
             p.signature = s;
         },
         true},
        {"signature 16385 characters", [](auto& p) { p.signature = std::string(16385, 's'); },
         false},
    };
    for (const Case& c : cases) {
        pp::settings::SettingsSetParams p;
        p.account_id = "a";
        c.edit(p);
        EXPECT_EQ(p.values_acceptable(), c.ok) << c.what;
    }
}
