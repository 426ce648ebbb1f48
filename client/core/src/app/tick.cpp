// The two periodic tasks of MailApp: the one-second tick (sign-in polls, wake-ups, the window and
// network reports, the toasts' timers and expiries) and the 100 ms quit watch (quit requests of
// the desktop, bringing the window forward while a quit waits).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

// The network cost class the platform reports, as the engine is told it: 3 means "no report".
std::uint8_t network_class_of(std::optional<int> cost) {
    if (!cost)
        return 0;  // nothing watches the network: report it as unmetered
    return *cost >= 0 && *cost <= 2 ? static_cast<std::uint8_t>(*cost) : std::uint8_t{3};
}

}  // namespace

const Snapshot* MailApp::notice_snapshot() const {
    if (!connected || !had_snapshot || changing_account() || !snapshot || !account_id ||
        snapshot->account_id != *account_id)
        return nullptr;
    return snapshot.get();
}

bool MailApp::snapshot_sending() const {
    if (!snapshot)
        return false;
    if (snapshot->sending_in_flight)
        return *snapshot->sending_in_flight;
    // Without the overall state, a send in progress among the scheduled ones says it.
    return std::any_of(snapshot->scheduled.begin(), snapshot->scheduled.end(), [](const auto& s) {
        return s.state == parvex_protocol::snapshot::ScheduledState::Sending;
    });
}

void MailApp::tick() {
    UpdateScope update(*this);
    poll_account_connection();
    run_due_polls();
    if (conversation.mark_read_task && now() >= conversation.mark_read_task->due)
        run_mark_read_task();

    // A wake-up or a returning network: the engine syncs at once. The mark is used up either way.
    if (ports_.platform.take_system_event() && connected)
        request_json("mail.systemSync", nlohmann::json::object(), Intent::SystemSync{});

    tell_frontmost();
    tell_network(network_class_of(ports_.platform.network_cost()));

    (void)notice_drawn();
    sync_toast_pause();
    if (!notices.paused) {
        if (notices.action && notices.action->timer_runs() &&
            notices.action->elapsed >= notices::kToastWholeSeconds + std::chrono::seconds(1)) {
            notices.action.reset();
            redraw();
        }
        if (notices.discard &&
            notices.discard->elapsed >= notices::kToastWholeSeconds + std::chrono::seconds(1))
            commit_discards();
        expire_engine_notice();
    }
    // The undo-send toast counts down in whole seconds.
    if (snapshot && (snapshot->undo_send || snapshot->pending_send))
        redraw();
}

void MailApp::expire_engine_notice() {
    const auto& expiry = notices.expiry;
    if (!expiry || expiry->remaining.count() > 0)
        return;
    const Snapshot* shown = notice_snapshot();
    // An error notice stays until the user dismisses it.
    if (shown == nullptr || expiry->account != *account_id ||
        expiry->notice_id != shown->notice_id || shown->error)
        return;
    notices.expiry.reset();
    clear_engine_notice(shown->notice_id);
}

void MailApp::quit_watch() {
    UpdateScope update(*this);
    run_waiting_tasks();
    clear_menu_hover(true);

    if (ports_.platform.take_quit_request()) {
        // Releasing the deferred quit lets the desktop end the program; when none is pending
        // any more, the client quits by itself.
        if (request_close() && !ports_.platform.finish_deferred_quit())
            ports_.platform.quit();
    } else if (!quit_pending) {
        ports_.platform.drop_deferred_quit();
    }

    if (!bring_forward_pending)
        return;
    const bool snapshot_pending = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::Snapshot>();
    });
    // The moments the quit-while-sending toast shows, or the quit cannot go on by itself.
    if (!quit_pending || !connected || snapshot_sending() ||
        (awaiting_send_refresh && snapshot_pending)) {
        ports_.platform.bring_forward();
        bring_forward_pending = false;
    }
}

}  // namespace parvex_client::app
