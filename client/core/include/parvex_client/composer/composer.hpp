// The full composer's draft model and the inline quick replies, as the engine answers see them.
//
// A `Composer` edits one draft of one account: the recipient fields, the subject and the body are
// its inputs; `loaded` is the engine's copy it was installed from or last saved as (its
// `updatedAt` is what the next save must name); `content`, the working draft, carries what a save
// takes from outside the inputs (From, signature, reminder, attachments, thread, extra members).
// Every edit raises `edits`; a save confirmed by the engine sets `saved_edits` to the revision it
// carried. The view draws this record; the body's page reports through `Body`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/composer/body.hpp"
#include "parvex_client/composer/chips.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_client/window.hpp"
#include "parvex_protocol/people.hpp"
#include "parvex_protocol/splits.hpp"

namespace parvex_client::composer {

// Where the open draft stands with the engine (the draft state). Conflict and Failed are both
// "recovering": the user saves a copy or reloads the engine's; Conflict holds the engine's copy.
enum class SyncState : std::uint8_t {
    Idle,         // ready: the draft exists on the engine and saves normally
    Creating,     // a reply started locally; "draft.create" is out for it
    Interrupted,  // the engine connection was lost: nothing saves until it is back
    Checking,     // being compared with the engine's copy ("draft.resume")
    Conflict,     // the engine's copy changed elsewhere or vanished; `engine_copy` holds it
    Failed,       // creation or recovery failed; `engine_copy` may hold the engine's copy
};

// The status text an edit shows in each draft state.
std::string_view edit_status(SyncState state);

enum class ReplyMode : std::uint8_t { Reply = 0, ReplyAll = 1, Forward = 2 };
// "reply-all" and "forward"; any other text is Reply.
ReplyMode reply_mode_from(std::string_view text);
// The mode of a loaded draft: Forward for a draft carried over from another conversation or with
// a "fwd:" subject, else Reply (ReplyAll is never inferred).
ReplyMode inferred_reply_mode(const model::Draft& draft);

// A "delivery.queue" or "delivery.schedule" the engine accepted for the open draft.
struct DeliveryRequest {
    std::uint64_t request_id = 0;
    std::uint64_t max_revision = 0;  // MailApp's shown revision when it was accepted
    bool unconfirmed = false;        // passed its deadline without an answer
};

// What waits for the draft to be saved first.
enum class PendingAction : std::uint8_t { Send, Schedule, Attach, RemoveAttachment };

// The account's send identities and snippets, as "settings.get" answered them.
struct SettingsSlot {
    std::vector<parvex_protocol::snapshot::SendIdentity> identities;
    std::vector<parvex_protocol::snapshot::MailSnippet> snippets;
    bool loaded = false;
};

// A one-line text input of the composer as the state keeps it; the view mirrors it into the
// toolkit's entry and reports the user's edits back.
struct TextInput {
    std::string text;
    InputSelection selection;
    bool composing = false;  // an input method composition is in progress
    std::string placeholder;
    FocusHandle focus = FocusHandle::make();
    std::uint64_t revision = 0;  // raised whenever the state itself sets text or selection

