// The label directory methods against the Gmail double (creating, colouring, querying, refreshing,
// renaming and deleting) and in a demo mailbox, with their parameter refusals.
#include "support/gmail_fixture.hpp"

#include <parvex_store/cache.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"
#include "support.hpp"

namespace handlers_label_directory {

using namespace parvex_core::testing;
using nlohmann::json;
using parvex_model::labels::MailLabel;

struct LabelDirectoryTest : GmailFixture {
    std::shared_ptr<parvex_rpc::rpc::Shared> shared;
    std::shared_ptr<parvex_rpc::rpc::MailRpc> rpc;

    void SetUp() override {
        GmailFixture::SetUp();
        shared = std::make_shared<parvex_rpc::rpc::Shared>(std::string("test"), false,
                                                           parvex_rpc::rpc::BrowserOpener{});
        rpc = parvex_rpc::rpc::MailRpc::open(engine, shared);
    }
    void TearDown() override {
        rpc.reset();
        shared.reset();
        GmailFixture::TearDown();
    }
    std::string account() const { return std::string(kAccount); }
    parvex_rpc::rpc::RpcResult<json> call(const std::string& method, json params) {
        params["accountId"] = account();
        return run_paced(rpc->serve(method, std::move(params)));
    }
    std::string label(const std::string& name,
                      std::optional<std::pair<std::string, std::string>> color = {}) {
        auto id = server.add_label(name, std::move(color));
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : std::string();
    }
    std::vector<MailLabel> stored_labels() {
        auto r = store->blocking_with([](parvex_store::Connection& db) {
            return parvex_store::cache::mail_labels(db, kAccount);
        });
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : std::vector<MailLabel>{};
    }
    std::size_t requests(const std::string& method, const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            n += r.method == method && r.path.find(path) != std::string::npos ? 1 : 0;
        return n;
    }
    static std::vector<std::string> names(const json& labels) {
        std::vector<std::string> out;
        for (const auto& l : labels)
            out.push_back(l["name"]);
        return out;
    }
};

TEST_F(LabelDirectoryTest, QueryAndRefreshAnswerUserLabelsOnly) {
    label("WORK/Invoices");
    label("Homework");
    label("Travel");
    label("Parvex/Snoozed");
    auto refreshed = call("label.refresh", json::object());
    ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
    EXPECT_EQ(names((*refreshed)["labels"]),
              (std::vector<std::string>{"WORK/Invoices", "Homework", "Travel"}))
        << "directory order, no system labels, no snooze label";

    auto work = call("label.query", {{"query", "  work "}});
    ASSERT_TRUE(work.ok());
    EXPECT_EQ(names((*work)["labels"]), (std::vector<std::string>{"Homework", "WORK/Invoices"}));
    auto all = call("label.query", {{"query", ""}, {"refresh", nullptr}});
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(names((*all)["labels"]),
              (std::vector<std::string>{"Homework", "Travel", "WORK/Invoices"}))
        << "sorted by lower-cased name";

    // Conversations filter the labels to those their messages carry.
    const auto travel = *server.label_id("Travel");
    const auto message = add("Trip", {"INBOX", travel});
    sync_until_caught_up();
    auto carried = call("label.query", {{"query", ""}, {"threadIds", {thread_of(message), "none"}}});
    ASSERT_TRUE(carried.ok()) << carried.error().message;
    EXPECT_EQ(names((*carried)["labels"]), (std::vector<std::string>{"Travel"}));
    auto unknown = call("label.query", {{"query", ""}, {"threadIds", {"none"}}});
    ASSERT_TRUE(unknown.ok());
    EXPECT_TRUE((*unknown)["labels"].empty());

    // refresh true asks Gmail first.
    label("Late");
    server.clear_requests();
    auto no_refresh = call("label.query", {{"query", "late"}, {"refresh", false}});
    EXPECT_TRUE((*no_refresh)["labels"].empty());
    EXPECT_EQ(requests("GET", "users/me/labels"), 0u);
    auto with_refresh = call("label.query", {{"query", "late"}, {"refresh", true}});
    EXPECT_EQ(names((*with_refresh)["labels"]), (std::vector<std::string>{"Late"}));
}

TEST_F(LabelDirectoryTest, CreateMakesANewLabelOrAnswersTheExistingOne) {
    label("Receipts");
    ASSERT_TRUE(call("label.refresh", json::object()).ok());
    server.clear_requests();

    auto made = call("label.create", {{"name", "  Bills "},
                                      {"color", {{"backgroundColor", "#FB4C2F"},
                                                 {"textColor", "#ffffff"}}}});
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ((*made)["label"]["name"], "Bills");
    EXPECT_EQ((*made)["label"]["type"], "user");
    EXPECT_EQ((*made)["label"]["color"]["backgroundColor"], "#fb4c2f");
    EXPECT_EQ(requests("POST", "users/me/labels"), 1u);
    EXPECT_EQ(stored_labels().back().name, "Bills");

    // The same name in another case: the existing label, unchanged, moved to the end; Gmail is not
    // asked, and a colour outside the palette does not matter.
    server.clear_requests();
    auto existing = call("label.create", {{"name", "rECEIPTS"},
                                          {"color", {{"backgroundColor", "#123456"},
                                                     {"textColor", "#ffffff"}}}});
    ASSERT_TRUE(existing.ok()) << existing.error().message;
    EXPECT_EQ((*existing)["label"]["name"], "Receipts");
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(stored_labels().back().name, "Receipts");

    struct Case {
        json params;
        std::int64_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"name", "   "}}, -32000, "Enter a label name of 1 to 225 characters."},
        {{{"name", "inbox"}}, -32000, "Gmail reserves the name inbox. Choose another name."},
        {{{"name", " parvex/SNOOZED "}}, -32000, "parvex/SNOOZED is reserved for Parvex snoozes."},
        {{{"name", "Other"}, {"color", {{"backgroundColor", "#123456"}, {"textColor", "#ffffff"}}}},
         -32000, "Choose a colour from Gmail's palette."},
        {{{"name", std::string(225, 'a') + " "}}, -32602, "Invalid RPC parameters."},
        {{{"name", ""}}, -32602, "Invalid RPC parameters."},
        {{{"name", "x"}, {"color", "red"}}, -32602, "Invalid RPC parameters."},
        {{{"name", "x"}, {"color", {{"backgroundColor", "#fb4c2f"}}}}, -32602,
         "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto r = call("label.create", c.params);
        ASSERT_FALSE(r.ok()) << c.params.dump();
        EXPECT_EQ(r.error().code, c.code) << c.params.dump();
        EXPECT_EQ(r.error().message, c.message) << c.params.dump();
    }
    // Gmail refusing the name with a 400.
    server.inject(gd::Fault::http(400).on("POST", "users/me/labels"));
    auto refused = call("label.create", {{"name", "Refused"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "Gmail didn't accept the label name Refused. Choose another name.");
}

TEST_F(LabelDirectoryTest, SetColorStoresWhatGmailAnswers) {
    const auto id = label("Work");
    ASSERT_TRUE(call("label.refresh", json::object()).ok());
    auto set = call("label.setColor", {{"labelId", id},
                                       {"color", {{"backgroundColor", "#16A765"},
                                                  {"textColor", "#FFFFFF"}}}});
    ASSERT_TRUE(set.ok()) << set.error().message;
    EXPECT_EQ((*set)["label"]["color"]["backgroundColor"], "#16a765");
    EXPECT_EQ((*set)["label"]["color"]["textColor"], "#ffffff");
    EXPECT_EQ(server.labels()["labels"].back()["color"]["backgroundColor"], "#16a765");
    ASSERT_TRUE(stored_labels().back().color.has_value());

    auto removed = call("label.setColor", {{"labelId", id}, {"color", nullptr}});
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_FALSE((*removed)["label"].contains("color"));
    EXPECT_FALSE(stored_labels().back().color.has_value());

    // Gmail answers another colour: its colour is stored, and the request says so.
    server.inject(gd::Fault::raw(200, "application/json",
                                 json{{"id", id},
                                      {"name", "Work"},
                                      {"type", "user"},
                                      {"color", {{"backgroundColor", "#fb4c2f"},
                                                 {"textColor", "#ffffff"}}}}
                                     .dump())
                      .on("PATCH", "users/me/labels/" + id));
    auto other = call("label.setColor", {{"labelId", id},
                                         {"color", {{"backgroundColor", "#16a765"},
                                                    {"textColor", "#ffffff"}}}});
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().message, "Gmail didn't change this label's colour.");
    EXPECT_EQ(stored_labels().back().color->background_color, "#fb4c2f");

    // An answer that is no label of that id cannot confirm anything; nothing is stored.
    server.inject(gd::Fault::raw(200, "application/json", R"({"id":"other","name":"Work"})")
                      .on("PATCH", "users/me/labels/" + id));
    auto unconfirmed = call("label.setColor", {{"labelId", id}, {"color", nullptr}});
    ASSERT_FALSE(unconfirmed.ok());
    EXPECT_EQ(unconfirmed.error().code, -32000);
    EXPECT_EQ(unconfirmed.error().message,
              "The colour change could not be confirmed. Check the label's colour before trying "
              "again.");
    EXPECT_EQ(stored_labels().back().color->background_color, "#fb4c2f");

    for (const auto& bad : std::vector<std::string>{"INBOX", "unknown"}) {
        auto r = call("label.setColor", {{"labelId", bad}, {"color", nullptr}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "Unknown custom label.") << bad;
    }
}

TEST_F(LabelDirectoryTest, RenameAndDeleteGoThroughTheEngineLabelFunctions) {
    const auto parent = label("Projects");
    const auto child = label("Projects/Alpha");
    ASSERT_TRUE(call("label.refresh", json::object()).ok());
    auto renamed = call("label.rename", {{"name", "Projects"},
                                         {"newName", "Work"},
                                         {"labelIds", {child, parent}}});
    ASSERT_TRUE(renamed.ok()) << renamed.error().message;
    EXPECT_EQ(names((*renamed)["labels"]), (std::vector<std::string>{"Work", "Work/Alpha"}));
    auto deleted = call("label.delete", {{"name", "Work"}, {"labelIds", {parent, child}}});
    ASSERT_TRUE(deleted.ok()) << deleted.error().message;
    EXPECT_EQ((*deleted)["deleted"].size(), 2u);
    EXPECT_FALSE(server.label_id("Work").has_value());
}

TEST_F(LabelDirectoryTest, ParameterRefusals) {
    struct Case {
        const char* method;
        json params;
        std::int64_t code;
        const char* message;
    };
    std::vector<std::string> too_many;
    for (int i = 0; i < 1001; ++i)
        too_many.push_back("L" + std::to_string(i));
    std::vector<std::string> most(too_many.begin(), too_many.begin() + 1000);
    const std::string a = account();
    const Case cases[] = {
        {"label.query", {{"accountId", a}}, -32602, "Invalid RPC parameters."},
        {"label.query", {{"accountId", a}, {"query", std::string(1025, 'q')}}, -32602,
         "Invalid RPC parameters."},
        {"label.query", {{"accountId", a}, {"query", ""}, {"threadIds", json::array()}}, -32602,
         "Select at most 10000 conversations within the request limit."},
        {"label.query", {{"accountId", a}, {"query", ""}, {"threadIds", {1}}}, -32602,
         "Invalid RPC parameters."},
        {"label.query", {{"accountId", a}, {"query", ""}, {"refresh", "yes"}}, -32602,
         "Invalid RPC parameters."},
        {"label.query", {{"accountId", "someone"}, {"query", ""}}, -32001,
         "Account changed. Refresh the mailbox."},
        {"label.refresh", {{"accountId", a}, {"query", ""}}, -32602, "Invalid RPC parameters."},
        {"label.refresh", {{"accountId", std::string(513, 'a')}}, -32602,
         "Invalid RPC parameters."},
        {"label.setColor", {{"accountId", a}, {"labelId", ""}}, -32602, "Invalid RPC parameters."},
        {"label.setColor", {{"accountId", a}, {"labelId", std::string(513, 'l')}}, -32602,
         "Invalid RPC parameters."},
        {"label.setColor", {{"accountId", a}, {"labelId", "x"}, {"color", 3}}, -32602,
         "Invalid RPC parameters."},
        {"label.setColor", {{"accountId", a}, {"labelId", "x"},
                            {"color", {{"backgroundColor", "#000001"}, {"textColor", "#ffffff"}}}},
         -32000, "Choose a colour from Gmail's palette."},
        {"label.rename", {{"accountId", a}, {"name", "A"}, {"newName", "B"}}, -32602,
         "Invalid RPC parameters."},
        {"label.rename", {{"accountId", a}, {"name", "A"}, {"newName", ""}, {"labelIds", {"x"}}},
         -32602, "Invalid RPC parameters."},
        {"label.rename", {{"accountId", a}, {"name", "A"}, {"newName", "B"}, {"labelIds", too_many}},
         -32602, "Invalid RPC parameters."},
        {"label.rename", {{"accountId", a}, {"name", "A"}, {"newName", "B"}, {"labelIds", {"x", ""}}},
         -32602, "Invalid RPC parameters."},
        {"label.rename", {{"accountId", a}, {"name", "A"}, {"newName", "B"}, {"labelIds", {"x", 1}}},
         -32602, "Invalid RPC parameters."},
        {"label.delete", {{"accountId", a}, {"name", "A"}, {"labelIds", json::array()}}, -32602,
         "Invalid RPC parameters."},
        {"label.delete", {{"accountId", a}, {"name", std::string(226, 'n')}, {"labelIds", {"x"}}},
         -32602, "Invalid RPC parameters."},
        {"label.delete", {{"accountId", a}, {"name", "A"}, {"labelIds", {std::string(1025, 'x')}}},
         -32602, "Invalid RPC parameters."},
    };
    for (const auto& c : cases) {
        auto r = run_paced(rpc->serve(c.method, c.params));
        ASSERT_FALSE(r.ok()) << c.method << " " << c.params.dump().substr(0, 80);
        EXPECT_EQ(r.error().code, c.code) << c.method << " " << c.params.dump().substr(0, 80);
        EXPECT_EQ(r.error().message, c.message) << c.method << " " << c.params.dump().substr(0, 80);
    }
    // 1000 ids pass the check and reach the engine, which does not know the label.
    auto many = call("label.delete", {{"name", "Nothing"}, {"labelIds", most}});
    ASSERT_FALSE(many.ok());
    EXPECT_NE(many.error().message, "Invalid RPC parameters.");
}

struct DemoLabelDirectoryTest : parvex_rpc::testing::DemoEngineFixture {};

TEST_F(DemoLabelDirectoryTest, ADemoMailboxMakesLabelsLocally) {
    const std::string a = rpc->account_id();
    auto made = call("label.create", {{"accountId", a}, {"name", "Local"}});
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string id = (*made)["label"]["id"];
    EXPECT_TRUE(id.starts_with("local-"));
    EXPECT_EQ(id.size(), 42u);
    auto coloured = call("label.setColor", {{"accountId", a},
                                            {"labelId", id},
                                            {"color", {{"backgroundColor", "#fb4c2f"},
                                                       {"textColor", "#ffffff"}}}});
    ASSERT_TRUE(coloured.ok()) << coloured.error().message;
    EXPECT_EQ((*coloured)["label"]["color"]["backgroundColor"], "#fb4c2f");
    auto found = call("label.query", {{"accountId", a}, {"query", "LOCAL"}});
    ASSERT_TRUE(found.ok());
    ASSERT_EQ((*found)["labels"].size(), 1u);
    EXPECT_EQ((*found)["labels"][0]["id"], id);
}

}  // namespace handlers_label_directory
