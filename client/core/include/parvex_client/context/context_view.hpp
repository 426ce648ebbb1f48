// What the context panel draws, built afresh each frame from the panel's state and the client's
// records: the overview when no conversation is in focus, else the contact card, the other people
// of the conversation, its facts and label chips, its attachments and the recent conversations
// with the contact; the search tips while a search is being typed. Pure; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/context/context_panel.hpp"
#include "parvex_protocol/reader.hpp"
#include "parvex_protocol/rows.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::context {

struct ContactView {
    std::string email;
    std::string name;
    std::optional<std::string> avatar_png;
    bool name_shown = false;  // the name differs from the address
    bool copied = false;      // the copy-address button says "Copied"
    friend bool operator==(const ContactView&, const ContactView&) = default;
};

struct PersonView {
    std::string name;
    std::string email;
    std::optional<std::string> avatar_png;
    friend bool operator==(const PersonView&, const PersonView&) = default;
};

struct LabelChipView {
    std::string id;
    std::string name;
    std::string chip_name;
    std::optional<std::uint32_t> mark;  // 0xRRGGBB tint; none: the neutral chip
    friend bool operator==(const LabelChipView&, const LabelChipView&) = default;
};

struct AttachmentRowView {
    std::string message_id;
    std::string attachment_id;
    std::string key;  // "<message>:<attachment>"
    std::string name;
    std::optional<std::string> content_type;
    std::uint64_t size = 0;
    friend bool operator==(const AttachmentRowView&, const AttachmentRowView&) = default;
};

struct RecentRowView {
    std::string id;
    std::string title;  // the subject, or "(No subject)"
    std::string accessibility;
    bool unread = false;
    std::int64_t date = 0;
    friend bool operator==(const RecentRowView&, const RecentRowView&) = default;
};

struct ConversationView {
    bool starred = false;
    bool muted = false;
    std::optional<std::int64_t> snoozed_until;
    std::optional<parvex_protocol::snapshot::Reminder> reminder;
    std::vector<LabelChipView> labels;
    bool can_label = false;
    bool can_star = false;
    bool can_mute = false;
    friend bool operator==(const ConversationView&, const ConversationView&) = default;
};

struct ContextView {
    bool search_tips = false;
    std::optional<std::string> target;
    std::optional<ContactView> contact;
    std::vector<PersonView> people;
    ConversationView conversation;
    std::vector<AttachmentRowView> attachments;
    std::uint64_t inbox_unread = 0;
    bool can_compose = false;
    bool can_search = false;
    bool recent_current = false;
    std::string recent_title;
    std::vector<RecentRowView> recent;
    bool see_all = false;
    bool attachments_expanded = false;
    // The open conversation's last message offers an unsubscribe (the contact card's chip).
    std::optional<std::string> unsubscribe_message_id;
    friend bool operator==(const ContextView&, const ContextView&) = default;
};

struct ContextInputs {
    const ContextPanel* panel = nullptr;
    const parvex_protocol::snapshot::Snapshot* snapshot = nullptr;  // the displayed snapshot
    std::optional<std::string> account_id;
    std::optional<std::string> target;
    const parvex_protocol::snapshot::ThreadRow* list_row = nullptr;    // the target's list row
    const parvex_protocol::reader::MailThread* open_thread = nullptr;  // open in the reader
    bool search_tips = false;
    bool can_compose = false;
    bool can_search = false;
    bool can_label = false;
    bool can_star = false;
    bool can_mute = false;
};

ContextView context_view(const ContextInputs& in);
// Short distinct chip names: the last segment, more while two names would read alike.
std::vector<std::string> label_chip_names(const std::vector<std::string>& names);
// The query with a search operator added (once; operators that take a value always).
std::string with_search_filter(std::string_view query, std::string_view filter);
// "No unread conversations in Inbox." / "1 unread conversation in Inbox" / "{} unread …".
std::string inbox_unread_text(std::uint64_t count);

}  // namespace parvex_client::context
