// Applying a mailbox snapshot: whether it is still wanted (protocol, account, revision), what of
// the old state survives, what the user is told, and which requests follow.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using parvex_protocol::snapshot::ScheduledState;

std::string left_trimmed(std::string text) {
    const auto kept = rpc::trim_unicode(text);
    const auto start = static_cast<std::size_t>(kept.data() - text.data());
    return text.substr(start);
}

bool lists_account(const Snapshot& s, const std::string& account) {
    return std::any_of(s.accounts.begin(), s.accounts.end(),
                       [&](const auto& a) { return a.id == account; });
}

bool send_running(const Snapshot& s) {
    if (s.sending_in_flight)
        return *s.sending_in_flight;
    return std::any_of(s.scheduled.begin(), s.scheduled.end(),
                       [](const auto& send) { return send.state == ScheduledState::Sending; });
}

}  // namespace

// The steps run in order; where one drops the snapshot the call ends with success.
Applied MailApp::apply_snapshot(Snapshot s, SnapshotScope scope) {
    // 1-3: automation, engine error notices, protocol.
    if (automation.sync_problem)
        s.sync_status.message = *automation.sync_problem;
    if (automation.fake_sync)
        qa::fake_sync_problem(s, *automation.fake_sync);
    if (s.error) {
        if (!s.notice_details)
            s.notice_details = s.notice;
        s.notice = rpc::user_error_message(s.notice);
    }
    if (s.protocol_version != 1)
        return parvex_base::Err{std::string("Unsupported mail protocol")};

    // 4: an account to restore that the engine does not show. What is reported here stays on
    // the status line: the status step below would otherwise replace it before it is drawn.
    bool reported = false;
    if (connection.restore_account && *connection.restore_account != s.account_id) {
        const std::string restore = *connection.restore_account;
        std::string message;
        if (!connection.restore_error) {
            if (lists_account(s, restore)) {
                request("account.select", parvex_protocol::AccountParams{restore},
                        Intent::SelectAccount{});
                return {};
            }
            if (!restore.empty())
                message =
                    connect::account_label(snapshot.get(), restore) + " is no longer signed in.";
        } else {
            const std::string error = *std::exchange(connection.restore_error, std::nullopt);
            if (!restore.empty())
                message = "Couldn't return to " + connect::account_label(snapshot.get(), restore) +
                          ". " + rpc::user_error_message(error);
        }
        const std::string previous = snapshot ? snapshot->account_id : std::string();
        if (previous == s.account_id) {
            connection.restore_account = previous;
            if (!left_trimmed(message).empty()) {
                report_error(left_trimmed(message));
                reported = true;
            }
        } else {
            if (bulk_pending())
                message += " The mailbox operation on " +
                           connect::account_label(snapshot.get(), previous) +
                           " may not have finished.";
            if (auto failed = reset_account_keeping_text(s.account_id, !lists_account(s, previous)))
                return parvex_base::Err{std::move(*failed)};
            if (s.account_id.empty() && composer)
                message += " Sign in to save your draft as a copy.";
            if (!left_trimmed(message).empty())
                report_error(left_trimmed(message));
            return {};
        }
    }

    // 5: the account to restore is this one, but another account is shown.
    if (connection.restore_account && snapshot && snapshot->account_id != s.account_id) {
        if (auto failed = reset_account_keeping_text(s.account_id, false))
            return parvex_base::Err{std::move(*failed)};
    }

    // 6: a snapshot of another account than the shown one.
    if (account_id && *account_id != s.account_id)
        return {};

    // 7: the revision rule.
    std::uint64_t newest = max_revision;
    if (auto announced = revisions.find(s.account_id); announced != revisions.end())
        newest = std::max(newest, announced->second);
    if (s.revision < newest && !connection.switch_transition) {
        refresh();
        return {};
    }
    account_id = s.account_id;
    if (s.revision >= newest)
        revisions.clear();
    const bool switch_completed =
        std::exchange(connection.restore_account, std::nullopt).has_value();

    // 8: a label folder that is gone.
    const auto taken_removed = std::exchange(removed_labels, {});
    if (list.folder.starts_with("label:")) {
        const std::string label = list.folder.substr(6);
        const bool asked = switch_completed || std::find(taken_removed.begin(), taken_removed.end(),
                                                         label) != taken_removed.end();
        const bool exists = std::any_of(s.labels.begin(), s.labels.end(),
                                        [&](const auto& l) { return l.id == label; });
        if (asked && !exists) {
            const bool block = shortcut_block;
            set_folder("Inbox");
            shortcut_block = block;
        }
    }

    // 9: the demo mailbox hands over to Gmail sign-in.
    if (s.mode == "demo" && s.capabilities.can_connect_gmail &&
        (!snapshot || snapshot->mode != "demo" || !snapshot->capabilities.can_connect_gmail)) {
        picker.reset();
        drawer.dismiss();
        ports_.window.focus(focus.main);
    }

    // 10-11
    if (!scope.account_id)
        scope.account_id = s.account_id;
    max_revision = std::max(max_revision, s.revision);
    std::erase_if(hidden_drafts,
                  [&](const auto& entry) { return entry.second && *entry.second < s.revision; });

    // 12: the engine notice's display time.
    if (s.notice.empty() || s.error) {
        notices.expiry.reset();
    } else {
        const bool same_notice = snapshot && snapshot->notice == s.notice &&
                                 snapshot->notice_id == s.notice_id;
        if (!same_notice || !notices.expiry || notices.expiry->account != s.account_id) {
            sync_toast_pause();
            notices.expiry = notices::NoticeExpiry{s.account_id, s.notice_id};
        }
    }

    // 13: the status line.
    std::string status =
        s.notice.empty() ? (s.mode == "demo" ? std::string("Demo mailbox") : s.sync_status.message)
                         : s.notice;
    if (s.error)
        status = "Mail engine error. " + status;
    if (!reported)
        notices.status = std::move(status);

    // 14-17: appearance, settings panel, the end of an account switch.
    keep_unsettled_appearance(s.settings, s.account_id);
    const auto mode =
        automation.theme_mode.value_or(model::named<model::ThemePreference>(s.settings.theme));
    const auto palettes = automation.palettes.value_or(
        model::ThemeChoices{model::ThemeChoice::named(s.settings.light_palette),
                            model::ThemeChoice::named(s.settings.dark_palette)});
    choose_palettes(palettes);
    apply_theme(mode);
    settings_panel.load_snapshot(s);
    if (connection.switch_transition) {
        if (connection.switch_started) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                now() - *connection.switch_started);
            kAppLog.info("account_switch_ready",
                         {{"category", "app"}, {"elapsed_ms", elapsed.count()}});
        }
        connection.clear_switch_transition();
    }
    settings_panel.pending_account_switch = false;
    settings_panel.switching_account = false;
    settings_panel.redraw();

    // 18: badge and desktop notifications.
    if (s.mode == "demo" && s.capabilities.can_connect_gmail) {
        ports_.platform.set_unread_badge(0);
    } else {
        ports_.platform.set_unread_badge(std::min<std::uint64_t>(s.badge_count, 4'294'967'295u));
        deliver_notifications(s);
    }

    // 19: the loaded window past the end of a shrunken list.
    const bool current_scope = list_scope() == scope;
    if (current_scope && list.window_start != 0 && s.total <= list.window_start)
        list.window_start = s.total == 0 ? 0 : (s.total - 1) / 50 * 50;

    // 20: the row cache, and the counts of checked rows that changed.
    for (const auto& row : s.rows) {
        auto cached = row_cache.find(row.id);
        if (cached != row_cache.end()) {
            cached->second.revision = s.revision;
            if (cached->second.row == row)
                continue;
            if (list.checked.contains(row.id))
                list.checked_summary.replace(cached->second.row, row);
            cached->second.row = row;
        } else if (row_cache.size() < kRowCacheLimit) {
            row_cache.emplace(row.id, CachedRow{s.revision, row});
        }
    }

    // 21-22: bulk jobs, split.
    reconcile_bulk_jobs(s);
    if (!s.inbox_split.empty())
        list.split = s.inbox_split;

    // 23: the whole view is loaded: checked rows keep only ids it holds.
    if (list_scope() == scope && list.window_start == 0 && s.total <= s.rows.size() &&
        !list.checked.empty()) {
        std::set<std::string> ids;
        for (const auto& row : s.rows)
            ids.insert(row.id);
        for (const auto& id : list.checked) {
            if (!ids.contains(id)) {
                if (auto cached = row_cache.find(id); cached != row_cache.end())
                    list.checked_summary.remove(cached->second.row);
            }
        }
        list.retain_checked(ids);
    }

    // 24: the selection (the open conversation stays as it is).
    if (list_scope() == scope && !reader_shown) {
        if (!snapshot) {
            selected =
                s.rows.empty() ? std::nullopt : std::optional<std::string>(s.rows.front().id);
        } else if (selected && std::none_of(s.rows.begin(), s.rows.end(),
                                            [&](const auto& r) { return r.id == *selected; })) {
            selected.reset();
        }
    }

    // 25: the open conversation is drawn again when image or logo settings changed.
    bool reload_reader = false;
    if (snapshot) {
        reload_reader = s.settings.load_remote_images != snapshot->settings.load_remote_images ||
                        s.preferences.image_senders != snapshot->preferences.image_senders;
        if (snapshot->settings.sender_logos && !s.settings.sender_logos) {
            context.forget_logos(s.revision);
            reload_reader = true;
        }
    }

    // 26-28: install.
    const std::uint64_t revision = s.revision;
    const std::size_t user_labels =
        static_cast<std::size_t>(std::count_if(s.labels.begin(), s.labels.end(), [](const auto& l) {
            return l.type == parvex_protocol::snapshot::LabelType::User;
        }));
    snapshot = std::make_shared<Snapshot>(std::move(s));
    const Snapshot& shown = *snapshot;
    quit_waits_for_snapshot = false;
    snapshot_request.reset();
    if (user_labels >= 1 && user_labels <= 999)
        sidebar.prune(shown.account_id, shown.labels);
    sync_dock_menu();
    const bool first_since_connect = !std::exchange(had_snapshot, true);
    reconcile_action_notice();

    // 29: delivery problems.
    const bool sending = send_running(shown);
    const auto& problem = shown.delivery_problem;
    if (quit_pending && quit_problem_sequence && problem &&
        problem->sequence > *quit_problem_sequence) {
        if (!(sending && connected)) {
            quit_pending = false;
            quit_problem_sequence.reset();
            bring_forward_pending = true;
            const bool already_stated =
                problem->account_id == shown.account_id && !shown.pending_send &&
                !shown.undo_send && shown.error &&
                rpc::user_error_message(shown.notice) == rpc::user_error_message(problem->message);
            const bool leave_out = !notices.local &&
                                   shown_notice() != notices::NoticeKind::Action &&
                                   already_stated;
            if (!leave_out)
                report_delivery_problem(problem->account_id, problem->message);
        }
    } else if (problem && notices.last_problem_sequence &&
               *notices.last_problem_sequence != problem->sequence) {
        if (!account_id || problem->account_id != *account_id)
            report_delivery_problem(problem->account_id, problem->message);
    }
    notices.last_problem_sequence = problem ? problem->sequence : 0;

    // 30
    if (quit_pending && connected) {
        const bool snapshot_pending =
            std::any_of(intents.begin(), intents.end(),
                        [](const auto& e) { return e.second.template is<Intent::Snapshot>(); });
        if (sending || (quit_waits_for_snapshot && snapshot_pending))
            notices.status = "Finishing send before quitting…";
    }

    // 31: follow-ups.
    reconcile_composer_delivery();
    shown_scope = scope;
    cache_current_account_snapshot();
    rebuild_list_preview();
    if (reload_reader) {
        reader.cache.clear();
        reader.warmup = reader::ReaderWarmup::fresh();
        std::erase_if(intents, [](const auto& e) { return e.second.template is<Intent::Warm>(); });
        refresh_reader();
    }
    schedule_reader_warmup();
    const bool behind = revision < newest;
    if (list_scope() != scope || behind) {
        if (behind)
            announced_revision = std::max(announced_revision, newest);
        refresh();
    }
    if (!context.has_recent)
        refresh_context();

    // 32: an account switch or restore completed.
    if (switch_completed) {
        resume_draft();
        for (auto& [key, reply] : quick_replies) {
            if (key.first != shown.account_id)
                continue;
            reply.waiting = false;
            if (quit_pending && reply.has_unsaved_or_inflight())
                reply.closing = true;
            if (reply.state == composer::QuickReplyState::NoDraft &&
                !rpc::trim_unicode(reply.text).empty())
                flush_quick_reply_inner(key);
            else if (reply.state == composer::QuickReplyState::WaitingCheck)
                check_quick_reply(key);
        }
        if (selected) {
            parvex_protocol::reads::ThreadReadParams params;
            params.account_id = shown.account_id;
            params.thread_id = *selected;
            request("thread.read", params, Intent::Thread{*selected, reader_generation, false});
        }
    } else if (composer && composer->sync == composer::SyncState::Interrupted) {
        resume_draft();
    }

    // A parvex:// link that waited for this account's view opens its conversation now.
    continue_app_link();

    // 33: the first snapshot since the engine connected.
    if (first_since_connect) {
        if (automation.route_pending) {
            complete_qa_snapshot();
        } else if (automation.ready_pending) {
            automation.ready_pending = false;
            ports_.platform.automation_ready(std::nullopt);
        }
        // Right after the route: the engine stops, once.
        if (std::exchange(automation.stop_engine_after_first_snapshot, false))
            connection_lost("Parvex's mail engine stopped.", std::nullopt);
    } else {
        complete_qa_folder();
    }

    // 34
    next_frame_.push_back([](MailApp& app, const WindowFacts& facts) {
        const bool dialog = std::any_of(
            facts.open_layers.begin(), facts.open_layers.end(),
            [](const std::string& layer) { return layer == kDialogLayer || layer == kSheetLayer; });
        if (!facts.has_focus && !dialog)
            app.ports_.window.focus(app.focus.main);
    });
    return {};
}

}  // namespace parvex_client::app
