#include "parvex_client/notices/notices.hpp"

#include <nlohmann/json.hpp>

namespace parvex_client::notices {

Notices::Notices(std::string status_text, Instant now)
    : status(std::move(status_text)), last_tick(now) {}

void Notices::advance(Instant now) {
    const auto d = std::chrono::duration_cast<milliseconds>(now - last_tick);
    last_tick = now;
    if (paused || d.count() <= 0)
        return;
    const auto grow = [&](milliseconds& m) {
        m = m > milliseconds::max() - d ? milliseconds::max() : m + d;
    };
    if (action && action->timer_runs())
        grow(action->elapsed);
    if (expiry)
        expiry->remaining = expiry->remaining > d ? expiry->remaining - d : milliseconds{0};
    if (discard && drawn_key && drawn_key->starts_with("discard:"))
        grow(discard->elapsed);
}

std::optional<std::string_view> action_copy(std::string_view method, std::string_view action,
                                            std::size_t count, bool restore) {
    const bool one = count == 1;
    if (method == "thread.removeLabels")
        return "Labels removed";
    if (method == "thread.label") {
        if (action == "move")
            return one ? "Conversation moved" : "Conversations moved";
        if (action == "apply" || action == "remove")
            return "Labels updated";
        return std::nullopt;
    }
    if (method != "thread.triage")
        return std::nullopt;
    struct Copy {
        std::string_view action;
        std::string_view text;
    };
    static constexpr Copy kCopies[] = {
        {"archive", "Marked Done"},      {"trash", "Moved to Trash"},
        {"spam", "Marked as Spam"},      {"not-spam", "Marked as Not Spam"},
        {"not-done", "Marked Not Done"}, {"read", "Marked as read"},
        {"unread", "Marked as unread"},  {"star", "Starred"},
        {"unstar", "Unstarred"},         {"important", "Moved to Important"},
        {"other", "Moved to Other"},
    };
    if (action == "restore")
        return restore ? "Moved to Inbox" : "Marked Not Done";
    if (action == "mute")
        return one ? "Conversation muted" : "Conversations muted";
    if (action == "unmute")
        return one ? "Conversation unmuted" : "Conversations unmuted";
    for (const auto& c : kCopies) {
        if (c.action == action)
            return c.text;
    }
    return std::nullopt;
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
