// The identities refresh and the demo delivery control on a Gmail account over the Gmail double.
#include "support/gmail_fixture.hpp"

#include <nlohmann/json.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"

namespace drafts_gmail_test {

using parvex_core::testing::GmailFixture;
using parvex_core::testing::kAccount;
using nlohmann::json;

struct DraftsGmailTest : GmailFixture {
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
    parvex_rpc::rpc::RpcResult<json> call(const std::string& method, json params) {
        return run_paced(rpc->serve(method, std::move(params)));
    }
};

TEST_F(DraftsGmailTest, IdentityRefreshAnswersTheFirstHundredInOrder) {
    json entries = json::array();
    for (int i = 0; i < 150; ++i) {
        const std::string email =
            i == 0 ? std::string("user@example.com") : "alias" + std::to_string(i) + "@example.com";
        entries.push_back({{"sendAsEmail", email},
                           {"displayName", "Name " + std::to_string(i)},
                           {"isPrimary", i == 0},
                           {"isDefault", i == 0},
                           {"verificationStatus", "accepted"}});
    }
    server.set_send_as(entries);
    auto r = call("identity.refresh", {{"accountId", std::string(kAccount)}});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ((*r)["accountId"], std::string(kAccount));
    EXPECT_EQ((*r)["revision"], shared->revision());
    const auto& list = (*r)["identities"];
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0], (json{{"email", "user@example.com"}, {"name", "Name 0"}, {"isPrimary", true},
                             {"isDefault", true}}));
    EXPECT_EQ(list[99]["email"], "alias99@example.com");
}

TEST_F(DraftsGmailTest, DemoDeliveryControlIsRefusedOutsideADemoMailbox) {
    const auto before = shared->revision();
    auto r = call("demo.nextDelivery", {{"accountId", std::string(kAccount)}, {"unconfirmed", false}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, -32000);
    EXPECT_EQ(r.error().message, "Only a demo mailbox can do this.");
    EXPECT_EQ(engine->take_demo_delivery(), std::nullopt);
    EXPECT_EQ(shared->revision(), before);
    EXPECT_TRUE(shared->notice(std::string(kAccount)).message.empty());
}

}  // namespace drafts_gmail_test
