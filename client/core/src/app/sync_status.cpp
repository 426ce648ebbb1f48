// The sync problem's button and the sync status line of the account shown.
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

std::string MailApp::sync_reason() const {
    const Snapshot* shown = connection.pending_view && connection.pending_view->snapshot
                                ? connection.pending_view->snapshot.get()
                                : snapshot.get();
    return sync_problem::reason(connected, notices.status, shown);
}

void MailApp::resolve_sync_problem(const sync_problem::SyncProblem& problem) {
    using Kind = sync_problem::SyncProblem::Kind;
    // While an account switch settles only a restart acts: the problem may be the old account's.
    const bool settling = connection.switch_transition || connection.pending_view.has_value();
    if (problem.kind != Kind::EngineStopped && settling)
        return;
    switch (problem.kind) {
        case Kind::Blocked:
        case Kind::Unreachable:
            run_command(commands::CommandKind::Refresh);
            break;
        case Kind::SignInAgain:
            if (snapshot && snapshot->mode == "gmail")
                prepare_account_connection(true);
            break;
        case Kind::EngineStopped:
            restart_engine();
            break;
    }
}

std::optional<std::string> MailApp::sync_hint(double now_ms) const {
    return sync_problem::sync_hint(connected, notices.status, snapshot.get(), now_ms);
}

}  // namespace parvex_client::app
