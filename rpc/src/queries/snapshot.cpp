// `state.snapshot`: the connection's current account and one list view in one record. The
// revision is read before any data, so a change landing meanwhile is always announced later.
#include <algorithm>
#include <cctype>

#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/snapshot.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/scheduled.hpp>
#include <parvex_store/drafts.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace snap = parvex_protocol::snapshot;
using parvex_model::triage::Folder;

std::string snapshot_lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

snap::MailLabel snapshot_label(const parvex_model::labels::MailLabel& l) {
    snap::MailLabel out;
    out.id = l.id;
    out.name = l.name;
    out.type = l.type == parvex_model::labels::LabelType::System ? snap::LabelType::System
                                                                 : snap::LabelType::User;
    if (l.color)
        out.color = snap::LabelColor{l.color->background_color, l.color->text_color};
    return out;
}

snap::SyncStatus snapshot_sync(const parvex_core::background::SyncStatus& s) {
    snap::SyncStatus out;
    if (s.running)
        out.state = "syncing";
    else if (s.failing)
        out.state = "error";
    out.message = s.message.value_or(s.running ? "" : "");
    if (s.failing)
        out.severity = s.needs_sign_in ? "action" : (s.error_flag ? "blocked" : "transient");
    out.last_success = s.last_success;
    out.next_attempt = s.retry_at;
    return out;
}

// What one store read job gathers for the snapshot beside the window.
struct SnapshotFacts {
    parvex_store::list_rows::ListCounts counts;
    std::vector<parvex_model::operation::ScheduledSend> scheduled;
    std::vector<parvex_model::draft::Draft> drafts;
    parvex_store::list_rows::CacheFlags flags;
    std::uint64_t badge = 0;
};

}  // namespace

