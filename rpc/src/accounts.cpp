// Account methods of the second dispatcher that do not sign in: the Gmail page where the user
// sets up the vacation responder.
#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc {

namespace {

// The Gmail web application the vacation page is on.
constexpr std::string_view kGmailWebHost = "mail.google.com";

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay, a space is "+",
// every other byte is "%" and two upper-case hexadecimal digits.
std::string accounts_form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (keep) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string vacation_url(std::string_view email) {
    return "https://" + std::string(kGmailWebHost) +
           "/mail/u/?authuser=" + accounts_form_encode(email) + "#settings/general";
}

Task<RpcResult<parvex_protocol::accounts::VacationPage>> MailRpc::account_vacation(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto finding = account_from(p->account_id, false);
    auto account = co_await std::move(finding);
    if (!account.ok())
        co_return parvex_base::Err{std::move(account).error()};
    co_return parvex_protocol::accounts::VacationPage{p->account_id, shared_->revision(),
                                                      vacation_url(account->email)};
}

}  // namespace parvex_rpc::rpc

namespace parvex_rpc::rpc {

namespace {

constexpr std::string_view kFinishSignInFirst =
    "Finish or cancel the sign-in open in your browser first.";

// Two reads of the vault name the same credentials: both nothing, or both the same client and
// tokens.
bool accounts_same_credentials(
    const parvex_gmail::requests::GmailResult<std::optional<parvex_gmail::oauth::Auth>>& a,
    const parvex_gmail::requests::GmailResult<std::optional<parvex_gmail::oauth::Auth>>& b) {
    if (!a.ok() || !b.ok())
        return false;
    return *a == *b;
}

}  // namespace

Task<RpcResult<parvex_protocol::replies::Stamped>> MailRpc::account_disconnect(
    const nlohmann::json& params) {
    using parvex_core::engine::CredentialTransition;
    auto p = params::typed_params<parvex_protocol::accounts::AccountDisconnectParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    if (auto stable = co_await assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    std::string target;
    if (p->target_account_id) {
        auto checked = actions::checked(*p->target_account_id, 1024, false);
        if (!checked.ok())
            co_return parvex_base::Err{std::move(checked).error()};
        auto looking = has_account(*checked);
        auto known = co_await std::move(looking);
        if (!known.ok())
            co_return parvex_base::Err{std::move(known).error()};
        if (!*known)
            co_return parvex_base::Err{
                RpcError::user(std::string(protocol::kUnknownAccountText), protocol::kInvalidParams)};
        target = std::move(checked).value();
    } else {
        target = account_id();
    }
    {
        auto checking = assert_bulk_idle_for(target);
        if (auto idle = co_await std::move(checking); !idle.ok())
            co_return parvex_base::Err{std::move(idle).error()};
    }
    auto session = engine_->session(target);
    if (!session.ok())
        co_return parvex_base::Err{RpcError::from(session.error())};
    auto permit = engine_->sign_in_gate.try_acquire();
    if (!permit)
        co_return parvex_base::Err{RpcError::from(
            parvex_core::EngineError::user_facing(std::string(kFinishSignInFirst)))};
    auto vault = engine_->config().vault;
    if (!vault)
        co_return parvex_base::Err{RpcError::internal("The credential vault is not set up.")};

    std::optional<RpcError> failed;
    {
        // The session's mailbox lock also guards a sign-in's change of its credentials.
        auto locking = (*session)->mailbox_lock.lock();
        auto held = co_await std::move(locking);
        auto revoking = (*session)->revoke_tokens();
        auto tokens = co_await std::move(revoking);
        CredentialTransition guard(*session, tokens);
        auto first_reading = vault->read(target);
        auto first = co_await std::move(first_reading);
        guard.set(CredentialTransition::State::Unsafe);
        auto removing = vault->remove(target);
        auto removed = co_await std::move(removing);
        if (removed.ok()) {
            auto cleared = (*session)->set_gmail(nullptr, nullptr);
            if (cleared.ok())
                guard.set(CredentialTransition::State::Committed);
            else
                failed = RpcError::from(cleared.error());
        } else {
            auto second_reading = vault->read(target);
            auto second = co_await std::move(second_reading);
            if (accounts_same_credentials(first, second))
                guard.set(CredentialTransition::State::Restore);
            failed = RpcError::from(parvex_core::EngineError(removed.error()));
        }
    }
    permit->release();
    if (failed)
        co_return parvex_base::Err{std::move(*failed)};
    shared_->bump();
    co_return stamped_record();
}

}  // namespace parvex_rpc::rpc
