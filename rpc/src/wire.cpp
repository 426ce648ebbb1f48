#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::wire {

namespace snap = parvex_protocol::snapshot;

// The model's and the wire's enumerations list their values in the same order (a test compares
// their wire names value by value).
template <typename To, typename From>
static To wire_same_enum(From value) {
    return static_cast<To>(static_cast<std::uint8_t>(value));
}

snap::Reminder reminder(const parvex_model::mail::Reminder& r) {
    return {r.at, wire_same_enum<snap::ReminderRule>(r.rule), r.baseline_message_id,
            r.baseline_date};
}

parvex_protocol::reader::MailThread thread(const parvex_model::mail::Thread& t) {
    parvex_protocol::reader::MailThread out;
    out.id = t.id;
    out.subject = t.subject;
    out.body_hydrated = t.body_hydrated;
    out.metadata_unavailable = t.metadata_unavailable;
    out.metadata_incomplete = t.metadata_incomplete;
    out.snippet = t.snippet;
    out.labels = t.labels;
    out.active_labels = t.active_labels();
    bool active = false;
    for (const auto& m : t.messages) {
        const auto& labels = m.labels ? *m.labels : t.labels;
        const bool trashed = std::any_of(labels.begin(), labels.end(), [](const std::string& l) {
            return l == "SPAM" || l == "TRASH";
        });
        if (!trashed) {
            active = true;
            break;
        }
    }
    out.has_active_messages = active;
    out.snoozed_until = t.snoozed_until;
    out.reminded_at = t.reminded_at;
    out.muted = t.muted;
    if (t.reminder)
        out.reminder = reminder(*t.reminder);
    return out;
}

parvex_protocol::reader::MailAttachment attachment(const parvex_model::mail::Attachment& a) {
    parvex_protocol::reader::MailAttachment out;
    out.id = a.id;
    out.message_id = a.message_id;
    out.name = a.name;
    out.size = a.size;
    out.local_id = a.local_id;
    out.content_type = a.content_type;
    out.content_id = a.content_id;
    out.embedded = a.embedded;
    out.disposition = a.disposition;
    out.part_id = a.part_id;
    return out;
}

snap::ScheduledSend scheduled(const parvex_model::operation::ScheduledSend& s) {
    return {s.account_id, s.draft_id, s.at, wire_same_enum<snap::ScheduledKind>(s.kind),
            wire_same_enum<snap::ScheduledState>(s.state), s.error};
}

snap::MailPreferences preferences(parvex_model::preferences::MailPreferences p) {
    snap::MailPreferences out;
    out.signature = std::move(p.signature);
    out.signature_replies = p.signature_replies;
    for (auto& s : p.snippets)
        out.snippets.push_back({std::move(s.id), std::move(s.name), std::move(s.body)});
    for (auto& s : p.splits)
        out.splits.push_back(
            {std::move(s.id), std::move(s.name), std::move(s.query), s.hide_empty, std::move(s.icon)});
    out.recent_searches = std::move(p.recent_searches);
    for (auto& r : p.blocked_senders)
        out.blocked_senders.push_back(
            {wire_same_enum<snap::SenderRuleKind>(r.kind), std::move(r.value)});
    out.image_senders = std::move(p.image_senders);
    out.notifications = p.notifications;
    out.notify_for = std::move(p.notify_for);
    out.badge = wire_same_enum<snap::BadgeCount>(p.badge);
    out.sync_drafts = p.sync_drafts;
    out.after_triage = wire_same_enum<snap::AfterTriage>(p.after_triage);
    out.default_reply_all = p.default_reply_all;
    out.mark_read = wire_same_enum<snap::MarkRead>(p.mark_read);
    out.undo_send_seconds = p.undo_send_seconds;
    out.split_order = std::move(p.split_order);
    out.hidden_splits = std::move(p.hidden_splits);
    out.dismissed_suggestions = std::move(p.dismissed_suggestions);
    out.split_icons = std::move(p.split_icons);
    return out;
}

}  // namespace parvex_rpc::rpc::wire
