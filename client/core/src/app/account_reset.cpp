// The window moving to another account: everything that belonged to the account shown so far
// goes, and text the user has not sent stays (the open composer is carried across when it has
// something to lose).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

constexpr std::string_view kCarriedDraftStatus =
    "This draft's account isn't open. Your text is preserved below.";

bool blank_text(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The engine's copy of the draft is dropped with the state that held it.
void reset_draft_sync(composer::Composer& c) {
    c.sync = composer::SyncState::Idle;
    c.engine_copy.reset();
}

}  // namespace

void MailApp::prune_settled_quick_replies() {
    std::erase_if(quick_replies, [](const auto& entry) {
        const composer::QuickReply& q = entry.second;
        return blank_text(q.text) && !q.saving && !q.discarding && !q.handing_over &&
               q.state != composer::QuickReplyState::Creating;
    });
}

void MailApp::reset_account_view(const std::string& account) {
    // The folder asked for with the switch is used once; a label of the account left is not the
    // new account's, while the inbox and the system folders are every account's.
    if (auto asked = std::exchange(connection.switch_folder, std::nullopt))
        list.folder = std::move(*asked);
    else if (list.folder.starts_with("label:"))
        list.folder = "Inbox";
    connection.pending_switch.reset();
    connection.restore_account.reset();
    connection.restore_error.reset();

    // The row under a still pointer does not light up until the pointer moves.
    clear_hover_target();
    // Answers of the account left (lists, snapshots, searches, the reader's reads) no longer fit.
    ++reader_generation;
    ++snapshot_generation;
    ++list_generation;
    ++search_generation;
    account_id = account;

    notices.action.reset();
    settings_panel.begin_account_transition();

    // The reader, the composer (unless carried), settled quick replies and the time picker.
    if (snapshot)
        cache_current_account_snapshot();
    snapshot.reset();
    shown_scope.reset();
    selected.reset();
    reader_shown = false;
    conversation.thread.reset();
    clear_html();
    composer.reset();
    prune_settled_quick_replies();
    time_picker.reset();
    unsubscribe_chooser.reset();

    reader.warmup = reader::ReaderWarmup::fresh();
    list.clear_checked();
    // (Copied from one default made once: g++ 12 misreads a temporary's maps as uninitialised.)
    static const paging::PagingState kFreshPaging;
    paging = kFreshPaging;
    list.provisional.clear();
    list.window_start = 0;
    list.pending_filters.reset();
    list.split = "All";
    search.query.clear();
    search.panel.reset();
    search.submitted.clear();
    search.active = false;
    search.restoring = false;
    search.filter_menu_open = false;
    search.return_folder.reset();
    search.unread_only = false;
    search.starred_only = false;
    search.attachments_only = false;
    max_revision = 0;
    announced_revision = 0;

    // The context panel describes nothing of the new account yet.
    context.account_id.reset();
    context.thread_id.reset();
    context.has_recent = false;
    context.recent_in_flight = false;
    context.clear();
    context.logos.clear();
    context.redraw();

    // Notification sequences are the account's own: the next account's start low.
    last_notification = 0;
}

std::optional<std::string> MailApp::reset_account_keeping_text(const std::string& account,
                                                               bool keep) {
    const std::string snapshot_account = snapshot ? snapshot->account_id : std::string();

    // The composer is carried unless it has nothing to lose: `keep` not asked, its edits saved
    // (and no read of its body in flight), and its draft the account left's or none.
    std::optional<composer::Composer> carried;
    if (composer && (keep || !composer->revision_saved() ||
                     (!composer->account_id.empty() && composer->account_id != snapshot_account))) {
        carried = std::move(composer);
        composer.reset();
        if (carried->quick_reply)
            quick_replies.erase(*carried->quick_reply);
    }

    reset_account_view(account);

    std::optional<std::string> refused;
    if (!connected) {
        refused = "Restart the mail engine before switching accounts.";
    } else {
        connection.switch_transition = true;
        connection.switch_target = account;
        connection.switch_started = now();
        parvex_protocol::accounts::AccountSwitchParams params;
        params.account_id = snapshot_account.empty() ? account : snapshot_account;
        params.target_account_id = account;
        params.folder = list.folder;
        params.split = list.split;
        params.limit = 50;
        params.include_drafts = true;
        request("account.switch", params, Intent::AccountSwitch{account});
    }

    if (carried) {
        // Typed text is never lost to a switch that did not go ahead.
        if (!refused) {
            reset_draft_sync(*carried);
            const bool third_account =
                !carried->account_id.empty() && carried->account_id != snapshot_account;
            if (!third_account) {
                // The draft now belongs to the new account: saved there anew, as changed.
                carried->account_id = account;
                carried->quick_reply.reset();
                carried->baseline.reset();
                carried->settings = {};
                ++carried->edits;
                carried->status = std::string(kCarriedDraftStatus);
            }
        }
        composer = std::move(carried);
    }
    redraw();
    return refused;
}

}  // namespace parvex_client::app