Task<RpcResult<nlohmann::json>> snapshot(MailRpc& rpc, nlohmann::json params) {
    // 1. Parameters.
    parvex_protocol::reads::SnapshotParams p;
    if (!parvex_protocol::reads::read_snapshot_params(&params, p).ok())
        co_return parvex_base::Err{RpcError::invalid()};
    if (p.account_id) {
        if (auto same = rpc.same_account(*p.account_id); !same.ok())
            co_return parvex_base::Err{std::move(same).error()};
    }
    // 2. The revision, before any data.
    snap::Snapshot out;
    out.revision = rpc.shared().revision();
    out.engine_version = rpc.shared().engine_version();
    // 3. The current account.
    auto current_reading = rpc.read_current();
    auto current = co_await std::move(current_reading);
    if (!current.ok())
        co_return parvex_base::Err{std::move(current).error()};
    out.account_id = current->id;
    out.address = current->email;
    out.mode = current->mode;
    const std::string account = current->id;

    // 4-7. View, preferences, labels.
    auto shown_reading = rpc.shown_labels();
    auto shown = co_await std::move(shown_reading);
    if (!shown.ok())
        co_return parvex_base::Err{std::move(shown).error()};
    auto preferences_reading = rpc.read_preferences();
    auto preferences = co_await std::move(preferences_reading);
    if (!preferences.ok())
        co_return parvex_base::Err{std::move(preferences).error()};
    Filter filter{p.folder, p.split, p.query, p.unread_only, p.starred_only, p.attachments_only};
    auto view = resolve_view(filter, *shown, *preferences);
    if (!view.ok())
        co_return parvex_base::Err{std::move(view).error()};
    auto offset = actions::within(p.offset, 0, 0, 100'000);
    auto limit = actions::within(p.limit, 50, 1, 50);
    if (!offset.ok() || !limit.ok())
        co_return parvex_base::Err{RpcError::invalid()};
    const bool include_drafts = p.include_drafts.value_or(false);
    const bool draft_view = view->folder == "Drafts" || view->folder == "Scheduled";

    // 9. Accounts.
    auto accounts_reading = rpc.read_accounts();
    auto accounts = co_await std::move(accounts_reading);
    if (!accounts.ok())
        co_return parvex_base::Err{std::move(accounts).error()};
    for (const auto& a : *accounts) {
        snap::AccountSummary summary;
        summary.id = a.id;
        summary.email = a.email;
        summary.mode = a.mode;
        summary.display_name = a.email;
        summary.signed_out = rpc.account_signed_out(a);
        out.accounts.push_back(std::move(summary));
    }

    // 10. The mailbox.
    SnapshotFacts facts;
    if (!account.empty()) {
        auto session = rpc.engine().session(account);
        if (!session.ok())
            co_return parvex_base::Err{RpcError::from(session.error())};
        out.connected = (*session)->connected();
        const bool count_all = preferences->badge == parvex_model::preferences::BadgeCount::All;
        const bool badge_off = preferences->badge == parvex_model::preferences::BadgeCount::Off;
        auto job = [account, count_all, badge_off](parvex_store::Connection& db)
            -> parvex_store::StoreResult<SnapshotFacts> {
            SnapshotFacts f;
            PARVEX_TRY(counts, parvex_store::list_rows::list_counts(db, account));
            f.counts = std::move(counts);
            PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
            f.scheduled = std::move(scheduled);
            PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
            f.drafts = std::move(drafts);
            PARVEX_TRY(flags, parvex_store::list_rows::read_cache_flags(db, account));
            f.flags = flags;
            if (!badge_off) {
                PARVEX_TRY(badge, parvex_store::list_rows::badge_count(db, account, count_all));
                f.badge = badge;
            }
            return f;
        };
        auto reading = parvex_store::co_read(rpc.engine().store(), std::move(job));
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return parvex_base::Err{
                RpcError::from(parvex_core::EngineError(std::move(read).error()))};
        facts = std::move(read).value();
    }

    // The list window.
    if (draft_view) {
        if (!account.empty() && !view->unread_only && !view->starred_only &&
            !view->attachments_only) {
            const auto text = snapshot_lower(search_text(*view));
            auto available = available_drafts_in(facts.drafts, {});
            std::vector<parvex_model::draft::Draft> chosen;
            for (auto& d : available) {
                const bool scheduled =
                    std::any_of(facts.scheduled.begin(), facts.scheduled.end(),
                                [&](const auto& s) { return s.draft_id == d.id; });
                if (scheduled != (view->folder == "Scheduled"))
                    continue;
                if (!text.empty() &&
                    snapshot_lower(d.to + " " + d.subject + " " + d.body).find(text) ==
                        std::string::npos)
                    continue;
                chosen.push_back(std::move(d));
            }
            std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
                return a.updated_at > b.updated_at;
            });
            out.total = chosen.size();
            for (std::size_t i = static_cast<std::size_t>(*offset);
                 i < chosen.size() && out.drafts.size() < static_cast<std::size_t>(*limit); ++i) {
                const auto& d = chosen[i];
                snap::DraftRow row;
                row.id = d.id;
                row.recipients = draft_recipients(d.to, d.cc, d.bcc);
                row.to = params::clipped(d.to, snap::kToLimit);
                if (d.cc)
                    row.cc = params::clipped(*d.cc, snap::kCcLimit);
                row.subject = params::clipped(d.subject, snap::kSubjectLimit);
                row.body = params::clipped(d.body, snap::kBodyLimit);
                row.updated_at = d.updated_at;
                for (const auto& s : facts.scheduled) {
                    if (s.draft_id == d.id)
                        row.scheduled = wire::scheduled(s);
                }
                out.drafts.push_back(std::move(row));
            }
            out.has_more = static_cast<std::uint64_t>(*offset + *limit) < out.total;
        }
    } else {
        auto window_reading = read_window(rpc, *view, include_drafts,
                                          static_cast<std::uint64_t>(*offset),
                                          static_cast<std::uint64_t>(*limit));
        auto window = co_await std::move(window_reading);
        if (!window.ok())
            co_return parvex_base::Err{std::move(window).error()};
        auto rows_building = rows(rpc, *window, search_text(*view));
        auto built = co_await std::move(rows_building);
        if (!built.ok())
            co_return parvex_base::Err{std::move(built).error()};
        out.rows = std::move(built).value();
        out.total = window->total;
        out.conversation_total = window->conversation_total;
        out.has_more = static_cast<std::uint64_t>(*offset) + out.rows.size() < out.total;
    }

    // 11. Own addresses.
    if (!account.empty())
        out.own_addresses.push_back(snapshot_lower(current->email));

    // 12. Labels and counts.
    out.counts = snap::empty_folder_counts();
    out.unread_counts = snap::empty_folder_counts();
    static constexpr std::pair<std::string_view, Folder::Kind> kCounted[] = {
        {"Inbox", Folder::Inbox},     {"Starred", Folder::Starred}, {"Sent", Folder::Sent},
        {"Archive", Folder::Archive}, {"Spam", Folder::Spam},       {"Trash", Folder::Trash},
        {"All Mail", Folder::AllMail}, {"Muted", Folder::Muted},    {"Snoozed", Folder::Snoozed},
        {"Reminders", Folder::Reminders}};
    if (!account.empty()) {
        for (const auto& [name, kind] : kCounted) {
            const auto [total, unread] = facts.counts.of(Folder(kind));
            out.counts[std::string(name)] = total;
            out.unread_counts[std::string(name)] = unread;
        }
        const auto available = available_drafts_in(facts.drafts, facts.scheduled);
        out.counts["Drafts"] = available.size();
        out.counts["Scheduled"] = facts.scheduled.size();
        out.unread_count = out.unread_counts["Inbox"];
    }
    for (const auto& l : *shown) {
        if (out.labels.size() >= snap::kSnapshotLabelLimit)
            break;
        if (parvex_protocol::snapshot::is_own_label_name(l.name))
            continue;
        out.labels.push_back(snapshot_label(l));
    }

    // Splits.
    for (std::string_view id : {"All", "Important", "Other"}) {
        snap::SplitOption option;
        option.id = std::string(id);
        option.name = std::string(id);
        out.split_options.push_back(std::move(option));
    }
    for (const auto& s : preferences->splits) {
        snap::SplitOption option;
        option.id = "custom:" + s.id;
        option.name = s.name;
        option.hide_empty = s.hide_empty;
        option.icon = s.icon;
        out.split_options.push_back(std::move(option));
    }
    auto split_reading = rpc.inbox_split();
    out.inbox_split = co_await std::move(split_reading);

    // Badge, notice, undo.
    out.badge_count = facts.badge;
    out.badge_counts_account = !account.empty();
    const auto notice = rpc.shared().notice(account);
    if (notice.number != 0) {
        out.notice = notice.message;
        out.notice_id = std::to_string(notice.number);
        out.notice_count = notice.count;
        out.notice_can_undo = notice.undo_id.has_value();
        out.error = notice.error;
    }
    if (!account.empty()) {
        if (auto entry = rpc.engine().undo_entry(account))
            out.undo_label = entry->label;
        if (auto id = rpc.engine().undo_id(account))
            out.current_undo_id = std::to_string(*id);
    }

    // Sends, sync, delivery.
    for (const auto& s : facts.scheduled) {
        if (out.scheduled.size() >= snap::kSnapshotScheduledLimit)
            break;
        out.scheduled.push_back(wire::scheduled(s));
    }
    for (auto it = facts.scheduled.rbegin(); it != facts.scheduled.rend(); ++it) {
        if (it->kind == parvex_model::operation::ScheduledKind::UndoSend &&
            it->state == parvex_model::operation::ScheduledState::Scheduled) {
            out.pending_send = wire::scheduled(*it);
            break;
        }
    }
    if (!account.empty()) {
        if (auto status = rpc.engine().sync_status(account); status.ok()) {
            out.sync_status = snapshot_sync(*status);
            out.draft_sync_error = status->draft_error;
        }
    }
    if (auto problem = rpc.engine().delivery_problem())
        out.delivery_problem = snap::DeliveryProblem{problem->sequence, problem->account_id,
                                                     problem->message};

    // Jobs, sign-in, alerts.
    out.busy = !account.empty() && rpc.shared().bulk_running(account);
    out.bulk_operations = rpc.shared().job_summaries(account);
    out.operation = rpc.shared().sign_in_summary();
    out.capabilities.can_connect_gmail = rpc.shared().sign_in_allowed();
    out.notifications = rpc.alerts()->notifications();

    // Cache, preferences, settings.
    auto cache_settings_reading = rpc.cache_settings_of(rpc.account_id());
    auto cache_settings = co_await std::move(cache_settings_reading);
    if (!cache_settings.ok())
        co_return parvex_base::Err{std::move(cache_settings).error()};
    out.cache_settings = *cache_settings;
    if (!account.empty()) {
        auto cache_status_reading = rpc.cache_status_of(account, facts.flags);
        auto cache_status = co_await std::move(cache_status_reading);
        if (!cache_status.ok())
            co_return parvex_base::Err{std::move(cache_status).error()};
        out.cache_status = *cache_status;
    }
    out.preferences = wire::preferences(*preferences);
    auto settings_reading = settings_with(rpc, preferences->signature);
    auto settings = co_await std::move(settings_reading);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    out.settings = std::move(settings).value();

    // A client looking at the mailbox wants fresh mail soon.
    rpc.engine().wake_tick();
    co_return parvex_base::json::to_value(out);
}

}  // namespace parvex_rpc::rpc::queries
