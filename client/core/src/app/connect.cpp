#include "parvex_client/app/connect.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app::connect {

void AccountState::clear_pending_switch() {
    pending_switch.reset();
    if (!switch_transition) {
        pending_view.reset();
        switch_folder.reset();
        switch_started.reset();
    }
}

void AccountState::clear_switch_transition() {
    switch_transition = false;
    switch_target.reset();
    pending_switch.reset();
    pending_view.reset();
    switch_folder.reset();
    switch_started.reset();
}

bool unanswered(std::string_view error_text) {
    auto v = nlohmann::json::parse(error_text.begin(), error_text.end(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return false;
    if (auto code = v.find("code"); code != v.end() && !code->is_null())
        return false;
    auto data = v.find("data");
    if (data == v.end() || !data->is_object())
        return false;
    auto technical = data->find("technical");
    if (technical == data->end() || !technical->is_object())
        return false;
    auto message = technical->find("message");
    return message != technical->end() && message->is_string() &&
           message->get_ref<const std::string&>() == "Transport error";
}

bool needs_sign_in(const parvex_protocol::snapshot::Snapshot& snapshot) {
    return snapshot.mode == "demo" && snapshot.capabilities.can_connect_gmail;
}

std::string account_label(const parvex_protocol::snapshot::Snapshot* snapshot,
                          std::string_view account) {
    if (snapshot != nullptr) {
        for (const auto& a : snapshot->accounts) {
            if (a.id == account)
                return a.email;
        }
    }
    return std::string(account);
}

}  // namespace parvex_client::app::connect

namespace parvex_client::app::draft_sync {

bool stale_or_missing(std::string_view error_text) {
    auto v = nlohmann::json::parse(error_text.begin(), error_text.end(), nullptr, false);
    if (!v.is_discarded() && v.is_object()) {
        if (auto code = v.find("code"); code != v.end() && code->is_number_integer()) {
            const auto c = code->get<std::int64_t>();
            if (c == -32009 || c == -32004)
                return true;
        }
    }
    std::string message = rpc::user_error_message(error_text);
    std::transform(message.begin(), message.end(), message.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view needle : {"draft changed", "draft not found", "reload it before saving",
                                    "already been sent or discarded"}) {
        if (message.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

parvex_protocol::drafts::DraftGetParams resume_params(std::string account, std::string draft) {
    parvex_protocol::drafts::DraftGetParams p;
    p.account_id = std::move(account);
    p.draft_id = std::move(draft);
    p.format = "html";
    return p;
}

}  // namespace parvex_client::app::draft_sync
