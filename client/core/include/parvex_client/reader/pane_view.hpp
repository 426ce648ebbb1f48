// What the reader pane draws, derived from MailApp once per frame (`MailApp::reader_pane_view`):
// the title bar's buttons, the subject row, the notices, and one entry per item of the
// conversation column (an open message with its header, body, attachments and invitation, or a
// group of collapsed history rows and folds). Compared whole with the last frame's, so the view
// touches its widgets only when something it shows changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::reader {

class HtmlBody;

struct ToolbarView {
    bool unread = false;
    bool starred = false;
    std::string done_label = "Mark Done";
    bool account_button = false;
    friend bool operator==(const ToolbarView&, const ToolbarView&) = default;
};

struct HeaderView {
    std::string sender;  // "Me" for the account's own messages
    std::string from;
    std::string email;
    std::optional<std::string> avatar_png;
    std::string recipients;  // "to …" without the "to "
    std::string date;
    bool details_open = false;
    std::vector<std::pair<std::string, std::string>> details;  // (label, value)
    std::optional<std::string> trackers;                       // the tooltip, when shown
    bool last = false;
    bool reply_all_hint = false;
    bool menu_open = false;  // the message menu is open for this message
    friend bool operator==(const HeaderView&, const HeaderView&) = default;
};

struct AttachmentView {
    std::string key;  // "message id:attachment id"
    std::string message_id;
    std::string attachment_id;
    std::string name;
    std::string size;
    std::optional<std::string> thumbnail;  // a cached preview file
    icons::IconName icon = icons::IconName::kFile;
    bool downloading = false;
    friend bool operator==(const AttachmentView&, const AttachmentView&) = default;
};

struct InviteView {
    std::string summary;
    std::string when;
    std::optional<std::string> location;
    std::string organizer;
    enum class Status : std::uint8_t { Cancelled, Attendee, NotGuest };
    Status status = Status::NotGuest;
    std::optional<std::size_t> answered;  // index of the current answer (Accept, Maybe, Decline)
    bool disabled = false;
    friend bool operator==(const InviteView&, const InviteView&) = default;
};

// How the content column of an open message is filled.
enum class BodyKind : std::uint8_t {
    Html,         // the message body view (`body`)
    HtmlPending,  // a 160 px tile with the loading outline: the document is on its way
    Cover,        // the plain text in a box of the body's height while something covers it
    Plain,        // the paragraphs
    Failed,       // "html-failed-notice" with Retry, then the paragraphs
    Fallback,     // "html-fallback-notice", then the paragraphs
    Oversized,    // "message-oversized-notice" (notice text)
    Hydration,    // "hydration-failed-notice" (notice text, Retry while connected)
    Loading,      // the loading outline
};

struct MessageView {
    std::size_t index = 0;
    std::string id;
    HeaderView header;
    BodyKind kind = BodyKind::Plain;
    const HtmlBody* body = nullptr;  // Html and Cover
    bool body_loading = false;       // the tile's loading overlay
    float cover_height = 0;
    std::vector<std::string> paragraphs;
    std::string notice;
    bool retry = false;  // a Retry button is there
    bool retry_disabled = false;
    bool load_body = false;
    bool load_body_disabled = false;
    std::vector<AttachmentView> attachments;
    std::optional<std::string> load_attachments;  // the button's label
    bool load_attachments_disabled = false;
    std::optional<InviteView> invite;
    friend bool operator==(const MessageView&, const MessageView&) = default;
};

struct HistoryRowView {
    bool fold = false;
    std::string id;     // the message (the first folded one for a fold)
    std::string label;  // the sender name, or "{} earlier messages"
    std::string from;
    std::string email;
    std::optional<std::string> avatar_png;
    std::string excerpt;
    std::string date;
    std::vector<std::string> fold_ids;
    friend bool operator==(const HistoryRowView&, const HistoryRowView&) = default;
};

struct ItemView {
    std::optional<MessageView> message;  // else a history group
    std::vector<HistoryRowView> rows;
    friend bool operator==(const ItemView&, const ItemView&) = default;
};

struct PaneView {
    bool shown = false;        // the reader pane is up
    bool has_thread = false;   // the conversation's data have arrived
    std::uint64_t serial = 0;  // the conversation shown (a new one restarts the column)
    std::string thread_id;
    ToolbarView toolbar;
    std::string subject;
    std::optional<std::string> count;
    std::optional<std::string> reminder;
    std::optional<std::string> notice;
    std::optional<std::string> load_earlier;
    bool load_earlier_disabled = false;
    float column_width = 0;
    std::vector<ItemView> items;
    friend bool operator==(const PaneView&, const PaneView&) = default;
};

}  // namespace parvex_client::reader
