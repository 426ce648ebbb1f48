// What the window tells the engine (frontmost, network cost), the periodic tick, and the context
// panel's one request.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/accounts.hpp"
#include "parvex_protocol/context.hpp"

namespace parvex_client::app {

void MailApp::tell_frontmost() {
    if (!connected || frontmost_sent == std::optional<bool>(window_active))
        return;
    const bool in_flight = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::Frontmost>();
    });
    if (in_flight)
        return;
    request("mail.setFrontmost", parvex_protocol::accounts::SetFrontmostParams{window_active},
            Intent::Frontmost{window_active});
}

void MailApp::tell_network(std::uint8_t cost) {
    if (!connected || cost == network_sent)
        return;
    const bool in_flight = std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::Network>();
    });
    if (in_flight)
        return;
    using parvex_protocol::snapshot::Network;
    const Network network = cost == 1   ? Network::Metered
                            : cost == 2 ? Network::Constrained
                                        : Network::Unmetered;
    network_sent = cost;
    request("mail.setNetwork", parvex_protocol::accounts::SetNetworkParams{network},
            Intent::Network{cost});
}

void MailApp::tick() {
    UpdateScope update(*this);
    poll_account_connection();
    run_due_polls();
    if (conversation.mark_read_task && now() >= conversation.mark_read_task->due)
        run_mark_read_task();
    tell_frontmost();
    if (network_sent == 255) {
        std::uint8_t cost = 0;
        if (auto c = ports_.platform.network_cost())
            cost = (*c >= 0 && *c <= 2) ? static_cast<std::uint8_t>(*c) : std::uint8_t{3};
        tell_network(cost);
    }
}

void MailApp::refresh_context() {
    // The panel describes the open conversation, else the one the list cursor stands on.
    const std::optional<std::string> target = selected;
    if (!connected || !account_id || !target || target->starts_with("draft") ||
        context.recent_in_flight)
        return;
    context.account_id = account_id;
    context.thread_id = target;
    auto slot = std::make_shared<CallbackSlot>();
    slot->callback = [](MailApp& app, const CallbackOutcome& outcome) {
        app.context.recent_in_flight = false;
        if (outcome.value != nullptr)
            app.context.has_recent = true;
        app.context.redraw();
    };
    nlohmann::json params = {{"accountId", *account_id}, {"threadId", *target}};
    context.recent_in_flight = true;
    if (!dispatch_json("context.recent", std::move(params),
                       Intent::Callback{"context.recent", std::move(slot)}))
        context.recent_in_flight = false;
}

}  // namespace parvex_client::app
