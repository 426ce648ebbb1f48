// Links the desktop hands the running client (parvex:// links, share links and mailto: links),
// and the intake of new drafts that start outside the composer: they wait in one slot until the
// mailbox can take them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app_log.hpp"
#include "parvex_client/app/links.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"

namespace parvex_client::app {
namespace {

constexpr auto kNewDraftWait = std::chrono::seconds(120);
constexpr std::size_t kMailtoLimit = 65'536;
constexpr auto kWaitingTaskPeriod = std::chrono::milliseconds(250);

}  // namespace

void MailApp::handle_links(const std::vector<std::string>& urls) {
    UpdateScope update(*this);
    for (const auto& url : urls) {
        if (auto id = links::share_id(url)) {
            ports_.platform.bring_forward();
            const Instant received = now();
            if (!try_take_share(*id, received))
                queue_share(*id, received);
            redraw();
            return;
        }
    }
    for (const auto& url : urls) {
        if (auto link = links::parse(url)) {
            open_app_link(std::move(*link));
            redraw();
            return;
        }
    }
    for (const auto& url : urls) {
        if (url.size() <= kMailtoLimit && links::is_mailto(url)) {
            queue_mailto(url);
            return;
        }
    }
    if (!urls.empty())
        kAppLog.info("incoming_link_ignored", {});
}

bool MailApp::creating_draft() const {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& e) { return e.second.template is<Intent::ComposeDraft>(); });
}

void MailApp::queue_mailto(std::optional<std::string> mailto) {
    ports_.platform.bring_forward();
    // A share's draft request is under way: this request waits until that share is done.
    if (pending_share && pending_share->requested) {
        drop_dead_share();
        if (pending_share) {
            mailtos_after_share.push_back(std::move(mailto));
            return;
        }
    }
    if (pending_new_draft)
        return;
    if (!mailto && creating_draft())
        return;
    if (composer && !composer->delivery) {
        composer->body.freeze();
        ports_.editor.set_editable(false);
    }
    pending_new_draft = NewDraftRequest{std::move(mailto)};
    new_draft_since = now();
    new_draft_save_asked = false;
    (void)try_open_mailto();
    redraw();
}

bool MailApp::try_open_mailto() {
    if (!pending_new_draft)
        return true;
    if (now() - new_draft_since > kNewDraftWait) {
        const bool link = pending_new_draft->mailto.has_value();
        pending_new_draft.reset();
        if (drop_share())
            report_error("What you shared couldn't be opened in a new draft. Share it again.");
        else if (link)
            report_error("The email link could not be opened. Try it again.");
        else
            report_error("The new message could not be opened. Try it again.");
        redraw();
        return true;
    }
    if (!connected || changing_account() || dialog_open || !snapshot ||
        connect::needs_sign_in(*snapshot))
        return false;
    const auto account = new_message_account();
    if (!account)
        return false;
    if (!composer) {
        if (creating_draft())
            return false;
    } else {
        if (composer->pending_action || composer->request_in_flight || creating_draft())
            return false;
        if (!composer->revision_saved()) {
            if (!composer->save_in_flight && !new_draft_save_asked) {
                new_draft_save_asked = true;
                save_draft();
            }
            return false;
        }
        if (composer->save_in_flight || composer->deleting ||
            composer->sync != composer::SyncState::Idle)
            return false;
    }

    auto waiting = std::move(*pending_new_draft);
    pending_new_draft.reset();
    if (!waiting.mailto) {
        open_draft(std::nullopt);
        return true;
    }
    const std::uint64_t number = ++draft_generation;
    if (pending_share && !pending_share->requested)
        pending_share->requested = number;
    std::optional<std::string> open_id;
    std::optional<std::uint64_t> open_edits;
    if (composer) {
        open_id = composer->draft_id;
        open_edits = composer->edits;
    } else {
        // The composer opens at once and fills in when the engine has made the draft.
        composer::Composer c;
        c.account_id = *account;
        c.session = ++composer_sessions;
        c.sync = composer::SyncState::Creating;
        composer = std::move(c);
    }
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account;
    params.format = "html";
    params.mailto = *waiting.mailto;
    request("draft.create", params,
            Intent::ComposeDraft{*account, open_id, open_edits, number, {}, true});
    ports_.window.focus(focus.main);
    redraw();
    return true;
}

void MailApp::run_waiting_tasks() {
    const Instant at = now();
    if (waiting_tasks_ran && at - *waiting_tasks_ran < kWaitingTaskPeriod)
        return;
    waiting_tasks_ran = at;
    UpdateScope update(*this);
    (void)try_open_mailto();
    // Requests that waited for a share's draft request.
    if (!mailtos_after_share.empty()) {
        if (pending_share && pending_share->requested)
            drop_dead_share();
        if (!pending_share) {
            auto waiting = std::exchange(mailtos_after_share, {});
            for (auto& mailto : waiting)
                queue_mailto(std::move(mailto));
        }
    }
    if (!waiting_shares.empty()) {
        auto shares = std::exchange(waiting_shares, {});
        for (auto& share : shares) {
            if (!try_take_share(share.id, share.received))
                waiting_shares.push_back(std::move(share));
        }
    }
    if (attach_share_waits && try_attach_share())
        attach_share_waits = false;
}

}  // namespace parvex_client::app
