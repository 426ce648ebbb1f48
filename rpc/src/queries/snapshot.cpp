// `state.snapshot`: the connection's current account and one list view in one record. The
// revision is read before any data, so a change landing meanwhile is always announced later.
#include <algorithm>
#include <cctype>
#include <limits>

#include <parvex_core/sending/draft_sync.hpp>
#include <parvex_core/sending/schedule.hpp>
#include <parvex_core/splits/team.hpp>
#include <parvex_protocol/reads.hpp>
#include <parvex_protocol/snapshot.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/lookups.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/scheduled.hpp>

#include "list_reads.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/wire.hpp"
#include "snapshot_sections.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

namespace snap = parvex_protocol::snapshot;
using parvex_model::triage::Folder;

constexpr std::size_t kSnapshotSentFromLimit = 1000;
constexpr std::size_t kSnapshotIdentityLimit = 100;

std::string snapshot_lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What the one mailbox read job gathers, in one read transaction.
struct SnapshotFacts {
    // The list window, when the store alone answers the view.
    std::optional<WindowRead> window;
    parvex_store::list_rows::ListCounts counts;
    std::vector<parvex_model::operation::ScheduledSend> scheduled;
    std::vector<parvex_model::draft::Draft> drafts;
    parvex_store::list_rows::CacheFlags flags;
    std::set<std::string> sent_from;
    std::optional<std::pair<std::string, std::string>> expired_notice;
    std::optional<parvex_model::operation::ScheduledSend> latest_undo_send;
    std::vector<parvex_model::mail::ListFact> facts;
    std::vector<parvex_model::mail::Thread> inbox_threads;
};

parvex_store::StoreResult<SnapshotFacts> snapshot_read(
    parvex_store::Connection& db, const std::string& account,
    const std::vector<std::string>& undo_accounts, sections::SplitNeeds needs,
    const std::optional<list_reads::WindowPlan>& plan) {
    SnapshotFacts f;
    if (plan) {
        PARVEX_TRY(window, list_reads::read_in(db, *plan));
        f.window = std::move(window);
    }
    PARVEX_TRY(counts, parvex_store::list_rows::list_counts(db, account));
    f.counts = std::move(counts);
    PARVEX_TRY(flags, parvex_store::list_rows::read_cache_flags(db, account));
    f.flags = flags;
    if (needs.facts) {
        PARVEX_TRY(facts, parvex_store::mailbox::read_facts(db, account));
        f.facts = std::move(facts);
    }
    PARVEX_TRY(sent_from, parvex_store::list_rows::read_sent_from_addresses(db, account));
    f.sent_from = std::move(sent_from);
    PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
    f.drafts = std::move(drafts);
    PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
    f.scheduled = std::move(scheduled);
    if (needs.threads) {
        PARVEX_TRY(inbox, parvex_store::mailbox::inbox_threads(
                              db, account, std::numeric_limits<std::size_t>::max()));
        f.inbox_threads = std::move(inbox.first);
    }
    PARVEX_TRY(expired, parvex_store::scheduled::expired_schedule_notice(db, account));
    f.expired_notice = std::move(expired);
    PARVEX_TRY(latest, parvex_store::scheduled::read_latest_undo_send(db, undo_accounts));
    f.latest_undo_send = std::move(latest);
    return f;
}

}  // namespace

