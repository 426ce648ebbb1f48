// The error objects on the wire and the conversion of engine errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <parvex_core/error.hpp>
#include <parvex_store/error.hpp>

#include "parvex_rpc/error.hpp"
#include "parvex_rpc/params.hpp"

using parvex_core::EngineError;
using parvex_rpc::protocol::failure;
using parvex_rpc::protocol::RpcError;

TEST(ErrorObjects, ExactMembersInByteOrder) {
    const auto text = parvex_rpc::rpc::params::compact_text(failure("7", RpcError::invalid()));
    EXPECT_EQ(text,
              R"({"error":{"code":-32602,"data":{"mapped":false,"technical":{"code":-32602,)"
              R"("message":"Error; RPC -32602"},"userFacing":true},)"
              R"("message":"Invalid RPC parameters."},"id":"7","jsonrpc":"2.0"})");
    const auto object_id = failure(nlohmann::json{{"a", 1}}, RpcError::invalid());
    EXPECT_EQ(object_id["id"], (nlohmann::json{{"a", 1}}));
    EXPECT_TRUE(failure(nullptr, RpcError::invalid())["id"].is_null());
}

TEST(ErrorObjects, EngineErrorsConvertByVariant) {
    struct Case {
        EngineError error;
        std::int64_t code;
        bool user_facing;
        std::string message;
    };
    const Case cases[] = {
        {EngineError::unknown_account(), -32004, true, "Unknown account."},
        {EngineError::not_connected(), -32003, true, "This account has no Gmail connection."},
        {EngineError(EngineError::PastSchedule{}), -32602, true, "Choose a future date and time."},
        {EngineError::user_facing("Sign-in is already open in your browser."), -32000, true,
         "Sign-in is already open in your browser."},
        {EngineError(parvex_store::StoreError{parvex_store::StoreError::Closed{}}), -32603, false,
         EngineError(parvex_store::StoreError{parvex_store::StoreError::Closed{}}).message()},
    };
    for (const auto& c : cases) {
        const auto e = RpcError::from(c.error);
        EXPECT_EQ(e.code, c.code) << c.message;
        EXPECT_EQ(e.user_facing, c.user_facing) << c.message;
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.error_kind(), std::string(c.error.error_kind()));
    }
    const auto wire = failure(1, RpcError::from(EngineError::unknown_account()));
    EXPECT_EQ(wire["error"]["data"]["mapped"], false);
    EXPECT_EQ(wire["error"]["data"]["technical"]["message"], "Error; RPC -32004");
}

TEST(ErrorObjects, LogKindsByCode) {
    EXPECT_EQ(RpcError::invalid().error_kind(), "rpc.invalid_params");
    EXPECT_EQ(RpcError::method_not_found("x").error_kind(), "rpc.method_not_found");
    EXPECT_EQ(RpcError::user("t", -32009).error_kind(), "rpc.user_facing");
    auto not_user = RpcError::user("t", -32009);
    not_user.user_facing = false;
    EXPECT_EQ(not_user.error_kind(), "rpc.error");
    EXPECT_EQ(RpcError::user("", -32001).error_kind(), "rpc.account_changed");
    EXPECT_EQ(RpcError::user("", -32012).error_kind(), "rpc.response_too_large");
    EXPECT_EQ(RpcError::user("", -32000).message, "");
    const auto pending = RpcError::not_available("state.snapshot");
    EXPECT_EQ(failure(1, pending)["error"]["data"]["technical"]["method"], "state.snapshot");
    EXPECT_NE(RpcError::method_not_found("thread.nope").message.find("thread.nope"),
              std::string::npos);
}
