#include "parvex_core/engine/session.hpp"

#include <algorithm>

namespace parvex_core::engine {

namespace {
constexpr std::string_view kOtherMailbox = "This connection belongs to another mailbox.";
}

Reading& Reading::operator=(Reading&& other) noexcept {
    if (this != &other) {
        release();
        session_ = std::move(other.session_);
        ids_ = std::move(other.ids_);
    }
    return *this;
}

void Reading::release() {
    if (auto s = std::move(session_)) {
        s->release_reading(ids_);
        ids_.clear();
    }
}

SendingBatch::~SendingBatch() {
    if (session_) {
        session_->sending_batches.fetch_sub(1);
        session_->batch_done.notify_all();
    }
}

Session::Session(std::string account_id_, std::string email_, std::string mode_,
                 std::shared_ptr<Requests> requests_, std::shared_ptr<WorkLimit> work_limit_)
    : account_id(std::move(account_id_)),
      email(std::move(email_)),
      mode(std::move(mode_)),
      requests(std::move(requests_)),
      work_limit(std::move(work_limit_)) {}

std::shared_ptr<GmailClient> Session::gmail() const {
    std::lock_guard lock(connection_mu_);
    return gmail_;
}

bool Session::connected() const {
    std::lock_guard lock(connection_mu_);
    return gmail_ != nullptr;
}

std::shared_ptr<OAuthTokens> Session::tokens() const {
    std::lock_guard lock(tokens_mu_);
    return tokens_;
}

EngineResult<void> Session::set_gmail(std::shared_ptr<GmailClient> client,
                                      std::shared_ptr<OAuthTokens> token_source) {
    if (client) {
        // A client serves one mailbox for its whole life: bind it, or refuse another's.
        client->bind_account(account_id);
        if (client->bound_account() != account_id) {
            return parvex_base::Err{EngineError(parvex_gmail::GmailError::with_message(
                parvex_gmail::GmailErrorKind::Authentication, std::string(kOtherMailbox)))};
        }
        client->set_work_limit(work_limit);
    }
    {
        std::lock_guard lock(connection_mu_);
        gmail_ = std::move(client);
    }
    {
        std::lock_guard lock(tokens_mu_);
        tokens_ = std::move(token_source);
    }
    unavailable_.set(std::nullopt);
    return {};
}

parvex_base::async::Task<std::shared_ptr<OAuthTokens>> Session::revoke_tokens() {
    auto held = tokens();
    if (!held)
        co_return nullptr;
    auto signing_out = held->sign_out();
    co_await std::move(signing_out);
    co_return held;
}

void Session::put_tokens(std::shared_ptr<OAuthTokens> token_source) {
    std::lock_guard lock(tokens_mu_);
    tokens_ = std::move(token_source);
}

void Session::clear_connection() {
    {
        std::lock_guard lock(connection_mu_);
        gmail_.reset();
    }
    std::lock_guard lock(tokens_mu_);
    tokens_.reset();
}

Reading Session::reading(std::vector<std::string> ids) {
    {
        std::lock_guard lock(reading_mu_);
        reading_.insert(reading_.end(), ids.begin(), ids.end());
    }
    return Reading(shared_from_this(), std::move(ids));
}

void Session::release_reading(const std::vector<std::string>& ids) {
    std::lock_guard lock(reading_mu_);
    for (const auto& id : ids) {
        auto it = std::find(reading_.begin(), reading_.end(), id);
        if (it == reading_.end())
            continue;
        *it = std::move(reading_.back());
        reading_.pop_back();
    }
    std::lock_guard deleted(deleted_mu_);
    std::erase_if(deleted_while_read_, [&](const std::string& id) {
        return std::find(reading_.begin(), reading_.end(), id) == reading_.end();
    });
}

bool Session::being_read(const std::string& id) const {
    std::lock_guard lock(reading_mu_);
    return std::find(reading_.begin(), reading_.end(), id) != reading_.end();
}

bool Session::deleted_while_read(const std::string& id) const {
    std::lock_guard lock(deleted_mu_);
    return deleted_while_read_.contains(id);
}

void Session::record_deleted_while_read(const std::vector<std::string>& deleted) {
    std::lock_guard lock(reading_mu_);
    std::lock_guard set_lock(deleted_mu_);
    for (const auto& id : deleted) {
        if (std::find(reading_.begin(), reading_.end(), id) != reading_.end())
            deleted_while_read_.insert(id);
    }
}

std::set<std::string> Session::deleting_labels() const {
    return deleting_.with([](const std::vector<std::string>& v) {
        return std::set<std::string>(v.begin(), v.end());
    });
}

void Session::begin_deleting(const std::vector<std::string>& label_ids) {
    deleting_.with([&](std::vector<std::string>& v) {
        v.insert(v.end(), label_ids.begin(), label_ids.end());
    });
}

void Session::end_deleting(const std::vector<std::string>& label_ids) {
    deleting_.with([&](std::vector<std::string>& v) {
        for (const auto& id : label_ids) {
            auto it = std::find(v.begin(), v.end(), id);
            if (it != v.end())
                v.erase(it);
        }
    });
}

std::size_t Session::labels_deleted() const {
    return deleted_labels_.with([](const std::vector<std::string>& v) { return v.size(); });
}

std::set<std::string> Session::labels_deleted_since(std::size_t mark) const {
    return deleted_labels_.with([mark](const std::vector<std::string>& v) {
        std::set<std::string> out;
        for (std::size_t i = std::min(mark, v.size()); i < v.size(); ++i)
            out.insert(v[i]);
        return out;
    });
}

void Session::record_deleted_label(std::string label_id) {
    deleted_labels_.with([&](std::vector<std::string>& v) { v.push_back(std::move(label_id)); });
}

SendingBatch Session::begin_sending_batch() {
    sending_batches.fetch_add(1);
    return SendingBatch(shared_from_this());
}

}  // namespace parvex_core::engine
