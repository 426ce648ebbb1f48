// MailApp's native actions: engine answers turned into desktop calls (files, printing, links,
// the unsubscribe dialog) and new-mail notifications with their acknowledgement.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

std::optional<std::string> native_text(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object())
        return std::nullopt;
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}


}  // namespace

parvex_base::Result<void, std::string> MailApp::handle_native_response(
    std::string_view action, const nlohmann::json& answer) {
    // The window may have moved to another account while the engine worked: such an answer
    // must not open, print or show anything.
    const auto answered = native_text(answer, "accountId");
    const bool shown = answered == account_id;
    const bool in_settings = action == "vacation" && answered && settings_panel.account_id &&
                             *settings_panel.account_id == *answered;
    if (!shown && !in_settings)
        return {};

    const bool known = action == "open" || action == "download" || action == "quick-look" ||
                       action == "print" || action == "vacation" || action == "unsubscribe";
    if (!known)
        return parvex_base::Err{"Unknown native action: " + std::string(action)};
    if ((action == "open" || action == "download" || action == "quick-look") &&
        !native_text(answer, "path"))
        return parvex_base::Err{std::string("No downloaded attachment path")};
    if (action == "print" && !native_text(answer, "text"))
        return parvex_base::Err{std::string("No printable conversation returned")};
    if (action == "vacation" && !native_text(answer, "url"))
        return parvex_base::Err{std::string("No vacation settings URL")};
    if (action == "unsubscribe")
        return open_unsubscribe_dialog(answer);
    if (auto refusal = ports_.platform.native_response(action, answer))
        return parvex_base::Err{std::move(*refusal)};
    return {};
}

void MailApp::deliver_notifications(const Snapshot& s) {
    for (const auto& n : s.notifications) {
        if (n.sequence <= last_notification)
            continue;
        last_notification = n.sequence;
        const std::uint64_t sequence = n.sequence;
        std::weak_ptr<MailApp*> weak = self_;
        auto shown = [weak, kept = s.account_id, sequence](std::optional<std::string> failure) {
            auto self = weak.lock();
            if (!self)
                return;
            MailApp& app = **self;
            if (app.account_id != kept)
                return;
            if (failure)
                app.report_error("Notification could not be shown. " + *failure);
            // Shown or not, the engine must not offer it again.
            app.acknowledge_notification(sequence);
            app.redraw();
        };
        if (auto refused = ports_.platform.deliver_notification(s.account_id, n.id, n.title, n.body,
                                                                std::move(shown))) {
            report_error(*refused);
            acknowledge_notification(sequence);
        }
    }
}

void MailApp::acknowledge_notification(std::uint64_t sequence) {
    if (!account_id)
        return;
    request("notifications.ack",
            parvex_protocol::accounts::NotificationsAckParams{*account_id,
                                                              static_cast<std::int64_t>(sequence)},
            Intent::Mutation{});
}

}  // namespace parvex_client::app
