// The reader pane's pure rules: the column of items (open messages, collapsed history rows and
// folds), the texts of headers and notices, the body column's width, the page style sheet handed
// to the bodies, attachment size labels, where the floating quote pill goes, and the invitation
// card's texts. No state and no toolkit: the reader view and MailApp call these each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_client/reader/body_host.hpp"
#include "parvex_client/window.hpp"
#include "parvex_protocol/reader.hpp"

namespace parvex_theme::colors {
struct MailColors;
}

namespace parvex_client::reader {

// One row of a collapsed run: a single message, or a fold of `count` messages from `first`.
struct HistoryRow {
    struct Message {
        std::size_t index = 0;
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct Fold {
        std::size_t first = 0;
        std::size_t count = 0;
        friend bool operator==(const Fold&, const Fold&) = default;
    };
    std::variant<Message, Fold> row;
    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// One item of the conversation column: an open message (by index) or a run of collapsed ones.
struct ReaderItem {
    struct Message {
        std::size_t index = 0;
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct History {
        std::vector<HistoryRow> rows;
        friend bool operator==(const History&, const History&) = default;
    };
    std::variant<Message, History> item;
    friend bool operator==(const ReaderItem&, const ReaderItem&) = default;
};

// Heights the column gives history rows, folds and the gap after a history group.
inline constexpr float kHistoryRowHeight = 40;
inline constexpr float kFoldRowHeight = 32;
inline constexpr float kHistoryGap = 8;

// The items of a conversation from each message's open flag: a run of more than three collapsed
// messages, none of them unfolded, shows its first, a fold of the middle and its last.
std::vector<ReaderItem> reader_items(const std::vector<bool>& open,
                                     const std::function<bool(std::size_t)>& unfolded);
float history_height(const ReaderItem::History& group);

// "Me" for the account's own address (trimmed, any ASCII case), else the display name.
std::string sender_name(const parvex_protocol::reader::MailMessage& message,
                        std::string_view own_address);
// The header's "to …" summary from the message's people (the fallback text without any).
std::string recipients_label(std::string_view fallback,
                             const std::vector<parvex_protocol::reader::ReplyPerson>& people,
                             std::string_view own_address);

// The width of the body column in a reader `column_width` wide.
float body_column_width(float column_width);
// "{} messages" for two or more (the total when earlier messages are not loaded), else none.
std::optional<std::string> message_count_text(std::size_t loaded, bool has_earlier,
                                              std::uint64_t total);
// The notice over a conversation whose offline metadata are limited, or none.
std::optional<std::string> metadata_notice(const parvex_protocol::reader::MailThread& thread);
// "Load Earlier Messages (3 of 40 shown)".
std::string load_earlier_label(std::size_t loaded, std::uint64_t total);

// The style sheet that makes a body's text, links and selection follow the theme.
std::string adaptive_page_css(const parvex_theme::colors::MailColors& colors);
// "999 B", "2 KB" (rounded up), "1.0 MB".
std::string attachment_size_label(std::uint64_t bytes);
// The tooltip of the "Trackers blocked" button.
std::string trackers_tooltip(std::uint64_t trackers);

// Where the quote pill's top-left corner goes (window coordinates), or none when it cannot be
// shown: `frame` is the body's frame, `visible` the part of it on screen, `selection` the
// selection in the document, `width` the pill's width.
std::optional<Point> floating_quote_position(const Rect& frame, const Rect& visible,
                                             const Rect& selection, float width);
inline constexpr float kQuotePillHeight = 30;

// The invitation card's reply labels and dialog verbs, in button order (Accept, Maybe, Decline).
struct InviteChoice {
    parvex_protocol::reader::InviteReply reply;
    std::string_view label;
    std::string_view answered;
    std::string_view verb;
};
const std::vector<InviteChoice>& invite_choices();
// "Send Accepted reply for “Summary” to organizer@…?" (the short form for a blank summary).
std::string invite_question(std::string_view verb, std::string_view summary,
                            std::string_view organizer);
// The organizer as the card names them: the name when there is one, else the address.
std::string invite_organizer(const parvex_protocol::reader::CalendarInvite& invite);

}  // namespace parvex_client::reader
