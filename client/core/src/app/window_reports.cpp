// What the window tells the engine (frontmost, network cost), the close request that decides
// whether the application may quit now, and the context panel's one request.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/context.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

template <typename Kind>
bool intent_pending(const std::unordered_map<std::uint64_t, Intent>& intents) {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& e) { return e.second.template is<Kind>(); });
}

// The earliest moment the snapshot says a held send goes out (ms since the epoch).
std::optional<double> delivery_deadline(const Snapshot& s) {
    std::optional<double> at;
    const auto consider = [&](std::optional<std::int64_t> ms) {
        if (ms && (!at || static_cast<double>(*ms) < *at))
            at = static_cast<double>(*ms);
    };
    consider(s.next_undo_send_at);
    if (s.undo_send)
        consider(s.undo_send->at);
    if (s.pending_send)
        consider(s.pending_send->at);
    return at;
}

}  // namespace

void MailApp::tell_frontmost() {
    if (intent_pending<Intent::Frontmost>(intents) || !connected ||
        frontmost_sent == std::optional<bool>(window_active))
        return;
    request("mail.setFrontmost", parvex_protocol::accounts::SetFrontmostParams{window_active},
            Intent::Frontmost{window_active});
}

void MailApp::tell_network(std::uint8_t cost) {
    if (cost > 2 || intent_pending<Intent::Network>(intents) || !connected || cost == network_sent)
        return;
    using parvex_protocol::snapshot::Network;
    const Network network = cost == 1   ? Network::Metered
                            : cost == 2 ? Network::Constrained
                                        : Network::Unmetered;
    // Recorded before the call: a failed report is not repeated until the class changes or the
    // failure handling forgets it.
    network_sent = cost;
    request("mail.setNetwork", parvex_protocol::accounts::SetNetworkParams{network},
            Intent::Network{cost});
}

bool MailApp::request_close() {
    // 1-2: nothing moves on to another account, a sign-in stops, the draft stops changing.
    const bool account_change = changing_account();
    connection.clear_pending_switch();
    if (!account_change)
        connection.pending_view.reset();
    cancel_sign_in();
    if (composer && !composer_busy()) {
        composer->body.freeze();
        ports_.editor.set_editable(false);
    }

    // 4: a held send whose time has come: the next snapshot tells whether it went.
    const bool snapshot_pending = intent_pending<Intent::Snapshot>(intents);
    if (connected && snapshot && !snapshot_sending() &&
        !(awaiting_send_refresh && snapshot_pending)) {
        if (auto deadline = delivery_deadline(*snapshot);
            deadline && remaining_seconds(*deadline, ports_.clock.wall_now()) == 0) {
            refresh();
            if (intent_pending<Intent::Snapshot>(intents)) {
                awaiting_send_refresh = true;
                quit_waits_for_snapshot = true;
            }
        }
    }

    // 5: nothing pending: quit now, after the untouched draft's and the discards' deletes.
    if (!quit_has_pending_work()) {
        if (!drop_untouched())
            commit_discards();
        if (!quit_has_pending_work())
            return true;
    }

    // 6-7: the quit waits; the status line says for what.
    if (!std::exchange(quit_pending, true))
        quit_problem_sequence = snapshot && snapshot->delivery_problem
                                    ? snapshot->delivery_problem->sequence
                                    : std::uint64_t{0};
    const bool sending = snapshot_sending();
    if (!connected)
        notices.status = "Restart the mail engine to save changes before quitting.";
    else if (sending || (awaiting_send_refresh && intent_pending<Intent::Snapshot>(intents)))
        notices.status = "Finishing send before quitting…";
    else
        notices.status = "Saving changes before quitting…";
    if (sending)
        refresh();

    // 8-9: what can still be saved is saved.
    save_draft();
    flush_quick_replies_for_leaving();
    bring_forward_pending = true;
    redraw();
    return false;
}

void MailApp::flush_quick_replies_for_leaving() {
    if (!account_id)
        return;
    std::vector<composer::QuickReplyKey> keys;
    for (const auto& [key, reply] : quick_replies) {
        if (key.first == *account_id && reply.has_unsaved_or_inflight() &&
            !(composer && composer->quick_reply == std::optional<composer::QuickReplyKey>(key)))
            keys.push_back(key);
    }
    for (const auto& key : keys) {
        quick_replies.at(key).closing = true;
        flush_quick_reply_inner(key, true, false);
    }
}

void MailApp::refresh_context() {
    // At most one request in flight; it is for the target of the moment it is sent.
    if (!connected || context.recent_in_flight || !account_id)
        return;
    const auto target = context_target();
    context.account_id = account_id;
    context.thread_id = target;
    auto slot = std::make_shared<CallbackSlot>();
    slot->callback = [target](MailApp& app, const CallbackOutcome& outcome) {
        app.context.recent_in_flight = false;
        const context::ContextKey key{app.account_id, app.context_target()};
        std::optional<std::string> error;
        if (!outcome.value)
            error = outcome.error;
        app.context.redraw();
        const bool current =
            app.context.loaded(target, outcome.value, error, key, app.max_revision);
        if (!current)
            app.refresh_context();
        app.redraw();
    };
    nlohmann::json params = {{"accountId", *account_id}};
    if (target)
        params["threadId"] = *target;
    context.recent_in_flight = true;
    if (!dispatch_json("context.recent", std::move(params),
                       Intent::Callback{"context.recent", std::move(slot)}))
        context.recent_in_flight = false;
}

}  // namespace parvex_client::app
