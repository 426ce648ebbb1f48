// Frames and the view-models derived from the state.
#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

void MailApp::redraw() {
    ports_.window.notify();
}

void MailApp::run_next_frame(const WindowFacts& facts) {
    window_facts = facts;
    note_reader_facts(facts);
    auto tasks = std::exchange(next_frame_, {});
    for (auto& task : tasks)
        task(*this, facts);
    run_settings_requests();
}

StatusView MailApp::status_view() const {
    StatusView view;
    view.text = notices.status;
    view.details = connected ? notices.details : notices.loss_details;
    view.connected = connected;
    view.cancel_sign_in = connection.sign_in_started();
    view.restart_engine = engine_lost;
    return view;
}

ListView MailApp::list_view() const {
    ListView view;
    view.folder = list.folder;
    view.split = list.split;
    view.window_start = list.window_start;
    view.total = snapshot ? snapshot->total : 0;
    const auto& rows = rows_shown();
    view.rows.reserve(rows.size());
    for (const auto& row : rows) {
        ListRowView r;
        r.id = row.id;
        r.subject = row.subject;
        r.from = row.from;
        r.snippet = row.snippet;
        r.date = row.date;
        r.unread = row.unread;
        r.starred = row.starred;
        r.selected = selected == row.id;
        r.checked = list.checked.contains(row.id);
        r.draft_only = row.draft_only;
        view.rows.push_back(std::move(r));
    }
    return view;
}

}  // namespace parvex_client::app
