#include "parvex_core/triage/hooks.hpp"

#include "parvex_core/triage/actions.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

std::optional<parvex_store::mailbox::Overlay> TriageHooks::pending_on_top() {
    return parvex_store::mailbox::Overlay(&payload::pending_on_top);
}

Task<EngineResult<void>> TriageHooks::apply_rules_locked(std::shared_ptr<engine::Engine> engine,
                                                         std::shared_ptr<engine::Session> session) {
    auto apply_rules_locked_task =
        triage::apply_rules_locked(*engine, std::move(session), kBackgroundContext);
    co_return co_await std::move(apply_rules_locked_task);
}

Task<EngineResult<void>> TriageHooks::apply_change_with_metadata(
    std::shared_ptr<engine::Engine> engine, std::shared_ptr<engine::Session> session, Thread before,
    Thread after, std::uint32_t context) {
    auto applying = triage::apply_change_with_metadata(
        *engine, std::move(session), std::move(before), std::move(after), {}, {}, false, context);
    auto applied = co_await std::move(applying);
    if (!applied.ok())
        co_return EngineResult<void>{parvex_base::Err{std::move(applied).error()}};
    co_return EngineResult<void>{};
}

Task<EngineResult<void>> TriageHooks::modify_for(
    std::shared_ptr<engine::Engine> engine, std::string account_id, std::string thread_id,
    std::vector<parvex_model::labels::LabelChange> changes, std::int64_t at, std::string notice) {
    std::vector<std::string> add;
    std::vector<std::string> remove;
    for (auto& c : changes) {
        add.insert(add.end(), c.add.begin(), c.add.end());
        remove.insert(remove.end(), c.remove.begin(), c.remove.end());
    }
    ThreadMetadata metadata = ThreadMetadata::clearing_timers();
    metadata.reminded_at = at;
    auto changing = triage::modify_for(
        std::move(engine), std::move(account_id), std::move(thread_id), std::move(add),
        std::move(remove), std::move(notice), std::move(metadata), false, kBackgroundContext);
    auto changed = co_await std::move(changing);
    if (!changed.ok())
        co_return EngineResult<void>{parvex_base::Err{std::move(changed).error()}};
    co_return EngineResult<void>{};
}

void TriageHooks::start_sending_pending(std::shared_ptr<engine::Engine> engine,
                                        std::shared_ptr<engine::Session> session) {
    triage::start_sending_pending(std::move(engine), std::move(session));
}

}  // namespace parvex_core::triage
