// A JSON-RPC handler over an engine signed in to the Gmail double: what the handler tests that
// need Gmail share.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/gmail_fixture.hpp"

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::testing {

struct GmailRpcFixture : parvex_core::testing::GmailFixture {
    std::shared_ptr<rpc::Shared> shared;
    std::shared_ptr<rpc::MailRpc> rpc;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GmailFixture::SetUp());
        shared = std::make_shared<rpc::Shared>(std::string("test"), false, rpc::BrowserOpener{});
        rpc = rpc::MailRpc::open(engine, shared);
    }
    void TearDown() override {
        rpc.reset();
        shared.reset();
        GmailFixture::TearDown();
    }
    rpc::RpcResult<nlohmann::json> call(const std::string& method, nlohmann::json params) {
        return run_paced(rpc->serve(method, std::move(params)));
    }
};

}  // namespace parvex_rpc::testing
