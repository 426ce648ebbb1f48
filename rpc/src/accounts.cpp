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
