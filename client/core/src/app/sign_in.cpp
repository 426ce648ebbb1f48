// The client's half of signing in an account: start, follow by polling snapshots, cancel, and
// end in the new account, unchanged, or with a failure.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using Phase = connect::ConnectionPhase::Kind;
constexpr auto kRequestTimeout = std::chrono::seconds(20);
constexpr auto kFirstBackoff = std::chrono::milliseconds(2000);
constexpr auto kLongestBackoff = std::chrono::milliseconds(30000);

bool sign_in_intent(const Intent& intent) {
    return intent.is<Intent::Connect>() || intent.is<Intent::ConnectionPoll>() ||
           intent.is<Intent::CancelSignIn>();
}

}  // namespace

void MailApp::prepare_account_connection(bool reconnect) {
    if (connection.sign_in || connection.switch_transition || !connected || !account_id)
        return;
    connect::AccountConnection sign_in;
    sign_in.account_id = *account_id;
    if (snapshot && snapshot->operation)
        sign_in.stale_operation_id = snapshot->operation->id;
    sign_in.reconnect = reconnect;
    connection.clear_pending_switch();
    if (composer && !composer->delivery && composer->body.editable_sent != false) {
        composer->body.freeze();
        ports_.editor.set_editable(false);
    }
    connection.sign_in = std::move(sign_in);
    continue_account_connection();
}

void MailApp::continue_account_connection() {
    if (!connection.sign_in || connection.sign_in->started)
        return;
    if (!connected || !account_id || *account_id != connection.sign_in->account_id) {
        fail_account_connection("Account connection cancelled before sign-in.");
        return;
    }
    if (composer && !composer->saved() && !composer->save_in_flight && !draft_awaits_an_account()) {
        fail_account_connection("Resolve the current draft before starting account sign-in.");
        return;
    }
    if (!can_switch_account())
        return;
    if (drop_untouched() || commit_discards()) {
        redraw();
        return;
    }
    auto& sign_in = *connection.sign_in;
    sign_in.started = true;
    sign_in.poll_sent = now();
    connection.switch_transition = true;
    notices.action.reset();
    ++reader_generation;
    ++snapshot_generation;
    ++draft_generation;
    ++search_generation;
    settings_panel.begin_account_transition();
    notices.status = "Finish signing in with Google in your browser…";
    settings_panel.sign_in_status = notices.status;
    request(sign_in.reconnect ? "account.reconnect" : "account.connect",
            parvex_protocol::AccountParams{sign_in.account_id}, Intent::Connect{});
    redraw();
}

void MailApp::poll_account_connection() {
    if (!connection.sign_in || !connection.sign_in->started || !connected)
        return;
    const Instant t = now();
    std::vector<std::uint64_t> in_flight;
    for (const auto& [id, intent] : intents) {
        if (sign_in_intent(intent))
            in_flight.push_back(id);
    }
    if (!in_flight.empty()) {
        auto& sign_in = *connection.sign_in;
        if (!sign_in.poll_sent)
            return;
        if (t - *sign_in.poll_sent < kRequestTimeout)
            return;
        // The request is given up; its late answer finds no intent.
        for (auto id : in_flight) {
            auto it = intents.find(id);
            if (it == intents.end())
                continue;
            const bool poll = it->second.is<Intent::ConnectionPoll>();
            const bool cancel = it->second.is<Intent::CancelSignIn>();
            intents.erase(it);
            if (poll)
                connection_unconfirmed();
            else if (cancel)
                connection_unreachable();
            break;
        }
        const bool still = std::any_of(intents.begin(), intents.end(),
                                       [](const auto& e) { return sign_in_intent(e.second); });
        if (still)
            return;
    }
    if (!connection.sign_in)
        return;
    auto& sign_in = *connection.sign_in;
    switch (sign_in.phase.kind) {
        case Phase::CancelSent:
            sign_in.phase.kind = Phase::CancelConfirming;
            break;
        case Phase::Unreachable:
            if (t < sign_in.retry_at)
                return;
            break;
        case Phase::Waiting:
        case Phase::CancelConfirming:
            break;
    }
    sign_in.poll_sent = t;
    parvex_protocol::reads::SnapshotParams params;
    params.folder = "Inbox";
    params.split = "All";
    params.limit = 1;
    request("state.snapshot", params, Intent::ConnectionPoll{});
}

