// Account-scoped requests: the one place where the selected account's id goes into a request's
// parameters. With no account selected the caller's Intent and values are dropped silently; the
// rest (admission, the Undo gate, field changes, the bridge, failures) is the generic send's.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/drafts.hpp"
#include "parvex_protocol/reads.hpp"
#include "parvex_protocol/search.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"
#include "parvex_protocol/wire.hpp"

namespace parvex_client::app {
namespace {

constexpr std::int64_t kAccountWindowRows = 50;

using SentRequest = std::optional<std::uint64_t>;

}  // namespace

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::AccountOnly&) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(std::move(method), parvex_protocol::AccountParams{*account_id},
                            std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::ListWindow& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::reads::ListWindowParams params;
    params.account_id = *account_id;
    params.folder = parts.scope.folder;
    params.split = parts.scope.split;
    params.query = parts.scope.query;
    params.unread_only = parts.scope.unread_only;
    params.starred_only = parts.scope.starred_only;
    params.attachments_only = parts.scope.attachments_only;
    params.offset = static_cast<std::int64_t>(parts.offset);
    params.limit = kAccountWindowRows;
    params.include_drafts = true;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::Hydration& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::reads::ThreadReadParams params;
    params.account_id = *account_id;
    params.thread_id = parts.thread_id;
    params.before_message_id = parts.before_message_id;
    params.limit = parts.limit;
    params.defer_documents = false;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::InviteReply& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::reads::CalendarReplyParams params;
    params.account_id = *account_id;
    params.thread_id = parts.thread_id;
    params.message_id = parts.message_id;
    params.status = parts.status;
    params.uid = parts.uid;
    params.sequence = parts.sequence;
    params.organizer = parts.organizer;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::NeighbourDocument& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::reads::ThreadDocumentParams params;
    params.account_id = *account_id;
    params.thread_id = parts.thread_id;
    params.message_id = parts.message_id;
    params.load_remote_images = false;
    params.prefetch = true;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::DraftId& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(std::move(method),
                            parvex_protocol::drafts::DraftIdParams{*account_id, parts.draft_id},
                            std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::DemoDelivery& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(
        std::move(method),
        parvex_protocol::drafts::DemoNextDeliveryParams{*account_id, parts.unconfirmed},
        std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::SearchQuery& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::search::SearchSetParams params;
    params.account_id = *account_id;
    params.query = parts.query;
    params.unread_only = parts.unread_only;
    params.starred_only = parts.starred_only;
    params.attachments_only = parts.attachments_only;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::SearchSequence&) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(
        std::move(method), parvex_protocol::search::SearchSequenceParams{*account_id, std::nullopt},
        std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::Undo&) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::triage::UndoParams params;
    params.account_id = *account_id;
    return dispatch_request(std::move(method), params, std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::Thread& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(std::move(method),
                            parvex_protocol::triage::ThreadParams{*account_id, parts.thread_id},
                            std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::Triage& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(
        std::move(method),
        parvex_protocol::triage::TriageParams{*account_id, parts.thread_ids, parts.action},
        std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::SenderRule& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(
        std::move(method),
        parvex_protocol::triage::SenderRuleParams{*account_id, parts.kind, parts.value},
        std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::ImageSender& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(std::move(method),
                            parvex_protocol::triage::ImageSenderParams{*account_id, parts.sender},
                            std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::NoticeClear& parts) {
    if (!account_id)
        return std::nullopt;
    return dispatch_request(
        std::move(method),
        parvex_protocol::accounts::NoticeClearParams{*account_id, parts.notice_id},
        std::move(intent));
}

SentRequest MailApp::account_request(std::string method, Intent intent,
                                     const account_parts::AccountSwitch& parts) {
    if (!account_id)
        return std::nullopt;
    parvex_protocol::accounts::AccountSwitchParams params;
    params.account_id = *account_id;
    params.target_account_id = parts.target_account_id;
    params.folder = parts.folder;
    params.limit = kAccountWindowRows;
    params.include_drafts = true;
    return dispatch_request(std::move(method), params, std::move(intent));
}

void MailApp::toggle_row_star(const SnapshotScope& scope, const std::string& id) {
    if (!list_row_action_is_current(scope, id))
        return;
    const auto& rows = rows_shown();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    if (row == rows.end())
        return;
    const std::string action = row->starred ? "unstar" : "star";
    (void)account_request("thread.triage", Intent::Mutation{}, account_parts::Triage{{id}, action});
    redraw();
}

}  // namespace parvex_client::app
