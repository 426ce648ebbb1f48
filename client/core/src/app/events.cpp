// Engine events: each bridge event applied to MailApp on the main thread, one at a time and in
// order.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_client/app/answer_rules.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

bool is_download(const Intent& intent) {
    return intent.is<Intent::Download>() || intent.is<Intent::DownloadShare>() ||
           intent.is<Intent::DownloadBatch>();
}

std::optional<std::int64_t> error_code(std::string_view error) {
    auto v = nlohmann::json::parse(error.begin(), error.end(), nullptr, false);
    if (v.is_discarded() || !v.is_object())
        return std::nullopt;
    auto code = v.find("code");
    if (code == v.end() || !code->is_number_integer())
        return std::nullopt;
    return code->get<std::int64_t>();
}

// The scope a snapshot or list-window request carries.
const SnapshotScope* folder_scope(const Intent& intent) {
    if (const auto* s = intent.get<Intent::Snapshot>())
        return &s->scope;
    const auto* window_request = intent.get<Intent::Paging>();
    if (window_request && (intent.is_paging(paging::PagingKind::ListWindow) ||
                           intent.is_paging(paging::PagingKind::ListExtension))) {
        const auto& scope = window_request->request.scope;
        return scope ? &*scope : nullptr;
    }
    return nullptr;
}

}  // namespace

std::chrono::milliseconds pump_retry_delay(unsigned attempt) {
    std::chrono::milliseconds delay{10};
    for (unsigned i = 0; i < attempt && delay < std::chrono::milliseconds{250}; ++i)
        delay *= 2;
    return std::min(delay, std::chrono::milliseconds{250});
}

PumpResult MailApp::pump_events() {
    if (updating_ > 0)
        return PumpResult::Retry;
    while (auto event = ports_.events.try_next())
        handle_event(std::move(*event));
    return ports_.events.closed() ? PumpResult::Closed : PumpResult::Drained;
}

void MailApp::handle_event(rpc::RpcEvent event) {
    UpdateScope update(*this);
    bool tail = true;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, rpc::Connected>) {
                // A running sign-in polls instead of asking for a snapshot, and skips the tail.
                tail = !connection.sign_in_started();
                on_connected();
            } else if constexpr (std::is_same_v<E, rpc::StateChanged>) {
                on_state_changed(e);
            } else if constexpr (std::is_same_v<E, rpc::DeliveryUnconfirmed>) {
                on_delivery_unconfirmed(e.id);
            } else if constexpr (std::is_same_v<E, rpc::Superseded>) {
                on_superseded(e);
            } else if constexpr (std::is_same_v<E, rpc::Response>) {
                on_response(e);
            } else if constexpr (std::is_same_v<E, rpc::Failed>) {
                connection_lost("Parvex's mail engine stopped.", rpc::error_details_option(e.text));
            } else if constexpr (std::is_same_v<E, rpc::Stopped>) {
                connection_lost(e.text, e.text);
            }
        },
        event);
    if (tail)
        keep_called_off_composer();
    run_settings_requests();
    redraw();
}

void MailApp::on_connected() {
    // The old session's document requests keep the message's remote-image choice.
    preserve_interrupted_document_choices();
    reader.cache.clear();
    reader.warmup = reader::ReaderWarmup::fresh();
    reader.pending_documents.clear();
    reader.document_requests.clear();
    std::erase_if(reader.html_failures,
                  [](const auto& entry) { return !entry.second.explicit_image_state(); });

    hydration_failed = false;
    paging.reconcile_jobs = true;
    connected = true;
    engine_lost = false;
    had_snapshot = false;
    notices.action.reset();

    reader_revision = 0;
    conversation.revision = 0;
    max_revision = 0;
    announced_revision = 0;
    revisions.clear();
    connection.restore_error.reset();

    intents.clear();  // no answer of the old session will come
    ++reader_generation;
    ++snapshot_generation;
    ++draft_generation;

    notices.details.reset();
    notices.loss_details.reset();
    notices.status = "Mail engine connected";
    const bool unconfirmed = std::exchange(discard_unconfirmed, false);
    const std::uint32_t lost = std::exchange(lost_discards, 0);
    if (unconfirmed)
        report_error("Couldn't confirm the discard. Check Drafts.");
    else if (lost == 1)
        report_error("Draft not discarded. The mail engine stopped before deleting it.");
    else if (lost > 1)
        report_error("Drafts not discarded. The mail engine stopped before deleting them.");

    settings_panel.reconnected();

    frontmost_sent.reset();
    if (!window_active)
        notices.hovered = false;
    sync_toast_pause();
    tell_frontmost();

    network_sent = 255;
    network_failures = 0;
    std::uint8_t cost = 0;
    if (auto c = ports_.platform.network_cost())
        cost = (*c >= 0 && *c <= 2) ? static_cast<std::uint8_t>(*c) : std::uint8_t{3};
    tell_network(cost);

    if (connection.sign_in_started()) {
        poll_account_connection();
        redraw();
        return;
    }
    auto taken = std::exchange(account_id, std::nullopt);
    if (!connection.restore_account)
        connection.restore_account = std::move(taken);
    refresh();
}

