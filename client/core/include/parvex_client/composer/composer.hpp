// The full composer's draft model and the inline quick replies, as the engine answers see them.
//
// A `Composer` shows one draft of one account. Its `content` is what the editor holds now (the
// editor host keeps it current); `loaded` is the engine's copy it was loaded from or last saved
// as. The composer view and the editor bridge extend these records; the answer handling reads and
// writes the fields below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/model/draft.hpp"
#include "parvex_protocol/people.hpp"
#include "parvex_protocol/splits.hpp"

namespace parvex_client::composer {

// Where the open draft stands with the engine.
enum class SyncState : std::uint8_t {
    Idle,         // in step with the engine's copy
    Creating,     // "draft.create" is out for it
    Interrupted,  // a save or send was cut by a lost engine connection
    Checking,     // being compared with the engine's copy
    Conflict,     // the engine's copy changed elsewhere or vanished; `engine_copy` holds it
    Failed,       // a save or creation failed; `engine_copy` may hold the engine's copy
};

// A "delivery.queue" or "delivery.schedule" the engine accepted for the open draft.
struct DeliveryRequest {
    std::uint64_t request_id = 0;
    std::uint64_t max_revision = 0;  // MailApp's shown revision when it was accepted
    bool unconfirmed = false;        // passed its deadline without an answer
};

// What waits for the draft to be saved first.
enum class PendingAction : std::uint8_t { Send, Schedule, Attach };

// The account's send identities and snippets, as "settings.get" answered them.
struct SettingsSlot {
    std::vector<parvex_protocol::snapshot::SendIdentity> identities;
    std::vector<parvex_protocol::snapshot::MailSnippet> snippets;
    bool loaded = false;
};

struct Composer {
    std::string draft_id;
    std::string account_id;
    std::uint64_t session = 0;  // a new number every time a composer opens
    model::Draft loaded;
    model::Draft content;
    std::optional<model::Draft> baseline;  // untouched copy: deleted on close while equal
    SyncState sync = SyncState::Idle;
    std::optional<model::Draft> engine_copy;  // for Conflict and Failed
    bool save_in_flight = false;
    bool saving = false;
    bool sending = false;
    bool finishing = false;  // a close or quit waits for the save
    bool closing_after_save = false;
    bool dropping = false;          // an untouched draft is being deleted
    std::uint64_t edits = 0;        // raised by every edit
    std::uint64_t saved_edits = 0;  // `edits` when the last save was sent
    std::string status;
    bool recovered_copy_creating = false;
    SettingsSlot settings;
    bool body_read_failed = false;         // the editor's last read failed; its text is on `status`
    bool body_changed_after_read = false;  // the editor reports changes newer than its last read
    bool editable = true;
    std::optional<PendingAction> pending_action;
    std::optional<DeliveryRequest> delivery;
    bool queued = false;  // the message is queued for sending
    std::optional<std::pair<std::string, std::string>> quick_reply;  // (account, thread)

    // The draft as the composer holds it now.
    model::Draft current_draft() const;
    // The draft was never touched: a baseline exists and the content still equals it.
    bool untouched() const;
    // The draft is saved: in step and no edit since the last save.
    bool saved() const;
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
};

enum class QuickReplyState : std::uint8_t {
    NoDraft,       // nothing saved yet
    Creating,      // its draft is being created
    Saved,         // saved; `engine_copy` is the engine's copy
    WaitingCheck,  // to be compared with the engine's copy (after a lost connection)
    Checking,      // being compared
    Conflict,
};

struct QuickReply {
    std::string text;
    std::optional<std::string> draft_id;
    QuickReplyState state = QuickReplyState::NoDraft;
    std::optional<model::Draft> engine_copy;
    bool saving = false;
    bool discarding = false;
    bool flush_on_quit = false;
    bool parked = false;
    bool unsettled = false;
    bool handing_over = false;  // its message is being handed to the engine for sending

    // Unsaved text or a save in flight.
    bool has_unsaved_or_inflight() const;
};

using QuickReplyKey = std::pair<std::string, std::string>;  // (account id, thread id)
using QuickReplies = std::map<QuickReplyKey, QuickReply>;

struct QuickReplyIntent {
    enum class Kind : std::uint8_t { Create, Save, Check, Discard };
    Kind kind = Kind::Save;
    QuickReplyKey key;
    std::string draft_id;
};

// The draft as "draft.save" carries it: its JSON, without `body` when its format is "html" (the
// engine derives the text from the HTML).
nlohmann::json saved_draft(const model::Draft& draft);

// Plain text as editor HTML: one paragraph per line, the text escaped.
std::string text_html(std::string_view text);

}  // namespace parvex_client::composer
