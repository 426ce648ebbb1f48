#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc {

Task<RpcResult<parvex_protocol::accounts::ConnectStarted>> MailRpc::account_connect(
    const nlohmann::json&, std::string method) {
    co_return parvex_base::Err{RpcError::not_available(method)};
}
Task<RpcResult<parvex_protocol::extras::Confirmed>> MailRpc::account_connect_cancel(
    const nlohmann::json&) {
    co_return parvex_base::Err{RpcError::not_available("account.connectCancel")};
}
Task<RpcResult<parvex_protocol::extras::Confirmed>> MailRpc::account_connect_callback(
    const nlohmann::json&) {
    co_return parvex_base::Err{RpcError::not_available("account.connectCallback")};
}
Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::account_disconnect(
    const nlohmann::json&) {
    co_return parvex_base::Err{RpcError::not_available("account.disconnect")};
}

}  // namespace parvex_rpc::rpc
