// Incoming shares: a share link's folder is taken over (checked, its files copied into the
// client's staging folder, the share folder removed), its text becomes a new draft through the
// mailto intake, and its files are then attached to that draft. At most one share is in progress;
// another waits for its turn, at most 120 s after its link arrived.
#include <algorithm>

#include "app_log.hpp"
#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

constexpr auto kShareWait = std::chrono::seconds(120);
constexpr std::string_view kShareNotOpened =
    "What you shared couldn't be opened in a new draft. Share it again.";
constexpr std::string_view kFilesNotAttached =
    "The files you shared couldn't be attached. Share them again.";

}  // namespace

bool MailApp::try_take_share(const std::string& id, Instant received) {
    drop_dead_share();
    if (!share_folders) {
        kAppLog.info("share_link_ignored", {});
        return true;
    }
    if (!pending_share && !pending_new_draft) {
        std::error_code ignored;
        std::filesystem::remove_all(share_folders->staging, ignored);
        auto taken = share_in::take(*share_folders, id);
        if (!taken.ok()) {
            report_error(taken.error());
            redraw();
            return true;
        }
        PendingShare share;
        share.folder = share_folders->staging / id;
        share.files = std::move(taken->files);
        share.since = now();
        pending_share = std::move(share);
        queue_mailto(share_in::mailto_link(taken->body));
        return true;
    }
    if (now() - received <= kShareWait)
        return false;
    std::error_code ignored;
    std::filesystem::remove_all(share_folders->inbox / id, ignored);
    report_error(kShareNotOpened);
    redraw();
    return true;
}

void MailApp::queue_share(std::string id, Instant received) {
    waiting_shares.push_back(WaitingShare{std::move(id), received});
}

bool MailApp::drop_share() {
    if (!pending_share)
        return false;
    std::error_code ignored;
    if (!pending_share->folder.empty())
        std::filesystem::remove_all(pending_share->folder, ignored);
    pending_share.reset();
    attach_share_waits = false;
    return true;
}

void MailApp::drop_dead_share() {
    if (!pending_share)
        return;
    const auto& share = *pending_share;
    bool alive = false;
    if (!share.requested) {
        alive = pending_new_draft.has_value();
    } else if (!share.draft_id) {
        alive = std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
            const auto* create = e.second.template get<Intent::ComposeDraft>();
            return create && create->number == *share.requested;
        });
    } else if (share.attaching) {
        const bool attach_in_flight =
            std::any_of(intents.begin(), intents.end(), [&](const auto& e) {
                const auto* c = e.second.template get<Intent::Composer>();
                return c && c->composer.kind == composer::ComposerIntent::Kind::Attach &&
                       c->composer.draft_id == *share.draft_id;
            });
        const bool attach_waits = composer && composer->draft_id == *share.draft_id &&
                                  composer->pending_action == composer::PendingAction::Attach;
        alive = attach_in_flight || attach_waits;
    } else {
        alive = now() - share.since <= kShareWait;
    }
    if (!alive)
        (void)drop_share();
}

void MailApp::share_draft_created(std::uint64_t number, const std::string& draft_id) {
    if (!pending_share || pending_share->requested != number)
        return;
    if (composer && composer->draft_id == draft_id && !pending_share->files.empty()) {
        pending_share->draft_id = draft_id;
        pending_share->since = now();
        if (!try_attach_share())
            attach_share_waits = true;
        return;
    }
    const bool had_files = !pending_share->files.empty();
    (void)drop_share();
    // A share of text only ends here: its draft already holds the text.
    if (had_files)
        report_error(kFilesNotAttached);
}

bool MailApp::try_attach_share() {
    if (!pending_share || pending_share->attaching)
        return true;
    if (pending_share->draft_id && composer && composer->draft_id == *pending_share->draft_id) {
        pending_share->attaching = true;
        if (!composer->pending_action && !composer->request_in_flight) {
            request_composer_attach(pending_share->files);
            return true;
        }
        pending_share->attaching = false;
        if (now() - pending_share->since <= kShareWait)
            return false;
    }
    (void)drop_share();
    report_error(kFilesNotAttached);
    redraw();
    return true;
}

}  // namespace parvex_client::app
