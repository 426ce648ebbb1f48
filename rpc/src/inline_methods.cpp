// The methods the first dispatcher answers itself about accounts and notices: `settings.get`,
// `account.select`, `account.switch`, `mail.refresh` and `mail.notice.clear`.
#include <parvex_base/async/time.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_rpc/lists.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"

namespace parvex_rpc::rpc {

namespace {

using parvex_protocol::replies::Stamped;

constexpr double kSendWaitMs = 2000.0;

}  // namespace

Task<RpcResult<parvex_protocol::replies::SettingsResult>> MailRpc::settings_get(
    const nlohmann::json& params) {
    auto p = co_await settings_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto building = queries::settings_result(*this, p->account_id);
    co_return co_await std::move(building);
}

Task<RpcResult<Stamped>> MailRpc::account_select(const nlohmann::json& params) {
    auto p = params::typed_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto b = params::bounded(p->account_id, 512); !b.ok())
        co_return parvex_base::Err{std::move(b).error()};
    if (auto stable = co_await assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    if (auto idle = co_await assert_bulk_idle(); !idle.ok())
        co_return parvex_base::Err{std::move(idle).error()};
    auto looking = has_account(p->account_id);
    auto known = co_await std::move(looking);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    if (!*known)
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError::unknown_account())};
    move_to_account(p->account_id);
    co_return stamped_record();
}

Task<RpcResult<parvex_protocol::extras::Confirmed>> MailRpc::refresh(const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::AccountParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string id = account_id();
    if (!id.empty()) {
        auto syncing = engine_->sync(id);
        auto turn = co_await std::move(syncing);
        if (!turn.ok() && !turn.error().is<parvex_core::EngineError::NotConnected>())
            co_return parvex_base::Err{RpcError::from(turn.error())};
        if (turn.ok()) {
            // Waits a little for the account's pending label changes to reach Gmail.
            if (auto session = engine_->session(id); session.ok()) {
                engine_->hooks().start_sending_pending(engine_, *session);
                auto slot = (*session)->sender_slot;
                auto waiting = parvex_base::async::race(slot->lock(),
                                                        engine_->clock().sleep(kSendWaitMs));
                auto waited = co_await std::move(waiting);
                (void)waited;  // the lock, if taken, is released at once
            }
        }
    }
    co_return confirmed(true);
}

Task<RpcResult<Stamped>> MailRpc::notice_clear(const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::accounts::NoticeClearParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const std::string id = account_id();
    const NoticeState current = shared_->notice(id);
    if (p->notice_id) {
        if (auto b = params::bounded(*p->notice_id, 64); !b.ok())
            co_return parvex_base::Err{std::move(b).error()};
    }
    if (current.number != 0) {
        if (!p->notice_id || *p->notice_id == std::to_string(current.number)) {
            shared_->clear_notice(id);
            shared_->bump();
        }
        co_return stamped_record();
    }
    auto removing = parvex_store::co_atomic(
        engine_->store(),
        [id, wanted = p->notice_id](parvex_store::Connection& db) -> parvex_store::StoreResult<bool> {
            auto stored = parvex_store::scheduled::expired_schedule_notice(db, id);
            if (!stored.ok())
                return parvex_base::Err{std::move(stored).error()};
            if (!*stored || (wanted && *wanted != (*stored)->first))
                return false;
            auto deleted = db.execute(
                "DELETE FROM expired_schedule_notices WHERE account_id = ?1 AND notice_id = ?2", id,
                (*stored)->first);
            if (!deleted.ok())
                return parvex_base::Err{std::move(deleted).error()};
            return true;
        });
    auto removed = co_await std::move(removing);
    if (!removed.ok())
        co_return parvex_base::Err{RpcError::from(parvex_core::EngineError(removed.error()))};
    if (*removed)
        shared_->bump();
    co_return stamped_record();
}

