// Changes over many conversations as background jobs: the runners the triage handlers use, the
// job task, and `operation.get`, by which the client follows a job.
#include <parvex_core/triage/recording.hpp>
#include <parvex_protocol/accounts.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "uuid.hpp"

namespace parvex_rpc::rpc {

namespace {

namespace ch = parvex_protocol::changes;

constexpr std::size_t kJobTableLimit = 16;
constexpr std::uint64_t kInlineLimit = 50;
constexpr std::string_view kTooManyJobs = "Too many mailbox operations are running.";
constexpr std::string_view kOperationGone =
    "Mailbox operation is not available. Refresh state without replaying the change.";

// The job task: runs the work in its own undo-recording scope and stores its end.
Task<void> bulk_job_task(std::shared_ptr<Shared> shared, std::string operation_id,
                         Task<parvex_core::EngineResult<ch::JobResult>> work) {
    auto recording = parvex_core::actions::undo::recording_undo(std::move(work));
    auto [outcome, undo] = co_await std::move(recording);
    shared->with_jobs([&](std::map<std::string, BulkJob>& jobs) {
        auto it = jobs.find(operation_id);
        if (it == jobs.end())
            return;
        auto& job = it->second;
        if (!outcome.ok()) {
            job.error = outcome.error().message();
            job.state = "failed";
            return;
        }
        auto result = std::move(outcome).value();
        if (auto* bulk = std::get_if<ch::BulkOutcome>(&result); bulk && undo)
            bulk->undo_id = std::to_string(*undo);
        job.result = std::move(result);
        job.state = "succeeded";
    });
    shared->bump();
}

}  // namespace

Task<RpcResult<ch::Accepted>> MailRpc::run_job(std::string account, std::string kind,
                                               std::uint64_t total, Preparation preparation) {
    const std::string operation_id = random_uuid_v4();
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
    auto admitted = shared_->with_jobs([&](std::map<std::string, BulkJob>& jobs) -> RpcResult<void> {
        if (kind != "undo") {
            for (const auto& [id, job] : jobs) {
                if (job.account_id == account && job.state == "running" && job.kind != "undo")
                    return parvex_base::Err{
                        RpcError::user(std::string(kBulkRunning), protocol::kUnavailable)};
            }
        }
        while (jobs.size() >= kJobTableLimit) {
            auto finished = std::find_if(jobs.begin(), jobs.end(),
                                         [](const auto& e) { return e.second.state != "running"; });
            if (finished == jobs.end())
                return parvex_base::Err{
                    RpcError::user(std::string(kTooManyJobs), protocol::kUnavailable)};
            jobs.erase(finished);
        }
        BulkJob job;
        job.account_id = account;
        job.operation_id = operation_id;
        job.kind = kind;
        job.total = total;
        progress = job.progress;
        jobs.emplace(operation_id, std::move(job));
        return {};
    });
    if (!admitted.ok())
        co_return parvex_base::Err{std::move(admitted).error()};

    auto prepared = co_await preparation();
    if (!prepared.ok()) {
        shared_->with_jobs([&](std::map<std::string, BulkJob>& jobs) { jobs.erase(operation_id); });
        co_return parvex_base::Err{RpcError::from(prepared.error())};
    }
    const std::uint64_t saved = prepared->first;
    shared_->with_jobs([&](std::map<std::string, BulkJob>& jobs) {
        if (auto it = jobs.find(operation_id); it != jobs.end())
            it->second.saved = saved;
    });
    shared_->spawn_background(engine_->runtime(),
                              bulk_job_task(shared_, operation_id, prepared->second(progress)));
    shared_->bump();
    co_return ch::Accepted{account, shared_->revision(), true, operation_id, total, saved};
}

Task<RpcResult<MailRpc::BulkRun>> MailRpc::run_bulk(std::string account, std::string kind,
                                                    std::uint64_t total, Preparation preparation) {
    if (total > kInlineLimit) {
        auto running = run_job(std::move(account), std::move(kind), total, std::move(preparation));
        auto accepted = co_await std::move(running);
        if (!accepted.ok())
            co_return parvex_base::Err{std::move(accepted).error()};
        co_return BulkRun{std::move(accepted).value()};
    }
    auto prepared = co_await preparation();
    if (!prepared.ok())
        co_return parvex_base::Err{RpcError::from(prepared.error())};
    auto working = prepared->second(std::make_shared<std::atomic<std::uint64_t>>(0));
    auto done = co_await std::move(working);
    if (!done.ok())
        co_return parvex_base::Err{RpcError::from(done.error())};
    if (account_id() != account)
        co_return parvex_base::Err{
            RpcError::user(std::string(protocol::kAccountChangedText), protocol::kAccountChanged)};
    auto* outcome = std::get_if<ch::BulkOutcome>(&*done);
    if (outcome == nullptr)
        co_return parvex_base::Err{RpcError::internal("A bulk change answered an undo outcome.")};
    co_return BulkRun{std::move(*outcome)};
}

Task<RpcResult<ch::BulkOperation>> MailRpc::operation_get(const nlohmann::json& params) {
    auto p = params::typed_params<parvex_protocol::accounts::OperationParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto id = actions::checked(p->operation_id, 1024, false);
    if (!id.ok())
        co_return parvex_base::Err{std::move(id).error()};
    const std::string current = account_id();
    auto found = shared_->with_jobs(
        [&](std::map<std::string, BulkJob>& jobs) -> std::optional<ch::BulkOperation> {
            auto it = jobs.find(*id);
            if (it == jobs.end() || it->second.account_id != current)
                return std::nullopt;
            return ch::BulkOperation{shared_->revision(), it->second.summary(), it->second.result,
                                     it->second.error};
        });
    if (!found)
        co_return parvex_base::Err{RpcError::user(std::string(kOperationGone), protocol::kNotFound)};
    co_return std::move(*found);
}

}  // namespace parvex_rpc::rpc
