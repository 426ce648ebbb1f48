#include "parvex_rpc/shared.hpp"

#include <algorithm>

#include <parvex_diagnostics/log.hpp>
#include <parvex_protocol/wire.hpp>

#include "task_log.hpp"

namespace parvex_rpc::rpc {

// ---- Alerts ----

void Alerts::append(const std::vector<parvex_core::notifications::NewMail>& mail) {
    std::lock_guard lock(mu_);
    for (const auto& item : mail) {
        Entry e;
        e.sequence = ++next_;
        e.mail = item;
        e.mail.id = parvex_protocol::first_chars(item.id, 512);
        e.mail.title = parvex_protocol::first_chars(item.title, 256);
        e.mail.body = parvex_protocol::first_chars(item.body, 2048);
        queue_.push_back(std::move(e));
        while (queue_.size() > kAlertLimit)
            queue_.pop_front();
    }
}

bool Alerts::ack(std::uint64_t through) {
    std::lock_guard lock(mu_);
    if (next_ < through)
        return false;
    while (!queue_.empty() && queue_.front().sequence <= through)
        queue_.pop_front();
    return true;
}

std::vector<parvex_protocol::snapshot::MailNotification> Alerts::notifications() const {
    std::lock_guard lock(mu_);
    std::vector<parvex_protocol::snapshot::MailNotification> out;
    out.reserve(queue_.size());
    for (const auto& e : queue_)
        out.push_back({e.mail.id, e.mail.title, e.mail.body, e.sequence});
    return out;
}

std::uint64_t Alerts::last_sequence() const {
    std::lock_guard lock(mu_);
    return next_;
}

std::size_t Alerts::size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

// ---- BulkJob, SignInCancel, ConnectOperationState ----

parvex_protocol::snapshot::BulkSummary BulkJob::summary() const {
    return {account_id,
            operation_id,
            kind,
            state,
            total,
            saved,
            parvex_protocol::snapshot::BulkSummary::capped_done(progress->load(), total)};
}

bool SignInCancel::cancel() {
    if (engine_->cancel()) {
        signal_.set(true);
        return true;
    }
    return engine_->cancelled();
}

parvex_protocol::snapshot::ConnectOperation ConnectOperationState::summary() const {
    parvex_protocol::snapshot::ConnectOperation op;
    op.id = id;
    op.kind = "connect";
    op.state = state;
    op.message = message;
    op.details = details;
    if (authorization_url && callback_scheme) {
        op.authorization_url = authorization_url;
        op.callback_scheme = callback_scheme;
    }
    return op;
}

// ---- Shared ----

Shared::Shared(std::optional<std::string> engine_version, bool sign_in_allowed,
               BrowserOpener opener)
    : engine_version_(std::move(engine_version)),
      sign_in_allowed_(sign_in_allowed),
      opener_(std::move(opener)) {}

std::uint64_t Shared::bump() {
    std::lock_guard lock(revision_mu_);
    const std::uint64_t next = revision_.fetch_add(1, std::memory_order_acq_rel) + 1;
    revisions_.send(next);
    return next;
}

parvex_base::async::Broadcast<std::uint64_t>::Receiver Shared::subscribe_revisions() {
    return revisions_.subscribe();
}

void Shared::record_notice(const parvex_core::engine::Notice& notice) {
    const std::uint64_t number = notice_sequence_.fetch_add(1);
    std::lock_guard lock(notices_mu_);
    notices_[notice.account_id] =
        NoticeState{notice.count, notice.undo_id, notice.message, number, notice.is_error};
}

NoticeState Shared::notice(const std::string& account_id) const {
    std::lock_guard lock(notices_mu_);
    auto it = notices_.find(account_id);
    return it == notices_.end() ? NoticeState{} : it->second;
}

void Shared::clear_notice(const std::string& account_id) {
    std::lock_guard lock(notices_mu_);
    notices_.erase(account_id);
}

void Shared::add_alerts(const std::shared_ptr<Alerts>& alerts) {
    std::lock_guard lock(alerts_mu_);
    alerts_.push_back(alerts);
}

void Shared::announce(const std::vector<parvex_core::notifications::NewMail>& mail) {
    std::lock_guard lock(alerts_mu_);
    std::erase_if(alerts_, [](const std::weak_ptr<Alerts>& a) { return a.expired(); });
    for (const auto& weak : alerts_) {
        if (auto alerts = weak.lock())
            alerts->append(mail);
    }
}

bool Shared::bulk_running(const std::string& account_id) const {
    std::lock_guard lock(jobs_mu_);
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
        return entry.second.account_id == account_id && entry.second.state == "running";
    });
}

std::vector<parvex_protocol::snapshot::BulkSummary> Shared::job_summaries(
    const std::string& account_id) const {
    std::lock_guard lock(jobs_mu_);
    std::vector<parvex_protocol::snapshot::BulkSummary> out;
    for (const auto& [id, job] : jobs_) {
        if (job.account_id == account_id)
            out.push_back(job.summary());
    }
    return out;
}

std::optional<parvex_protocol::snapshot::ConnectOperation> Shared::sign_in_summary() const {
    std::lock_guard lock(sign_in_mu_);
    if (!sign_in_)
        return std::nullopt;
    return sign_in_->summary();
}

void Shared::end_sign_ins() {
    sign_in_generation_.fetch_add(1);
}

bool Shared::accept_system_sync(const std::string& account_id, double mono_ms) {
    std::lock_guard lock(sync_stamps_mu_);
    auto it = sync_stamps_.find(account_id);
    if (it != sync_stamps_.end() && mono_ms - it->second < 1000.0)
        return false;
    sync_stamps_[account_id] = mono_ms;
    return true;
}

void Shared::spawn_background(parvex_base::async::Runtime& runtime, Task<void> task) {
    std::lock_guard lock(background_mu_);
    std::vector<parvex_base::async::JoinHandle<void>> kept;
    for (auto& handle : background_) {
        if (handle.is_finished())
            log_task_end(handle.wait_blocking(), "rpc_operation_task_failed", "serve");
        else
            kept.push_back(std::move(handle));
    }
    background_ = std::move(kept);
    background_.push_back(runtime.spawn(std::move(task)));
}

std::vector<parvex_base::async::JoinHandle<void>> Shared::take_background() {
    std::lock_guard lock(background_mu_);
    return std::exchange(background_, {});
}

}  // namespace parvex_rpc::rpc
