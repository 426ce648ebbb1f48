// The notices: the status line, the Undo toast of a triage, pending draft discards, the engine
// notice's display time, and the optimistic field changes of triage calls that wait for their
// answer and the snapshot after it.
//
// `Notices` is a plain record in MailApp; its timers count only while the toast is not paused
// (pointer on the toast, or the window inactive). The quit and account-switch guards and the
// incoming links and shares of the same subsystem live in MailApp (mail_app.hpp, notices.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/app/scope.hpp"

namespace parvex_client::notices {

using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// How long an engine notice stays in the toast area.
inline constexpr milliseconds kSyncNoticeTime{7000};

// The undoable action behind the Undo toast.
struct ActionNotice {
    enum class Phase : std::uint8_t {
        Awaiting,  // the engine has not answered yet (`request_id`)
        Answered,
        UndoSent,
    };
    std::string account_id;
    std::vector<std::string> thread_ids;
    std::string method;
    std::string action;  // the triage action, "label" or "removeLabels"
    Phase phase = Phase::Awaiting;
    std::uint64_t request_id = 0;
    bool undo_requested = false;  // Undo was pressed before the answer came
    std::optional<std::string> undo_id;
    std::optional<std::uint64_t> revision;  // of the answer
    milliseconds shown{0};
};

// A draft the user discarded, held for the discard-undo window.
struct PendingDiscard {
    std::string account_id;
    std::string draft_id;
    std::int64_t updated_at = 0;
};

// The engine notice being shown, and what is left of its display time.
struct SyncNotice {
    std::string account_id;
    std::string notice_id;
    milliseconds remaining = kSyncNoticeTime;
};

// Which toast the window shows, in decision order.
enum class NoticeKind : std::uint8_t {
    None,
    Disconnected,
    QuitWhileSending,
    Local,
    PendingSend,
    DiscardUndo,
    ActionUndo,
    Engine,
};

struct Notices {
    Notices(std::string status_text, Instant now);

    std::string status;                         // the status line
    std::optional<std::string> status_details;  // its technical details
    std::optional<std::string> loss_details;    // details of the lost engine connection
    std::optional<std::string> local;           // a notice made by the client itself
    std::optional<ActionNotice> action;
    std::map<std::string, PendingDiscard> discards;  // by draft id
    milliseconds discard_shown{0};
    std::optional<SyncNotice> sync_notice;
    std::optional<std::uint64_t> last_problem_sequence;  // of the engine's delivery problem
    Instant last_tick;
    bool hover = false;   // the pointer rests on the toast
    bool paused = false;  // hover, or the window inactive

    // Advances the visible-time timers by the time since the last call unless paused.
    void advance(Instant now);
};

// The optimistic change of a triage call to conversations' fields.
struct FieldChange {
    enum class Kind : std::uint8_t { Label, Mute, Inbox };
    Kind kind = Kind::Label;
    std::string label_id;  // for Label
    bool add = false;      // Label: added (else removed); Mute, Inbox: the value set

    // "thread.label" apply/remove of a string `labelId`; "thread.triage" read, unread, star,
    // unstar, mute, unmute, archive and not-done; "thread.markRead". Anything else has none.
    static std::optional<FieldChange> from_request(std::string_view method,
                                                   const nlohmann::json& params);
    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// A field change waiting for its answer and then for a snapshot at or past its revision.
struct FieldTriage {
    std::uint64_t request_id = 0;
    std::string account_id;
    FieldChange change;
    std::vector<std::string> thread_ids;
    app::SnapshotScope scope;  // the list view it was made in
    bool answered = false;
    std::optional<std::uint64_t> revision;  // of the answer
};

// One label removal from conversations; carried unchanged by the label intents.
struct LabelRemoval {
    app::SnapshotScope scope;
    std::vector<std::string> targets;  // conversation ids
    std::vector<std::string> labels;   // label ids
    std::uint64_t list_generation = 0;
    std::string search;  // the search text when it was asked
    friend bool operator==(const LabelRemoval&, const LabelRemoval&) = default;
};

}  // namespace parvex_client::notices