Task<std::string> MailRpc::inbox_split() {
    const std::string id = account_id();
    auto reading = parvex_store::co_read(
        engine_->store(), [key = "inbox-split:" + id](parvex_store::Connection& db) {
            return parvex_store::budget::preference(db, key);
        });
    auto stored = co_await std::move(reading);
    if (!stored.ok() || !*stored)
        co_return std::string(lists::kAllSplit);
    auto preferring = read_preferences_of(id);
    auto prefs = co_await std::move(preferring);
    // A hidden split is not selectable; unreadable preferences know the built-in splits only.
    const std::string& chosen = **stored;
    const bool known = prefs.ok() ? prefs->has_split(chosen)
                                  : (chosen == "Important" || chosen == "Other" || chosen == "All");
    if (known)
        co_return chosen;
    co_return std::string(lists::kAllSplit);
}

Task<RpcResult<parvex_protocol::accounts::Switched>> MailRpc::account_switch(
    const nlohmann::json& params) {
    // Checks; nothing changes when one fails.
    auto p = params::typed_params<parvex_protocol::accounts::AccountSwitchParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    if (auto b = params::bounded(p->target_account_id, 1024); !b.ok())
        co_return parvex_base::Err{std::move(b).error()};
    if (auto idle = co_await assert_bulk_idle(); !idle.ok())
        co_return parvex_base::Err{std::move(idle).error()};
    auto looking = has_account(p->target_account_id);
    auto known = co_await std::move(looking);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    if (!*known)
        co_return parvex_base::Err{RpcError::invalid_params(std::string(protocol::kUnknownAccountText))};
    if (auto stable = co_await assert_account_stable(); !stable.ok())
        co_return parvex_base::Err{std::move(stable).error()};
    if (p->limit && (*p->limit < 1 || *p->limit > 50))
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->folder && !p->folder->starts_with(lists::kLabelPrefix) &&
        !lists::is_builtin_folder(*p->folder) && *p->folder != "Scheduled" &&
        *p->folder != "Drafts")
        co_return parvex_base::Err{RpcError::invalid()};
    if (p->split && *p->split != lists::kAllSplit && *p->split != "Other" &&
        *p->split != "Important" && !p->split->starts_with(lists::kCustomPrefix))
        co_return parvex_base::Err{RpcError::invalid()};

    // The switch.
    const std::string previous = account_id();
    move_to_account(p->target_account_id);
    auto restore = [&](RpcError error) -> RpcResult<parvex_protocol::accounts::Switched> {
        restore_account(previous);
        return parvex_base::Err{std::move(error)};
    };

    // The first view of the new account.
    nlohmann::json view = nlohmann::json::object();
    if (p->folder) {
        std::string folder = *p->folder;
        if (folder.starts_with(lists::kLabelPrefix)) {
            auto labels = co_await shown_labels();
            if (!labels.ok())
                co_return restore(std::move(labels).error());
            if (!lists::rpc_folder(folder, *labels))
                folder = "Inbox";
        }
        view["folder"] = folder;
    }
    std::string split;
    if (!p->split) {
        split = co_await inbox_split();
    } else if (p->split->starts_with(lists::kCustomPrefix)) {
        auto prefs = co_await read_preferences();
        if (!prefs.ok())
            co_return restore(std::move(prefs).error());
        const bool exists = std::any_of(prefs->splits.begin(), prefs->splits.end(),
                                        [&](const auto& s) {
                                            return std::string(lists::kCustomPrefix) + s.id ==
                                                   *p->split;
                                        });
        // (No co_await inside a conditional expression: g++ 12 mishandles its temporaries.)
        if (exists)
            split = *p->split;
        else
            split = co_await inbox_split();
    } else {
        split = *p->split;
    }
    view["split"] = split;
    if (p->limit)
        view["limit"] = *p->limit;
    if (p->include_drafts)
        view["includeDrafts"] = *p->include_drafts;

    auto taking = queries::snapshot_record(*this, std::move(view));
    auto snapshot = co_await std::move(taking);
    if (!snapshot.ok())
        co_return restore(std::move(snapshot).error());
    parvex_protocol::accounts::Switched out;
    out.account_id = account_id();
    out.revision = shared_->revision();
    out.snapshot = std::move(*snapshot);
    co_return out;
}

}  // namespace parvex_rpc::rpc
