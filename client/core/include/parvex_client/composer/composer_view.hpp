// What the composer card shows, worked out from MailApp once per frame: the card's words (locked,
// busy, inline, its widths), the reply header with its recipient summary, the address rows with
// chips and suggestions, the From line, the format toolbar, the body surface, the attachments,
// the footer's status line and which buttons are disabled. The GTK view draws this record and
// touches its widgets only when it changed; it keeps no state of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/composer/body.hpp"
#include "parvex_client/composer/composer.hpp"
#include "parvex_client/keys/keystroke.hpp"

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::composer {

// The window facts the card's sizes come from.
struct CardGeometry {
    double column_width = 0;     // the list and reader column, in px
    double viewport_height = 0;  // the window's height, in px
    bool external_drag = false;  // files from outside are being dragged over the window
};

// The composer's width: 760 px on the full page; inline 0.7 × the column, held to 760..960 px.
double composer_width(bool inline_card, double column_width);
// The smaller of the column and the composer width, less the card's side paddings.
double content_width(bool inline_card, double column_width);
// Inline only: the viewport less 230 px, but at least 300 px.
double card_height_limit(double viewport_height);
// The height each shown recipient row may grow to before it scrolls.
double field_height_limit(bool inline_card, double viewport_height, int shown_rows);

struct SummaryChip {
    std::string text;     // "Cc {label}" for Cc and Bcc chips
    std::string tooltip;  // "Cc: {detail}"
    bool valid = true;
    friend bool operator==(const SummaryChip&, const SummaryChip&) = default;
};

// The inline header's summary of the recipients: the chips shown, how many are left, and the
// text assistive technologies read.
struct Summary {
    std::vector<SummaryChip> shown;
    std::size_t more = 0;
    std::string label;  // "No recipients" when there are none
    friend bool operator==(const Summary&, const Summary&) = default;
};
Summary recipient_summary(const RecipientFields& fields, double content_width);

struct ChipView {
    std::string label;
    std::string detail;
    std::string accessible;  // "{detail}, {Field}" (", selected")
    bool valid = true;
    bool selected = false;
    friend bool operator==(const ChipView&, const ChipView&) = default;
};

struct FieldView {
    bool shown = false;
    std::vector<ChipView> chips;
    friend bool operator==(const FieldView&, const FieldView&) = default;
};

struct SuggestionView {
    std::string id;     // "suggestion-{email}"
    std::string label;  // "{name} <{email}>", or the email
    std::string name;
    std::string email;
    bool highlighted = false;
    friend bool operator==(const SuggestionView&, const SuggestionView&) = default;
};

struct IdentityView {
    std::string email;
    std::string name;
    friend bool operator==(const IdentityView&, const IdentityView&) = default;
};

struct AttachmentView {
    std::string id;
    std::string name;
    std::uint64_t size = 0;
    friend bool operator==(const AttachmentView&, const AttachmentView&) = default;
};

// What the body surface shows besides (or instead of) the native editor view.
enum class BodyShows : std::uint8_t { Editor, Preview, Placeholder, Nothing, Failed };

struct StatusLine {
    std::string text;
    bool attention = false;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

struct ComposerView {
    bool open = false;
    bool inline_card = false;
    bool carries_quick_reply = false;  // the quick reply's card stands in for an inline card
    bool locked = false;
    bool busy = false;
    double composer_width = 0;
    double content_width = 0;
    double card_height_limit = 0;
    bool highlight = false;    // a file drag over a composer that is not busy
    bool drop_target = false;  // the overlay that takes drags away from the editor view

    // The reply header (inline, with a conversation).
    bool reply_header = false;
    ReplyMode mode = ReplyMode::Reply;
    bool expanded = false;
    Summary summary;

    // The address rows (full page, or inline with the recipients expanded).
    bool rows = false;
    std::array<FieldView, 3> fields;
    double field_height_limit = 0;
    std::optional<RecipientField> suggestions_field;
    std::vector<SuggestionView> suggestions;
    std::string from_address;
    std::optional<std::string> from_name;
    std::vector<IdentityView> identities;
    bool from_picker_open = false;
    std::vector<std::pair<std::size_t, std::size_t>> subject_misspelled;

    // The format toolbar and the body.
    Format format;
    bool link_open = false;
    bool toolbar_enabled = false;
    BodyShows body = BodyShows::Nothing;
    std::string preview;
    bool editor_visible = false;
    double body_height = 0;  // inline: the reported content height, at least 140 px

    // Attachments, reminder, footer.
    std::vector<AttachmentView> attachments;
    std::optional<std::string> reminder;
    StatusLine status;
    bool send_later_labelled = true;
    bool snippets = false;
    bool conflict_row = false;
    bool reload_saved = false;
    bool can_save_copy = false;
    bool can_return_to_reader = false;

    friend bool operator==(const ComposerView&, const ComposerView&) = default;
};

// The status line of the open composer (first rule that applies wins).
StatusLine composer_status(const app::MailApp& app);
// The draft has nothing in it worth saving: blank addresses, subject and body (or only its
// signature), no attachments and no HTML.
bool blank_draft(const model::Draft& draft);
// "Reply", "Reply All", "Forward".
std::string_view mode_label(ReplyMode mode);
// "To", "Cc", "Bcc".
std::string_view field_name(RecipientField field);

ComposerView composer_view(const app::MailApp& app, const CardGeometry& geometry);

// The body's formatting keys: the command a keystroke typed in the body stands for ("bold",
// "link", "increaseQuote" …), none for any other key.
std::optional<std::string_view> body_key_command(const keys::Keystroke& keystroke);

// The application's "Format" menu: its items in order (an empty title is a separator), the
// command each sends to the body, and whether the body's state at the caret checks it.
struct FormatMenuItem {
    std::string_view title;
    std::string_view command;
    std::string_view keys;
};
std::span<const FormatMenuItem> format_menu();
bool format_checked(const Format& format, std::string_view command);

}  // namespace parvex_client::composer
