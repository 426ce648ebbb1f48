// The application request path: every call MailApp makes to the engine goes through `send`.
#include <exception>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {
namespace {

bool undo_gated(std::string_view method) {
    return method == "thread.label" || method == "thread.triage" || method == "thread.removeLabels";
}

}  // namespace

std::optional<std::uint64_t> MailApp::send(std::string method, const ParamsWriter& write,
                                           Intent intent) {
    nlohmann::json params;
    try {
        parvex_base::json::ValueWriter w;
        write(w);
        params = w.take();
    } catch (const std::exception& e) {
        request_failed(std::move(intent), e.what());
        redraw();
        return std::nullopt;
    }
    return send_value(std::move(method), std::move(params), std::move(intent));
}

void MailApp::request_json(std::string method, nlohmann::json params, Intent intent) {
    (void)send_value(std::move(method), std::move(params), std::move(intent));
}

std::optional<std::uint64_t> MailApp::dispatch_json(std::string method, nlohmann::json params,
                                                    Intent intent) {
    return send_value(std::move(method), std::move(params), std::move(intent));
}

std::optional<std::uint64_t> MailApp::send_value(std::string method, nlohmann::json&& params,
                                                 Intent intent) {
    // The bulk gate refuses changes while a bulk operation runs (it reports the refusal itself)
    // and turns a change of more than 50 conversations into a bulk operation.
    auto admitted = admit_paging_request(method, params, std::move(intent));
    if (!admitted)
        return std::nullopt;

    // Undo gate: a label or triage call waits while an Undo asked for before its action's answer
    // is still pending.
    if (undo_gated(method) && notices.action && notices.action->pending() &&
        notices.action->pending()->undo_requested) {
        request_failed(std::move(*admitted), "Wait for Undo to finish.");
        redraw();
        return std::nullopt;
    }

    std::optional<nlohmann::json> field_params;
    if (notices::FieldChange::from_request(method, params))
        field_params = params;
    std::optional<nlohmann::json> notice_params;
    if (undo_gated(method))
        notice_params = params;

    auto accepted = ports_.bridge.request(method, std::move(params));
    if (!accepted.ok()) {
        request_failed(std::move(*admitted), std::move(accepted).error());
        redraw();
        return std::nullopt;
    }
    const std::uint64_t id = accepted.value();
    const bool bulk = admitted->is<Intent::Paging>();
    // The intent is filed before anything can answer it: answers reach MailApp only through the
    // event pump, after this update.
    intents.insert_or_assign(id, std::move(*admitted));
    if (field_params)
        begin_field_triage(id, method, *field_params);
    if (notice_params && !bulk) {
        if (begin_action_notice(id, method, *notice_params))
            redraw();
    }
    return id;
}

}  // namespace parvex_client::app
