// The reader pane's memory inside MailApp (the field `reader`): which messages are open, how
// each body is shown (web view, plain text, fallback), the message bodies and their bookkeeping,
// focus handles, text selections, the Expand All task, thumbnails, the reader's scroll handle,
// and the two caches and the warm-up that make neighbouring conversations open at once.
//
// Keys are message ids of the open conversation unless a field says otherwise. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/reader/body_host.hpp"
#include "parvex_client/reader/html_body.hpp"
#include "parvex_client/reader/observers.hpp"
#include "parvex_client/reader/reader_cache.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::reader {

// A remote-image choice the user made for a message (Allow = load, Block = block).
enum class ImageChoice : std::uint8_t { None, Allow, Block };

inline std::optional<bool> choice_flag(ImageChoice choice) {
    if (choice == ImageChoice::None)
        return std::nullopt;
    return choice == ImageChoice::Allow;
}
inline ImageChoice choice_of(std::optional<bool> flag) {
    if (!flag)
        return ImageChoice::None;
    return *flag ? ImageChoice::Allow : ImageChoice::Block;
}

// Why a message shows its plain-text fallback with Retry.
struct HtmlFailure {
    enum class Kind : std::uint8_t {
        Failed,       // creating the body or giving it a document failed
        Interrupted,  // its document request failed or was cut off; Retry asks again
    };
    Kind kind = Kind::Failed;
    ImageChoice choice = ImageChoice::None;  // the request's choice (Interrupted only)

    static HtmlFailure failed() { return {}; }
    static HtmlFailure interrupted(ImageChoice choice) { return {Kind::Interrupted, choice}; }
    // Only an interrupted request with a choice counts as an explicit remote-image state.
    bool explicit_image_state() const noexcept {
        return kind == Kind::Interrupted && choice != ImageChoice::None;
    }
    friend bool operator==(const HtmlFailure&, const HtmlFailure&) = default;
};

using BodyRef = std::shared_ptr<HtmlBody>;

// A body prepared hidden to replace the shown one, and the observation of it.
struct Swap {
    BodyRef body;
    Subscription observation;
};

// The selection state of one plain-text paragraph (the selectable text view keeps its own).
struct TextSelection {
    std::string text;
};

// The warm-up of neighbouring conversations.
struct ReaderWarmup {
    std::optional<app::SnapshotScope> scope;
    std::vector<std::string> neighbors;  // at most 3, in priority order
    RenderedCache<BodyRef> rendered;
    std::set<std::string> requested;  // neighbours asked for with a warm read
    std::set<std::string> documents;  // "message id:contentKey" of warm document requests
    std::optional<std::string> hovered;
    std::optional<std::string> anchor;
    bool scheduled = false;

    static ReaderWarmup fresh() { return {}; }
};

struct ReaderMenu;  // the reader's popup menu (reader_menu.hpp)

// The question asked before an invitation reply is sent, with what it was asked about.
struct InviteConfirm {
    std::string message_id;
    parvex_protocol::reader::CalendarInvite invite;
    std::optional<std::string> thread_id;
    std::optional<std::string> account_id;
    parvex_protocol::reader::InviteReply reply = parvex_protocol::reader::InviteReply::Accepted;
    std::string question;
};

// A group of downloads started together (Download All): the file of the last one that answered
// with a path is revealed when the whole group has answered.
struct DownloadBatch {
    std::optional<std::string> last_path;
    std::uint64_t remaining = 0;
};

struct ReaderState {
    ReaderCache cache;
    ReaderWarmup warmup;
    std::set<std::string> pending_documents;                 // document request keys
    std::map<std::string, std::uint64_t> document_requests;  // latest request number
    std::map<std::string, BodyRef> bodies;
    std::map<std::string, std::vector<Subscription>> body_subscriptions;
    std::map<std::string, std::optional<Swap>> swaps;  // empty: a replacement is awaited
    std::vector<BodyRef> retired_bodies;
    std::map<std::string, HtmlFailure> html_failures;
    std::set<std::string> fallbacks;
    std::set<std::string> expanded;
    std::map<std::string, FocusHandle> message_focus;
    std::map<std::string, FocusHandle> message_inner_focus;
    Task expansion;  // Expand All; dropping it stops it
    std::set<std::string> header_details;
    std::set<std::string> unfolded;
    std::optional<std::string> menu_target;
    std::set<std::string> plain;
    std::map<std::string, bool> image_choices;  // true: load remote images
    std::shared_ptr<ScrollHandle> scroll = std::make_shared<ScrollHandle>();
    std::optional<std::string> selection_message;
    std::optional<std::string> html_selection;
    std::string selected_text;
    std::map<std::string, std::shared_ptr<TextSelection>> text_selections;  // by paragraph key
    std::map<std::string, std::string> thumbnails;                          // by thumbnail key
    std::set<std::string> thumbnail_reloads;
    std::shared_ptr<ReaderMenu> menu;

    std::uint64_t document_counter = 0;
    bool load_remote_images = false;  // of the open conversation's latest read

    // The width of the reader's column, as its view last laid it out.
    float column_width = 0;
    // What the reader reads of the window's last frame.
    bool dialog_open = false;
    FocusHandle focused;
    // The list entry the reader's scrolled column should bring to its top, taken by its view.
    std::optional<std::size_t> scroll_to_entry;
    // Quotes asked for inside bodies, in order, for the reply to insert.
    std::vector<std::pair<std::string, std::string>> quote_requests;  // (message key, text)
    // The reader's draft id.
    std::optional<std::string> draft_marker;
    // Download All batches by id; ids count up from 1.
    std::map<std::uint64_t, DownloadBatch> download_batches;
    std::uint64_t next_download_batch = 0;
    // The invitation reply waiting for its Send or Cancel.
    std::optional<InviteConfirm> invite_confirm;
    // Menus opened so far (each new menu restarts its entrance).
    std::uint64_t menu_serial = 0;
};

// Derived keys of a message.
std::string document_request_key(std::string_view message_id, std::string_view content_key,
                                 bool prefetch);
std::string thumbnail_key(std::string_view message_id, std::string_view attachment_id);
std::string paragraph_key(std::string_view message_id, std::size_t paragraph);
// The paragraphs of a plain-text body: split at a line feed followed by blanks holding another
// line feed; nothing is trimmed; at least one paragraph.
std::vector<std::string_view> paragraphs(std::string_view text);

// Width of a body laid out off screen in a reader column of `column_width`.
float reader_body_width(float column_width);

// The ids of at most 6 collapsed HTML messages, newest first.
std::vector<std::string> collapsed_html(const parvex_protocol::reader::MailThread& thread,
                                        const std::set<std::string>& expanded);

// The parameters of a "thread.document" request: the explicit choice when there is one, else
// no remote images for a prefetch or a held conversation, else the engine's own setting.
parvex_protocol::reads::ThreadDocumentParams document_params(std::string_view account_id,
                                                             std::string_view thread_id,
                                                             std::string_view message_id,
                                                             ImageChoice choice, bool prefetch,
                                                             bool hold_images);

// Whether an attachment can have an image preview.
bool has_image_preview(const parvex_protocol::reader::MailAttachment& attachment);

}  // namespace parvex_client::reader
