// `sender.block`, `sender.unblock`, `images.addSender` and `images.removeSender`: the account's
// blocked senders and the senders whose remote images always load.
//
// Every change here is one store transaction (all or nothing), except blocking: it stores the
// rule and then applies the rules to the stored mail conversation by conversation. When that
// second step stops part-way, the rule and the conversations already moved stay (the next pass
// of the rules moves the rest), so the request answers the block it made and a notice says the
// mail could not all be moved: never an error for a change that holds.
#include <parvex_core/documents/remote_images.hpp>
#include <parvex_core/triage/actions.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/changes.hpp>
#include <parvex_protocol/replies.hpp>
#include <parvex_protocol/triage.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace ch = parvex_protocol::changes;
using parvex_model::triage::SenderRule;
using parvex_model::triage::SenderRuleKind;

constexpr std::size_t kSenderLimit = 320;
constexpr std::string_view kInvalidRule = "Enter a valid sender address or domain.";
constexpr std::string_view kSenderNotAllowed = "This sender's address cannot be allowed.";
constexpr std::string_view kSenderListFull =
    "The allowed sender list is full. Remove a sender first.";

std::string rules_normal(std::string_view text) {
    return parvex_model::unicode_text::lowercase(parvex_model::unicode_text::trim(text));
}

// The rule of a request: a known kind and a checked value, in normal form.
RpcResult<SenderRule> rules_from(const parvex_protocol::triage::SenderRuleParams& p) {
    SenderRule rule;
    if (p.kind == "address")
        rule.kind = SenderRuleKind::Address;
    else if (p.kind == "domain")
        rule.kind = SenderRuleKind::Domain;
    else
        return parvex_base::Err{RpcError::invalid()};
    auto value = actions::checked(p.value, kSenderLimit, false);
    if (!value.ok())
        return parvex_base::Err{std::move(value).error()};
    rule.value = rules_normal(*value);
    return rule;
}

}  // namespace

Task<RpcResult<nlohmann::json>> block_sender(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.settings_params<parvex_protocol::triage::SenderRuleParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto rule = rules_from(*p);
    if (!rule.ok())
        co_return parvex_base::Err{std::move(rule).error()};
    if (!rule->is_valid())
        co_return parvex_base::Err{RpcError::user(std::string(kInvalidRule), protocol::kUserFacing)};
    auto engine = rpc.engine_handle();
    auto blocking = parvex_core::triage::block_sender(engine, p->account_id, *rule);
    auto blocked = co_await std::move(blocking);
    if (!blocked.ok())
        co_return parvex_base::Err{RpcError::from(blocked.error())};
    if (blocked->rules_error) {
        // The rule is stored and part of the mail may have moved: the answer is the block that
        // holds, and the notice says the rest waits for the next pass of the rules.
        engine->tell(p->account_id, std::string(parvex_core::triage::kRulesFailed));
    }
    ch::Blocked out{p->account_id, rpc.shared().revision(), std::nullopt};
    co_return parvex_base::json::to_value(out);
}

Task<RpcResult<nlohmann::json>> unblock_sender(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.settings_params<parvex_protocol::triage::SenderRuleParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto rule = rules_from(*p);
    if (!rule.ok())
        co_return parvex_base::Err{std::move(rule).error()};
    auto unblocking = parvex_core::triage::unblock_sender(rpc.engine_handle(), p->account_id, *rule);
    auto removed = co_await std::move(unblocking);
    if (!removed.ok())
        co_return parvex_base::Err{RpcError::from(removed.error())};
    ch::Unblocked out{p->account_id, rpc.shared().revision(), *removed};
    co_return parvex_base::json::to_value(out);
}

Task<RpcResult<nlohmann::json>> add_image_sender(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.settings_params<parvex_protocol::triage::ImageSenderParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto checked = actions::checked(p->sender, kSenderLimit, false);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    const auto address = rules_normal(*checked);
    const bool acceptable = !address.empty() && address == rules_normal(address) &&
                            address.find('@') != std::string::npos &&
                            !parvex_model::unicode_text::contains_white_space(address) &&
                            address.size() <= kSenderLimit;
    if (!acceptable)
        co_return parvex_base::Err{RpcError::user(std::string(kSenderNotAllowed), protocol::kUserFacing)};
    auto allowing = parvex_core::documents::allow_image_sender(rpc.engine_handle(), p->account_id, address);
    auto allowed = co_await std::move(allowing);
    if (!allowed.ok())
        co_return parvex_base::Err{RpcError::from(allowed.error())};
    if (!*allowed)
        co_return parvex_base::Err{RpcError::user(std::string(kSenderListFull), protocol::kUserFacing)};
    parvex_protocol::replies::ImageSendersResult out{p->account_id, rpc.shared().revision(), **allowed};
    co_return parvex_base::json::to_value(out);
}

Task<RpcResult<nlohmann::json>> remove_image_sender(MailRpc& rpc, nlohmann::json params) {
    auto gate = rpc.settings_params<parvex_protocol::triage::ImageSenderParams>(params);
    auto p = co_await std::move(gate);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto checked = actions::checked(p->sender, kSenderLimit, false);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    auto removing = parvex_core::documents::remove_image_sender(rpc.engine_handle(), p->account_id,
                                                                rules_normal(*checked));
    auto removed = co_await std::move(removing);
    if (!removed.ok())
        co_return parvex_base::Err{RpcError::from(removed.error())};
    parvex_protocol::replies::ImageSendersResult out{p->account_id, rpc.shared().revision(), *removed};
    co_return parvex_base::json::to_value(out);
}

}  // namespace parvex_rpc::rpc::queries