    // Sets the text (the caret at its end) as the program, not the user.
    void set_value(std::string value);
    void set_selection(InputSelection s);
};

// The link field behind the toolbar's link button and Cmd-K.
struct LinkField {
    TextInput input;
    bool opened_by_pointer = false;
};

// One row of a recipient suggestion list.
struct Suggestion {
    std::string name;
    std::string email;
    std::string completed;  // a ready-made entry text, used when `email` is empty
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

struct SuggestionList {
    RecipientField field = RecipientField::To;
    std::string query;
    std::vector<Suggestion> rows;
};

// The subject's misspelled words (UTF-8 byte ranges of `text`, end exclusive).
struct Spelling {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::string text;
    std::uint64_t generation = 0;
};

struct Composer {
    std::string draft_id;  // the loaded draft's id
    std::string account_id;
    std::uint64_t session = 0;  // a new number every time a composer opens
    model::Draft loaded;        // as installed or as the engine last answered a save
    model::Draft content;       // the working draft: what a save takes from outside the inputs
    std::optional<model::Draft> baseline;  // the pristine copy: deleted on close while untouched
    SyncState sync = SyncState::Idle;
    std::optional<model::Draft> engine_copy;  // the engine's saved copy while recovering
    bool save_in_flight = false;     // "draft.save" (or a recovered copy's "draft.create") is out
    bool request_in_flight = false;  // a send, schedule, attach or removal is unanswered
    bool deleting = false;           // discarded: closing hands it to the undoable discard
    bool closing = false;            // closes as soon as everything is saved
    std::uint64_t edits = 0;         // the revision: raised by every edit
    std::uint64_t saved_edits = 0;   // the saved revision: confirmed by the engine
    std::string status;
    SettingsSlot settings;
    std::uint64_t settings_requests = 0;
    std::optional<PendingAction> pending_action;
    std::vector<std::string> pending_paths;  // the files of a pending Attach
    std::string pending_attachment;          // the attachment of a pending removal
    std::optional<std::int64_t> pending_at;  // the time of a pending Schedule
    std::optional<DeliveryRequest> delivery;
    bool queued = false;  // the message is queued for sending
    std::optional<std::pair<std::string, std::string>> quick_reply;  // (account, thread)
    std::string quick_reply_quote;  // the carried quick reply's quote
    ReplyMode reply_mode = ReplyMode::Reply;

    // The inputs.
    RecipientFields fields;
    std::array<TextInput, 3> recipient_inputs;
    TextInput subject;
    Body body;
    bool show_cc = false;
    bool show_bcc = false;
    bool recipients_expanded = false;
    bool full_page = false;
    bool snippet_picker_open = false;
    bool snippet_picker_from_keyboard = false;
    bool from_picker_open = false;
    std::optional<LinkField> link_field;
    std::optional<SuggestionList> suggestions;
    std::size_t highlighted_suggestion = 0;
    std::map<std::string, std::optional<std::string>> thumbnails;  // attachment id -> preview
    Spelling spelling;

    TextInput& input(RecipientField f) { return recipient_inputs[static_cast<std::size_t>(f)]; }
    const TextInput& input(RecipientField f) const {
        return recipient_inputs[static_cast<std::size_t>(f)];
    }
    bool recovering() const { return sync == SyncState::Conflict || sync == SyncState::Failed; }
    // The body's copy matches the page, and no edit is newer than the saved revision.
    bool revision_saved() const { return edits == saved_edits && body.current(); }

    // The field's value: its chips and the typed text as one address list.
    std::string recipient_value(RecipientField f) const;
    // Rebuilds a field from a header value and sets its input.
    void set_recipient_value(RecipientField f, std::string_view header);
    void sync_recipient_placeholder(RecipientField f);
    // The field whose input holds `focused`, if any.
    std::optional<RecipientField> focused_recipient_field(FocusHandle focused) const;