void MailApp::on_state_changed(const rpc::StateChanged& changed) {
    const auto& a = changed.account_id;
    const auto r = changed.revision;
    auto record = [&] {
        auto& entry = revisions[a];
        entry = std::max(entry, r);
    };
    if (connection.sign_in_started()) {
        poll_account_connection();
        return;
    }
    if (connection.switch_transition || connection.detached_composer || !account_id) {
        record();
        return;
    }
    if (a == *account_id) {
        max_revision = std::max(max_revision, r);
        announced_revision = std::max(announced_revision, r);
        const bool shown = snapshot && snapshot->account_id == a && snapshot->revision >= r;
        if (!shown) {
            const bool split_pending =
                std::any_of(intents.begin(), intents.end(), [&](const auto& entry) {
                    const auto* split = entry.second.template get<Intent::Split>();
                    return split && split->generation == snapshot_generation;
                });
            if (!split_pending)
                refresh();
        }
        if (reader_revision < r)
            refresh_reader();
        return;
    }
    if (connection.pending_switch && a == *connection.pending_switch)
        record();
}

void MailApp::on_delivery_unconfirmed(std::uint64_t id) {
    if (!composer || !composer->delivery || composer->delivery->request_id != id)
        return;
    composer->delivery->unconfirmed = true;
    composer->status = "Delivery unconfirmed";
    reconcile_composer_delivery();
    refresh();
    quit_check();
}

void MailApp::on_superseded(const rpc::Superseded& superseded) {
    auto it = intents.find(superseded.id);
    if (it == intents.end())
        return;
    Intent intent = std::move(it->second);
    intents.erase(it);
    const auto& lost = superseded.thread_ids;

    if (superseded.dropped && notices.action && notices.action->pending() &&
        notices.action->pending()->request == superseded.id)
        notices.action.reset();  // its action will never be sent
    supersede_field_triage(superseded.id, intent, lost);
    supersede_list_triage(superseded.id, lost, superseded.dropped);
    rebuild_list_preview();

    if (auto* list_triage = intent.get<Intent::ListTriage>()) {
        trim_superseded(list_triage->thread_ids, lost);
        if (list_triage->focus &&
            std::find(lost.begin(), lost.end(), *list_triage->focus) != lost.end())
            list_triage->focus.reset();
    } else if (auto* thread_triage = intent.get<Intent::ThreadTriage>()) {
        trim_superseded(thread_triage->thread_ids, lost);
    } else if (auto* paging_intent = intent.get<Intent::Paging>();
               paging_intent && paging_intent->request.kind == paging::PagingKind::Bulk) {
        auto& request = paging_intent->request;
        trim_superseded(request.ids, lost);
        if (superseded.dropped || request.ids.size() <= 50) {
            paging.bulk_change_sent = false;
            if (request.from_thread_triage) {
                triage::ThreadTriage rebuilt = *request.from_thread_triage;
                rebuilt.thread_ids = request.ids;
                intent = Intent(std::move(rebuilt));
            } else {
                intent = Intent(Intent::Mutation{});
            }
        }
    }
    if (!superseded.dropped)
        intents.insert_or_assign(superseded.id, std::move(intent));
    continue_account_switch();
    quit_check();
}

void MailApp::on_response(const rpc::Response& response) {
    auto it = intents.find(response.id);
    if (it == intents.end())
        return;  // an answer of an older session, or already taken
    Intent intent = std::move(it->second);
    intents.erase(it);
    if (is_download(intent))
        context.redraw();
    const std::string account = account_id.value_or("");

    if (!response.ok()) {
        const std::string& error = response.error();
        const std::string details = rpc::error_details_option(error).value_or("Local error");
        kRpcLog.warn("rpc_request_failed", {{"category", "rpc"},
                                            {"method", response.method},
                                            {"request_id", response.id},
                                            {"account_id", account},
                                            {"outcome", "failed"},
                                            {"error_kind", details}});
        action_answered(response.id, nullptr);
        finish_field_triage(response.id, intent, nullptr);
        if (auto* batch = intent.get<Intent::DownloadBatch>())
            (void)finish_download_batch(batch->batch_id, batch->account_id, std::nullopt);
        // A label folder that no longer exists: back to the Inbox without a message.
        const SnapshotScope* scope = folder_scope(intent);
        if (scope && error_code(error) == std::optional<std::int64_t>(-32010) &&
            scope->account_id.value_or("") == account_id.value_or("") &&
            scope->folder.size() >= 6 && scope->folder.starts_with("label:") &&
            scope->folder == list.folder) {
            paging_request_failed(intent);
            const bool block = shortcut_block;
            set_folder("Inbox");
            shortcut_block = block;
        } else {
            request_failed(std::move(intent), error);
        }
    } else {
        const nlohmann::json& value = response.value();
        action_answered(response.id, &value);
        finish_field_triage(response.id, intent, &value);
        auto applied = apply_response(intent, response.method, value);
        if (!applied.ok()) {
            kRpcLog.warn("rpc_response_apply_failed", {{"category", "rpc"},
                                                       {"method", response.method},
                                                       {"request_id", response.id},
                                                       {"account_id", account},
                                                       {"outcome", "failed"},
                                                       {"error_kind", "response_decode"}});
            finish_field_triage(response.id, intent, nullptr);
            const std::string technical =
                response.method.empty() ? std::string("Invalid response")
                                        : "Response to " + response.method + ": invalid response";
            request_failed(std::move(intent),
                           rpc::mapped_error(rpc::kSomethingWentWrong, technical));
        }
    }
    schedule_reader_warmup();
    promote_quick_reply_conflict();
}

void MailApp::quit_check() {
    if (!quit_pending || quit_sent || quit_has_pending_work())
        return;
    if (drop_untouched() || commit_discards())
        return;
    // Once: the save's answer and the follow-ups after it may both find the quit free to go.
    quit_sent = true;
    if (!ports_.platform.finish_deferred_quit())
        ports_.platform.quit();
}

}  // namespace parvex_client::app
