#include "parvex_rpc/mail_rpc.hpp"

#include <parvex_model/snooze.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/preferences.hpp>

namespace parvex_rpc::rpc {

namespace {

RpcError mail_rpc_account_changed() {
    return RpcError::user(std::string(protocol::kAccountChangedText), protocol::kAccountChanged);
}

}  // namespace

RpcResult<std::vector<Account>> listed_accounts(
    parvex_store::StoreResult<std::vector<parvex_store::AccountRow>> rows) {
    if (!rows.ok())
        return parvex_base::Err{RpcError::internal(rows.error().message())};
    std::vector<Account> out;
    out.reserve(rows->size());
    for (auto& row : *rows)
        out.push_back(Account{std::move(row.id), std::move(row.email), std::move(row.mode)});
    return out;
}

MailRpc::MailRpc(std::shared_ptr<Engine> engine, std::shared_ptr<Shared> shared,
                 std::string current_account)
    : engine_(std::move(engine)), shared_(std::move(shared)), current_(std::move(current_account)) {}

std::shared_ptr<MailRpc> MailRpc::open(std::shared_ptr<Engine> engine,
                                       std::shared_ptr<Shared> shared) {
    auto ids = engine->accounts();
    std::string first = ids.empty() ? std::string() : ids.front();
    auto rpc = std::make_shared<MailRpc>(std::move(engine), std::move(shared), std::move(first));
    rpc->shared_->add_alerts(rpc->alerts_);
    return rpc;
}

// ---- account context ----

std::string MailRpc::account_id() {
    std::lock_guard lock(account_mu_);
    if (current_.empty()) {
        auto ids = engine_->accounts();
        if (!ids.empty())
            current_ = ids.front();
    }
    return current_;
}

Task<RpcResult<std::vector<Account>>> MailRpc::accounts() {
    auto reading = parvex_store::co_with(
        engine_->store(), [](parvex_store::Connection& db) { return parvex_store::accounts(db); });
    auto rows = co_await std::move(reading);
    co_return listed_accounts(std::move(rows));
}

Task<RpcResult<std::vector<Account>>> MailRpc::read_accounts() {
    auto reading = parvex_store::co_read(
        engine_->store(), [](parvex_store::Connection& db) { return parvex_store::accounts(db); });
    auto rows = co_await std::move(reading);
    co_return listed_accounts(std::move(rows));
}

Task<RpcResult<bool>> MailRpc::has_account(std::string id) {
    auto all = co_await accounts();
    if (!all.ok())
        co_return parvex_base::Err{std::move(all).error()};
    for (const auto& a : *all) {
        if (a.id == id)
            co_return true;
    }
    co_return false;
}

Task<RpcResult<Account>> MailRpc::account_from(std::string id, bool read) {
    if (id.empty())
        co_return Account{"", "", "demo"};
    RpcResult<std::vector<Account>> all = std::vector<Account>{};
    if (read)
        all = co_await read_accounts();
    else
        all = co_await accounts();
    if (!all.ok())
        co_return parvex_base::Err{std::move(all).error()};
    for (auto& a : *all) {
        if (a.id == id)
            co_return std::move(a);
    }
    co_return parvex_base::Err{
        RpcError::user(std::string(protocol::kUnknownAccountText), protocol::kNotFound)};
}

Task<RpcResult<Account>> MailRpc::read_current() {
    auto finding = account_from(account_id(), true);
    co_return co_await std::move(finding);
}

Task<RpcResult<std::vector<parvex_model::labels::MailLabel>>> MailRpc::read_labels() {
    const auto id = account_id();
    if (id.empty())
        co_return std::vector<parvex_model::labels::MailLabel>{};
    auto reading = engine_->read_labels(id);
    auto labels = co_await std::move(reading);
    if (!labels.ok())
        co_return parvex_base::Err{RpcError::from(labels.error())};
    co_return std::move(labels).value();
}

Task<RpcResult<std::vector<parvex_model::labels::MailLabel>>> MailRpc::shown_labels() {
    auto deleting = engine_->deleting_labels(account_id());
    const std::set<std::string> gone = deleting.ok() ? *deleting : std::set<std::string>{};
    auto labels = co_await read_labels();
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    std::vector<parvex_model::labels::MailLabel> out;
    for (auto& label : *labels) {
        if (!gone.contains(label.id))
            out.push_back(std::move(label));
    }
    co_return out;
}

std::set<std::string> MailRpc::hidden_labels(
    const std::vector<parvex_model::labels::MailLabel>& labels) {
    std::set<std::string> out;
    for (const auto& label : labels) {
        if (parvex_model::snooze::is_app_label_name(label.name))
            out.insert(label.id);
    }
    if (auto deleting = engine_->deleting_labels(account_id()); deleting.ok())
        out.insert(deleting->begin(), deleting->end());
    return out;
}

Task<RpcResult<parvex_model::preferences::MailPreferences>> MailRpc::preferences_of(
    std::string id) {
    if (id.empty())
        co_return parvex_model::preferences::MailPreferences{};
    auto reading = engine_->preferences(std::move(id));
    auto prefs = co_await std::move(reading);
    if (!prefs.ok())
        co_return parvex_base::Err{RpcError::from(prefs.error())};
    co_return std::move(prefs).value();
}

Task<RpcResult<parvex_model::preferences::MailPreferences>> MailRpc::read_preferences_of(
    std::string id) {
    if (id.empty())
        co_return parvex_model::preferences::MailPreferences{};
    auto reading = engine_->read_preferences(std::move(id));
    auto prefs = co_await std::move(reading);
    if (!prefs.ok())
        co_return parvex_base::Err{RpcError::from(prefs.error())};
    co_return std::move(prefs).value();
}

Task<RpcResult<parvex_model::preferences::MailPreferences>> MailRpc::read_preferences() {
    auto reading = read_preferences_of(account_id());
    co_return co_await std::move(reading);
}

std::pair<std::string, std::uint64_t> MailRpc::stamped() {
    auto id = account_id();
    return {std::move(id), shared_->revision()};
}

parvex_protocol::replies::Stamped MailRpc::stamped_record() {
    auto [id, revision] = stamped();
    return {std::move(id), revision};
}

parvex_protocol::extras::Confirmed MailRpc::confirmed(bool ok) {
    auto [id, revision] = stamped();
    return {std::move(id), revision, ok};
}

void MailRpc::move_to_account(const std::string& id) {
    // Results of the old account's search are dropped.
    parvex_core::search::end_search_now(gmail_search_, &engine_->runtime());
    std::lock_guard lock(account_mu_);
    current_ = id;
}

void MailRpc::restore_account(const std::string& id) {
    std::lock_guard lock(account_mu_);
    current_ = id;
}

bool MailRpc::account_signed_out(const Account& account) {
    if (account.mode != "gmail")
        return false;
    if (auto session = engine_->session(account.id); session.ok() && (*session)->gmail())
        return false;
    return !engine_->unavailable_reason(account.id).has_value();
}

// ---- gates ----

RpcResult<void> MailRpc::same_account(std::string_view id) {
    if (!id.empty()) {
        if (auto b = params::bounded(id, 512); !b.ok())
            return b;
    }
    if (account_id() != id)
        return parvex_base::Err{mail_rpc_account_changed()};
    return {};
}

Task<RpcResult<void>> MailRpc::admit_named(std::string a, std::string refusal) {
    if (a.empty() || a == account_id())
        co_return same_account(a);
    if (auto b = params::bounded(a, 512); !b.ok())
        co_return b;
    auto all = co_await accounts();
    if (!all.ok())
        co_return parvex_base::Err{std::move(all).error()};
    for (const auto& account : *all) {
        if (account.id != a)
            continue;
        if (account.mode != "gmail" && shared_->sign_in_allowed())
            continue;  // product mode counts only Gmail accounts
        if (account_signed_out(account))
            co_return parvex_base::Err{RpcError::user(refusal, protocol::kUnavailable)};
        co_return RpcResult<void>{};
    }
    co_return same_account(a);
}

Task<RpcResult<void>> MailRpc::assert_account_stable() {
    const bool running = shared_->with_sign_in(
        [](const std::optional<ConnectOperationState>& op) { return op && op->state == "running"; });
    if (running)
        co_return parvex_base::Err{
            RpcError::user(std::string(kSignInRunning), protocol::kUnavailable)};
    co_return RpcResult<void>{};
}

Task<RpcResult<void>> MailRpc::assert_bulk_idle_for(std::string account_id) {
    if (shared_->bulk_running(account_id))
        co_return parvex_base::Err{RpcError::user(std::string(kBulkRunning), protocol::kUnavailable)};
    co_return RpcResult<void>{};
}

Task<RpcResult<void>> MailRpc::assert_bulk_idle() {
    auto checking = assert_bulk_idle_for(account_id());
    co_return co_await std::move(checking);
}

}  // namespace parvex_rpc::rpc