    // The draft as the composer holds it now.
    model::Draft current_draft() const;
    // The draft was never touched: a pristine copy exists and the content still equals it.
    bool untouched() const;
    // Everything is saved: no restart warning, a draft id, the revision saved, no save in
    // flight and the draft state ready.
    bool saved() const;
    // The conversation the draft belongs to.
    std::optional<std::string> thread_id() const;
};

// What one of the composer's other requests was for.
struct ComposerIntent {
    enum class Kind : std::uint8_t {
        Attach,
        RemoveAttachment,
        Queue,
        Schedule,
        Suggest,
        Thumbnail
    };
    Kind kind = Kind::Queue;
    std::string draft_id;
    std::uint64_t session = 0;
    RecipientField field = RecipientField::To;  // Suggest: the field typed in
    std::string text;                           // Suggest: the query; Thumbnail: the attachment
};

enum class QuickReplyState : std::uint8_t {
    NoDraft,       // nothing saved yet
    Creating,      // "draft.create" is out under `draft_id` and `creating_revision`
    Saved,         // the engine holds `engine_copy`, which holds `saved_text`
    WaitingCheck,  // a save or delete was refused: the engine's copy must be fetched first
    Checking,      // "draft.resume" for that check is out
    Conflict,      // changed elsewhere (`engine_copy`) or gone: the text moves to the composer
};

// Recipients of one reply mode: the To header and the optional Cc header.
struct HeaderFields {
    std::string to;
    std::optional<std::string> cc;
    friend bool operator==(const HeaderFields&, const HeaderFields&) = default;
};

enum class QuickSubmit : std::uint8_t { None, Send, Expand };

// One conversation's quick reply. The view mirrors `text` into its text area and reports edits.
struct QuickReply {
    std::string text;
    std::uint64_t text_revision = 0;  // raised whenever the state itself sets `text`
    FocusHandle focus = FocusHandle::make();
    QuickReplyState state = QuickReplyState::NoDraft;
    std::optional<std::string> draft_id;      // the draft being created, saved or checked
    std::optional<model::Draft> engine_copy;  // Saved: the engine's copy; checks: the baseline
    std::string quote;                        // the engine's opening HTML of the reply draft
    std::string saved_text;                   // the text the engine's copy holds
    bool saved_mode = false;                  // the mode of the last request (true: Reply All)
    bool after_delete = false;                // Checking: the refused request was a delete
    std::uint64_t creating_revision = 0;
    std::optional<std::string> answered_id;
    std::optional<HeaderFields> reply_fields;
    std::optional<HeaderFields> reply_all_fields;
    std::optional<std::string> subject;
    std::optional<std::chrono::steady_clock::time_point> reveal_until;
    std::uint64_t opens = 0;
    std::uint64_t edits = 0;
    std::uint64_t revision = 0;  // raised by every create
    bool open = false;
    bool focused = false;  // its text area has the keyboard focus (the view reports it)
    bool saving = false;
    bool discarding = false;
    bool closing = false;  // settles and closes as soon as its text is saved
    bool waiting = false;  // unsent text of a conversation no longer shown, for the composer
    bool unsettled = false;
    bool handing_over = false;  // its message is being handed to the engine for sending
    std::optional<bool> mode;   // the chosen mode; none: the suggested or saved mode applies
    QuickSubmit submit = QuickSubmit::None;

    // Sets the text as the program, not the user.
    void set_text(std::string value);
    // Unsaved text or a request in flight.
    bool has_unsaved_or_inflight() const;
    // Saved, and the text or the chosen mode differs from what the engine holds.
    bool is_dirty_ready() const;
    // Forgets everything but the text, the focus handle and the counters of creates.
    void clear_state();
    // The pinned recipients of a mode.
    std::optional<HeaderFields> targets_for(bool reply_all) const;
};

using QuickReplyKey = std::pair<std::string, std::string>;  // (account id, thread id)
using QuickReplies = std::map<QuickReplyKey, QuickReply>;

struct QuickReplyIntent {
    enum class Kind : std::uint8_t { Create, Save, Check, Discard };
    Kind kind = Kind::Save;
    QuickReplyKey key;
    std::string draft_id;
    std::uint64_t revision = 0;  // Create: the create counter
    std::string text;            // Save: the text sent
    bool reply_all = false;      // Save: the mode sent
    bool after_delete = false;   // Check: the refused request was a delete
};

// The draft as "draft.save" carries it: its JSON, without `body` when its format is "html" (the
// engine derives the text from the HTML).
nlohmann::json saved_draft(const model::Draft& draft);

// "mailto:" and the address with every byte outside letters, digits and "@+-._~" escaped.
std::string mailto_address_link(std::string_view address);

}  // namespace parvex_client::composer
