// Links the desktop hands the running client: parvex:// links and mailto: links.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app_log.hpp"
#include "parvex_client/app/links.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/drafts.hpp"

namespace parvex_client::app {

void MailApp::handle_links(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (links::share_id(url)) {
            // Shares are taken over by the share intake; until it exists they wait on disk.
            kAppLog.info("share_link_ignored", {});
        } else if (auto link = links::parse(url)) {
            open_app_link(std::move(*link));
        } else if (links::is_mailto(url)) {
            queue_mailto(url);
        } else {
            kAppLog.info("incoming_link_ignored", {});
        }
    }
    redraw();
}

void MailApp::queue_mailto(std::optional<std::string> mailto) {
    queued_mailtos.push_back(std::move(mailto));
    ports_.platform.bring_forward();
    open_queued_mailto();
}

void MailApp::open_queued_mailto() {
    // An open composer is never replaced: its text would be lost.
    if (queued_mailtos.empty() || !connected || !account_id || !snapshot || composer ||
        changing_account())
        return;
    // A new message on its way becomes the composer soon: the link waits for it to close.
    if (std::any_of(intents.begin(), intents.end(),
                    [](const auto& e) { return e.second.template is<Intent::ComposeDraft>(); }))
        return;
    auto mailto = std::move(queued_mailtos.front());
    queued_mailtos.erase(queued_mailtos.begin());
    const std::uint64_t number = ++draft_generation;
    composer::Composer c;
    c.account_id = *account_id;
    c.session = ++composer_sessions;
    c.sync = composer::SyncState::Creating;
    composer = std::move(c);
    parvex_protocol::drafts::DraftCreateParams params;
    params.account_id = *account_id;
    params.format = "html";
    if (mailto)
        params.mailto = *mailto;
    request("draft.create", params,
            Intent::ComposeDraft{*account_id, std::nullopt, std::nullopt, number, {}, true});
    redraw();
}

}  // namespace parvex_client::app