Task<RpcResult<snap::Snapshot>> snapshot_record(MailRpc& rpc, nlohmann::json params) {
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
    auto& engine = rpc.engine();

    // 4-6. View and preferences.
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

    // 7. Labels and what the split counts need.
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    const std::int64_t now = std::max<std::int64_t>(engine.now(), 0);
    const auto needs = account.empty() ? sections::SplitNeeds{}
                                       : sections::split_needs(*preferences, *labels, now);

    // 9. Accounts, and those searched for the latest undo-send.
    auto accounts_reading = rpc.read_accounts();
    auto accounts = co_await std::move(accounts_reading);
    if (!accounts.ok())
        co_return parvex_base::Err{std::move(accounts).error()};
    auto kept = sections::kept_accounts(*accounts, rpc.shared().sign_in_allowed());
    std::vector<std::string> undo_accounts;
    if (!account.empty())
        undo_accounts.push_back(account);
    for (const auto& a : kept) {
        if (a.id != account && !rpc.account_signed_out(a))
            undo_accounts.push_back(a.id);
    }

    // 8. The list plan: a window the store alone answers is read in the mailbox job.
    std::optional<list_reads::WindowPlan> plan;
    if (!account.empty() && !draft_view) {
        plan = list_reads::plan(account, *view, include_drafts, static_cast<std::uint64_t>(*offset),
                                static_cast<std::uint64_t>(*limit), *labels, *preferences, now);
        if (!list_reads::stored_only(*plan))
            plan.reset();
        else
            plan->summaries = list_reads::summaries_fit(rpc.hidden_labels(*labels));
    }

    // 10. The mailbox, in one read job.
    SnapshotFacts facts;
    if (!account.empty()) {
        auto session = engine.session(account);
        if (!session.ok())
            co_return parvex_base::Err{RpcError::from(session.error())};
        out.connected = (*session)->connected();
        auto job = [account, undo_accounts, needs, plan](parvex_store::Connection& db) {
            return snapshot_read(db, account, undo_accounts, needs, plan);
        };
        auto reading = parvex_store::co_read(engine.store(), std::move(job));
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return parvex_base::Err{
                RpcError::from(parvex_core::EngineError(std::move(read).error()))};
        facts = std::move(read).value();
    }
    const auto available = available_drafts_in(facts.drafts, facts.scheduled);

    // 13-16. The list window.
    if (draft_view) {
        if (!account.empty() && !view->unread_only && !view->starred_only &&
            !view->attachments_only) {
            const auto text = snapshot_lower(search_text(*view));
            std::vector<parvex_model::draft::Draft> chosen;
            for (const auto& d : available_drafts_in(facts.drafts, {})) {
                const bool scheduled =
                    std::any_of(facts.scheduled.begin(), facts.scheduled.end(),
                                [&](const auto& s) { return s.draft_id == d.id; });
                if (scheduled != (view->folder == "Scheduled"))
                    continue;
                if (!text.empty() &&
                    snapshot_lower(d.to + " " + d.subject + " " + d.body).find(text) ==
                        std::string::npos)
                    continue;
                chosen.push_back(d);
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
        // A search reads its window apart: its candidates come from the search.
        RpcResult<WindowRead> window = WindowRead{};
        if (facts.window) {
            window = std::move(*facts.window);
        } else if (!account.empty()) {
            auto window_reading =
                read_window(rpc, *view, include_drafts, static_cast<std::uint64_t>(*offset),
                            static_cast<std::uint64_t>(*limit), true);
            window = co_await std::move(window_reading);
        }
        if (!window.ok())
            co_return parvex_base::Err{std::move(window).error()};
        auto rows_building = rows(rpc, *window, search_text(*view));
        auto built = co_await std::move(rows_building);
        if (!built.ok())
            co_return parvex_base::Err{std::move(built).error()};
        out.rows = std::move(built).value();
        out.total = window->total;
        out.conversation_total = window->conversation_total;
        out.has_more = static_cast<std::uint64_t>(*offset + *limit) < out.total;
    }

    // 11. Own addresses. A failed read of the send identities leaves them out of the own
    // addresses only; the identities section reads them again (step 22) and fails there.
    std::optional<std::vector<parvex_core::draft_sync::SendIdentity>> identities;
    if (!account.empty()) {
        out.own_addresses.push_back(snapshot_lower(current->email));
        auto identifying = parvex_core::draft_sync::send_identities(engine, account, true);
        auto identified = co_await std::move(identifying);
        if (identified.ok()) {
            identities = std::move(identified).value();
            for (const auto& identity : *identities) {
                auto address = snapshot_lower(identity.email);
                if (std::find(out.own_addresses.begin(), out.own_addresses.end(), address) ==
                    out.own_addresses.end())
                    out.own_addresses.push_back(std::move(address));
            }
        }
        std::size_t taken = 0;
        for (const auto& address : facts.sent_from) {
            if (taken >= kSnapshotSentFromLimit)
                break;
            if (std::find(out.own_addresses.begin(), out.own_addresses.end(), address) !=
                out.own_addresses.end())
                continue;
            out.own_addresses.push_back(address);
            ++taken;
        }
    }

    // 12. Labels and counts.
    out.counts = snap::empty_folder_counts();
    out.unread_counts = snap::empty_folder_counts();
    if (!account.empty()) {
        for (const auto& folder : parvex_model::triage::LIST_FOLDERS) {
            const auto [total, unread] = facts.counts.of(Folder(folder.kind));
            out.counts[std::string(folder.name)] = total;
            out.unread_counts[std::string(folder.name)] = unread;
        }
        out.counts["Drafts"] = available.size();
        out.counts["Scheduled"] = facts.scheduled.size();
        out.unread_count = out.unread_counts["Inbox"];
    }
    {
        auto relabelling = rpc.read_labels();
        auto relabelled = co_await std::move(relabelling);
        if (!relabelled.ok())
            co_return parvex_base::Err{std::move(relabelled).error()};
        std::set<std::string> deleting;
        if (!account.empty()) {
            if (auto gone = engine.deleting_labels(account); gone.ok())
                deleting = std::move(gone).value();
        }
        out.labels = sections::shown_user_labels(*labels, deleting);
    }

    // 18. Badge, split tabs, undo, notice, accounts.
    auto badging = sections::badge_count(rpc, account, facts.counts);
    const auto badge = co_await std::move(badging);
    out.badge_count = badge.count;
    out.badge_counts_account = badge.counts_account;
    if (!account.empty()) {
        sections::SplitInputs in;
        const auto inbox = facts.counts.of(Folder(Folder::Inbox));
        in.inbox = inbox.first;
        in.important = facts.counts.important.first;
        if (include_drafts)
            in.standalone = static_cast<std::uint64_t>(
                std::count_if(available.begin(), available.end(),
                              [](const auto& d) { return !d.thread_id && !d.source_thread_id; }));
        in.facts = &facts.facts;
        in.inbox_threads = &facts.inbox_threads;
        in.now = now;
        in.team_domain = parvex_core::splits::team_domain(current->email);
        out.split_options = sections::split_options(*preferences, *labels, in);
    }
    std::optional<std::uint64_t> current_undo;
    if (!account.empty()) {
        if (auto entry = engine.undo_entry(account))
            out.undo_label = entry->label;
        current_undo = engine.undo_id(account);
    }
    sections::fill_notice(out, rpc.shared().notice(account), facts.expired_notice, current_undo);
    auto listing = sections::account_list(rpc, std::move(kept), account);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return parvex_base::Err{std::move(listed).error()};
    out.accounts = std::move(listed->accounts);
    out.account_avatar_png = std::move(listed->current_avatar);
    if (current_undo)
        out.current_undo_id = std::to_string(*current_undo);
    if (facts.latest_undo_send)
        out.undo_send = wire::scheduled(*facts.latest_undo_send);

    // 19. Delivery.
    auto probing = parvex_core::delivery::delivery_in_flight(rpc.engine_handle());
    const auto delivery = co_await std::move(probing);
    out.next_undo_send_at = delivery.earliest;
    out.sending_in_flight = delivery.in_flight;
    if (auto problem = engine.delivery_problem())
        out.delivery_problem =
            snap::DeliveryProblem{problem->sequence, problem->account_id, problem->message};
    out.capabilities.can_connect_gmail = rpc.shared().sign_in_allowed();
    out.notifications = rpc.alerts()->notifications();

    // 20. Bulk jobs.
    out.busy = !account.empty() && rpc.shared().bulk_running(account);
    out.bulk_operations = rpc.shared().job_summaries(account);

    // 21. Sync status.
    out.sync_status = sections::sync_status(rpc, rpc.account_id());
    if (!account.empty()) {
        if (auto status = engine.sync_status(account); status.ok())
            out.draft_sync_error = status->draft_error;
    }

    // 22. Search, cache, preferences, identities, sends, sign-in.
    auto search_reading = rpc.search_state();
    out.search_state = co_await std::move(search_reading);
    auto cache_settings_reading = rpc.cache_settings_of(rpc.account_id());
    auto cache_settings = co_await std::move(cache_settings_reading);
    if (!cache_settings.ok())
        co_return parvex_base::Err{std::move(cache_settings).error()};
    out.cache_settings = *cache_settings;
    auto cache_status_reading = rpc.cache_status_of(
        account, account.empty() ? std::nullopt
                                 : std::optional<parvex_store::list_rows::CacheFlags>(facts.flags));
    auto cache_status = co_await std::move(cache_status_reading);
    if (!cache_status.ok())
        co_return parvex_base::Err{std::move(cache_status).error()};
    out.cache_status = *cache_status;
    out.preferences = wire::preferences(*preferences);
    if (account.empty()) {
        out.identities.push_back(snap::SendIdentity{current->email, "", true, true});
    } else {
        if (!identities) {
            auto identifying = parvex_core::draft_sync::send_identities(engine, account, true);
            auto identified = co_await std::move(identifying);
            if (!identified.ok())
                co_return parvex_base::Err{RpcError::from(identified.error())};
            identities = std::move(identified).value();
        }
        for (const auto& identity : *identities) {
            if (out.identities.size() >= kSnapshotIdentityLimit)
                break;
            out.identities.push_back(snap::SendIdentity{identity.email, identity.name,
                                                        identity.is_primary, identity.is_default});
        }
    }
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
    auto split_reading = rpc.inbox_split();
    out.inbox_split = co_await std::move(split_reading);
    out.operation = rpc.shared().sign_in_summary();

    // 23. The settings, with the signature read again.
    auto again_reading = rpc.read_preferences();
    auto again = co_await std::move(again_reading);
    if (!again.ok())
        co_return parvex_base::Err{std::move(again).error()};
    auto settings_reading = settings_with(rpc, again->signature);
    auto settings = co_await std::move(settings_reading);
    if (!settings.ok())
        co_return parvex_base::Err{std::move(settings).error()};
    out.settings = std::move(settings).value();
    co_return out;
}

Task<RpcResult<nlohmann::json>> snapshot(MailRpc& rpc, nlohmann::json params) {
    auto reading = snapshot_record(rpc, std::move(params));
    auto record = co_await std::move(reading);
    if (!record.ok())
        co_return parvex_base::Err{std::move(record).error()};
    co_return params::answer_value(*record);
}

}  // namespace parvex_rpc::rpc::queries
