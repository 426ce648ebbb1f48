// Asking for a fresh snapshot of the view now shown; the client never patches its mailbox view
// from change answers.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "json_values.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {

void MailApp::refresh() {
    if (!connected || connection.sign_in_started())
        return;
    const SnapshotScope current = list_scope();
    const bool search_pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* s = e.second.template get<Intent::Search>();
        return s && s->generation == search_generation && s->scope == current;
    });
    if (search_pending)
        return;  // the search answer brings the list
    SnapshotScope scope = current;
    if (!account_id && connection.restore_account)
        scope = SnapshotScope{};  // the Inbox, split All, for the account the engine shows
    const bool same_pending = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
        const auto* s = e.second.template get<Intent::Snapshot>();
        return s && s->generation == snapshot_generation && s->scope == scope;
    });
    if (same_pending)
        return;
    ++snapshot_generation;
    parvex_protocol::reads::SnapshotParams params;
    params.account_id = account_id;
    params.folder = scope.folder;
    params.split = scope.split;
    params.query = scope.query;
    params.offset = static_cast<std::int64_t>(scope.offset);
    params.limit = 50;
    params.unread_only = scope.unread_only;
    params.starred_only = scope.starred_only;
    params.attachments_only = scope.attachments_only;
    params.include_drafts = true;
    snapshot_request = scope;
    (void)dispatch_request("state.snapshot", params,
                           Intent::Snapshot{std::move(scope), snapshot_generation});
    refresh_context();
}

void MailApp::refresh_after_mutation(const nlohmann::json& result) {
    const nlohmann::json* answered = nullptr;
    const nlohmann::json* revision = nullptr;
    if (result.is_object()) {
        if (auto it = result.find("accountId"); it != result.end() && it->is_string())
            answered = &*it;
        if (auto it = result.find("revision"); it != result.end())
            revision = &*it;
    }
    const bool shown_account =
        answered ? (account_id && answered->get_ref<const std::string&>() == *account_id)
                 : !account_id;
    if (shown_account && revision && whole_number(*revision)) {
        max_revision = std::max(max_revision, *whole_number(*revision));
        if (snapshot && shown_scope && *shown_scope == list_scope() &&
            max_revision <= snapshot->revision)
            return;
    }
    refresh();
}

}  // namespace parvex_client::app
