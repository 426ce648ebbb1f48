#include "parvex_client/notices/notices.hpp"

#include <nlohmann/json.hpp>

namespace parvex_client::notices {

Notices::Notices(std::string status_text, Instant now)
    : status(std::move(status_text)), last_tick(now) {}

void Notices::advance(Instant now) {
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - last_tick);
    last_tick = now;
    if (paused || elapsed.count() <= 0)
        return;
    if (action && action->phase != ActionNotice::Phase::Awaiting)
        action->shown += elapsed;
    if (!discards.empty())
        discard_shown += elapsed;
    if (sync_notice)
        sync_notice->remaining =
            sync_notice->remaining > elapsed ? sync_notice->remaining - elapsed : milliseconds{0};
}

std::optional<FieldChange> FieldChange::from_request(std::string_view method,
                                                     const nlohmann::json& params) {
    if (!params.is_object())
        return std::nullopt;
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = params.find(key);
        if (it == params.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    if (method == "thread.markRead")
        return FieldChange{Kind::Label, "UNREAD", false};
    if (method == "thread.label") {
        auto action = text("action");
        auto label = text("labelId");
        if (!action || !label)
            return std::nullopt;
        if (*action == "apply")
            return FieldChange{Kind::Label, *label, true};
        if (*action == "remove")
            return FieldChange{Kind::Label, *label, false};
        return std::nullopt;
    }
    if (method != "thread.triage")
        return std::nullopt;
    auto action = text("action");
    if (!action)
        return std::nullopt;
    if (*action == "read")
        return FieldChange{Kind::Label, "UNREAD", false};
    if (*action == "unread")
        return FieldChange{Kind::Label, "UNREAD", true};
    if (*action == "star")
        return FieldChange{Kind::Label, "STARRED", true};
    if (*action == "unstar")
        return FieldChange{Kind::Label, "STARRED", false};
    if (*action == "mute")
        return FieldChange{Kind::Mute, {}, true};
    if (*action == "unmute")
        return FieldChange{Kind::Mute, {}, false};
    if (*action == "archive")
        return FieldChange{Kind::Inbox, {}, false};
    if (*action == "not-done")
        return FieldChange{Kind::Inbox, {}, true};
    return std::nullopt;
}

}  // namespace parvex_client::notices