std::optional<std::string> MailApp::reconcile_account_connection(const nlohmann::json& result) {
    if (!connection.sign_in)
        return std::nullopt;
    auto decoded = decode<Snapshot>(result);
    if (!decoded.ok())
        return std::move(decoded).error();
    Snapshot answer = std::move(decoded).value();
    auto& sign_in = *connection.sign_in;
    const auto& operation = answer.operation;
    const bool running = operation && operation->state == "running";

    const auto decide_unseen = [&](bool op_running) {
        switch (sign_in.phase.kind) {
            case Phase::Waiting:
                if (++sign_in.unconfirmed >= 3)
                    cancel_account_connection();
                break;
            case Phase::CancelSent:
                end_sign_in_unchanged();
                break;
            case Phase::CancelConfirming:
                if (!op_running)
                    end_sign_in_unchanged();
                break;
            case Phase::Unreachable:
                if (op_running)
                    cancel_account_connection();
                else
                    end_sign_in_unchanged();
                break;
        }
    };

    struct Finish {
        bool succeeded = false;
        std::string message;
        std::optional<std::string> details;
        bool interrupted = false;
    };
    std::optional<Finish> finish;
    static constexpr std::string_view kInterrupted =
        "Sign-in was interrupted. Your draft and settings remain saved.";

    if (operation) {
        if (!sign_in.operation_id) {
            if (!sign_in.stale_operation_id || operation->id != *sign_in.stale_operation_id) {
                sign_in.operation_id = operation->id;
            } else {
                decide_unseen(running);
                return std::nullopt;
            }
        } else if (operation->id != *sign_in.operation_id) {
            return std::string("The account connection operation changed unexpectedly.");
        }
        notices.status = operation->message;
        settings_panel.sign_in_status = notices.status;
        if (running) {
            switch (sign_in.phase.kind) {
                case Phase::Waiting:
                    if (sign_in.cancel_requested)
                        cancel_account_connection();
                    else
                        sign_in.unconfirmed = 0;
                    break;
                case Phase::CancelSent:
                case Phase::CancelConfirming:
                    break;
                case Phase::Unreachable:
                    cancel_account_connection();
                    break;
            }
            return std::nullopt;
        }
        finish =
            Finish{operation->state == "succeeded", operation->message, operation->details, false};
    } else if (!sign_in.operation_id) {
        decide_unseen(false);
        return std::nullopt;
    } else if (sign_in.interrupted) {
        finish = Finish{false, std::string(kInterrupted), std::nullopt, true};
    } else {
        return std::string("The account connection operation is unavailable.");
    }

    // Finish.
    const std::string text = rpc::user_error_message(finish->message);
    const std::string signed_in_account = sign_in.account_id;
    const bool cancelled_by_user = sign_in.cancel_requested;
    connection.sign_in.reset();
    std::erase_if(intents, [](const auto& e) { return sign_in_intent(e.second); });
    connection.switch_transition = false;
    settings_panel.sign_in_status.reset();
    settings_panel.busy = false;
    std::optional<std::string> refusal;
    if (answer.account_id != signed_in_account) {
        refusal = reset_account_keeping_text(answer.account_id, false);
    } else {
        refresh();
        if (composer && !composer->saved())
            resume_draft();
        if (!finish->succeeded && !cancelled_by_user) {
            quit_pending = false;
            report_error(text);
            notices.details =
                finish->interrupted ? std::optional<std::string>(text)
                                    : std::optional<std::string>(finish->details.value_or(text));
            settings_panel.report_error(text);
            notices.status = text;
        }
    }
    redraw();
    return refusal;
}

void MailApp::connection_unconfirmed() {
    if (!connection.sign_in)
        return;
    auto& sign_in = *connection.sign_in;
    if (sign_in.phase.kind != Phase::Waiting) {
        connection_unreachable();
        return;
    }
    if (++sign_in.unconfirmed >= 3)
        cancel_account_connection();
}

void MailApp::connection_unreachable() {
    if (!connection.sign_in)
        return;
    auto& sign_in = *connection.sign_in;
    std::chrono::milliseconds delay = kFirstBackoff;
    if (sign_in.phase.kind == Phase::Unreachable)
        delay = std::min(sign_in.phase.delay * 2, kLongestBackoff);
    sign_in.retry_at = now() + delay;
    sign_in.phase = {Phase::Unreachable, delay};
    notices.status = "Can't reach Parvex's mail engine.";
    settings_panel.sign_in_status = notices.status;
    quit_check();
    redraw();
}

void MailApp::cancel_sign_in() {
    if (!connection.sign_in)
        return;
    auto& sign_in = *connection.sign_in;
    if (!sign_in.started) {
        connection.sign_in.reset();
        std::erase_if(intents, [](const auto& e) { return sign_in_intent(e.second); });
        redraw();
        return;
    }
    if (sign_in.cancel_requested)
        return;
    sign_in.cancel_requested = true;
    if (sign_in.phase.kind != Phase::Waiting)
        return;
    notices.status = "Cancelling sign-in…";
    settings_panel.sign_in_status = notices.status;
    const bool connect_unanswered = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::Connect>();
    });
    if (!(connect_unanswered && !sign_in.operation_id))
        cancel_account_connection();
    redraw();
}

void MailApp::cancel_account_connection() {
    std::erase_if(intents,
                  [](const auto& e) { return e.second.template is<Intent::ConnectionPoll>(); });
    if (!connection.sign_in)
        return;
    auto& sign_in = *connection.sign_in;
    sign_in.phase = {Phase::CancelSent, {}};
    sign_in.poll_sent = now();
    parvex_protocol::accounts::ConnectCancelParams params;
    params.account_id = sign_in.account_id;
    if (sign_in.operation_id)
        params.operation_id = std::optional<std::string>(*sign_in.operation_id);
    request("account.connectCancel", params, Intent::CancelSignIn{});
}

void MailApp::account_connection_cancel_failed(const std::string& error) {
    if (connect::unanswered(error)) {
        connection_unreachable();
        return;
    }
    if (connection.sign_in)
        connection.sign_in->phase = {Phase::CancelConfirming, {}};
    poll_account_connection();
}

void MailApp::end_sign_in_unchanged() {
    if (connection.sign_in && connection.sign_in->cancel_requested) {
        connection.sign_in.reset();
        std::erase_if(intents, [](const auto& e) { return sign_in_intent(e.second); });
        connection.switch_transition = false;
        settings_panel.sign_in_status.reset();
        settings_panel.busy = false;
        redraw();
    } else {
        const bool quit = quit_pending;
        fail_account_connection("Parvex couldn't confirm the Google sign-in. Try again.");
        quit_pending = quit;
    }
    refresh();
    quit_check();
}

void MailApp::fail_account_connection(std::string text) {
    connection.sign_in.reset();
    std::erase_if(intents, [](const auto& e) { return sign_in_intent(e.second); });
    connection.switch_transition = false;
    quit_pending = false;
    settings_panel.sign_in_status.reset();
    settings_panel.busy = false;
    settings_panel.report_error(text);
    report_error(text);
    redraw();
}

}  // namespace parvex_client::app
