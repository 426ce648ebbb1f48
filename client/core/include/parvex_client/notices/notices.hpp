// The notices: the status line, the Undo toast of a triage, pending draft discards, the engine
// notice's display time, and the optimistic field changes of triage calls that wait for their
// answer and the snapshot after it.
//
// `Notices` is a plain record in MailApp; its timers count only while the toast is not paused
// (pointer on the toast, or the window inactive). One toast shows at a time, chosen by a fixed
// precedence; action and discard toasts carry a sequence number so the newer of the two wins. The
// quit and account-switch guards and the incoming links and shares of the same subsystem live in
// MailApp (mail_app.hpp, notices.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/app/scope.hpp"

namespace parvex_client::notices {

using Instant = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

// How long an engine notice stays in the toast area.
inline constexpr milliseconds kSyncNoticeTime{7000};
// Action and discard toasts end once they have counted more than this many whole seconds.
inline constexpr std::chrono::seconds kToastWholeSeconds{6};
// Most conversations one request may change and still offer Undo.
inline constexpr std::size_t kUndoToastLimit = 50;

// The undoable action behind the action toast.
struct ActionNotice {
    // The triage request awaits its answer.
    struct Pending {
        std::uint64_t request = 0;
        bool undo_requested = false;  // Undo was pressed before the answer came
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    // The answer came; `notice_id` is the engine notice this toast has become.
    struct Answered {
        std::optional<std::string> undo_id;
        std::optional<std::string> notice_id;
        std::uint64_t revision = 0;
        friend bool operator==(const Answered&, const Answered&) = default;
    };
    // `mail.undo` went out (request `request`); `answered` once it came back at `revision`.
    struct Undoing {
        bool answered = false;
        std::uint64_t revision = 0;
        std::uint64_t request = 0;
        friend bool operator==(const Undoing&, const Undoing&) = default;
    };
    using Phase = std::variant<Pending, Answered, Undoing>;

    std::optional<std::uint64_t> count;  // conversations of the request
    std::string account;
    std::string text;  // past-tense text; empty for a dismissal suppressor
    std::string baseline_notice_id;
    Phase phase = Pending{};
    milliseconds elapsed{0};
    std::uint64_t sequence = 0;
    bool hidden = false;  // dismissed: stays only to keep the engine's notice off screen

    Pending* pending() { return std::get_if<Pending>(&phase); }
    const Pending* pending() const { return std::get_if<Pending>(&phase); }
    Answered* answered() { return std::get_if<Answered>(&phase); }
    const Answered* answered() const { return std::get_if<Answered>(&phase); }
    Undoing* undoing() { return std::get_if<Undoing>(&phase); }
    const Undoing* undoing() const { return std::get_if<Undoing>(&phase); }
    // "Undoing…" is shown: Undo went out, or was asked for before the answer.
    bool shows_undoing() const {
        return undoing() != nullptr || (pending() != nullptr && pending()->undo_requested);
    }
    // The phases whose time runs: answered without an engine notice, or the undo answered.
    bool timer_runs() const {
        return (answered() != nullptr && !answered()->notice_id) ||
               (undoing() != nullptr && undoing()->answered);
    }
    // Pending, or undoing without its answer: a new notice must not replace it.
    bool awaiting_answer() const {
        return pending() != nullptr || (undoing() != nullptr && !undoing()->answered);
    }
};

// A draft the user discarded, held for the discard-undo window.
struct PendingDiscard {
    std::string account;  // sent as `accountId` of draft.delete
    std::string draft_id;
    std::int64_t expected_updated_at = 0;
    std::optional<bool> untouched;  // from the composer: whether it was never touched
    friend bool operator==(const PendingDiscard&, const PendingDiscard&) = default;
};

// The drafts held by the discard toast.
struct DiscardNotice {
    std::string account;    // current at the first discard
    std::string notice_id;  // the snapshot's notice at the latest discard, if of that account
    std::vector<PendingDiscard> drafts;  // in discard order
    milliseconds elapsed{0};
    std::uint64_t sequence = 0;
};

// The countdown of a plain engine notice.
struct NoticeExpiry {
    std::string account;
    std::string notice_id;
    milliseconds remaining = kSyncNoticeTime;
};

// What the buttons of the drawn toast act on, captured when it was drawn.
struct NoticeActions {
    std::string copy_text;
    std::optional<std::string> key;
    std::optional<std::string> account;
    std::optional<std::pair<std::string, std::string>> send;  // account id, draft id
    bool is_discard = false;
    friend bool operator==(const NoticeActions&, const NoticeActions&) = default;
};

// Which toast the window shows, in precedence order (`None`: no toast).
enum class NoticeKind : std::uint8_t {
    None,
    Disconnected,
    QuitSending,
    Local,
    Send,
    Discard,
    Action,
    Engine,
};

struct Notices {
    Notices(std::string status_text, Instant now);

    std::string status;  // the status line
    std::string engine_stopped = "Parvex's mail engine stopped.";
    std::optional<std::string> details;       // technical details of the local notice
    std::optional<std::string> loss_details;  // details of the lost engine connection
    std::optional<std::string> local;         // a notice made by the client itself
    std::optional<ActionNotice> action;
    std::optional<DiscardNotice> discard;
    std::optional<NoticeExpiry> expiry;
    std::optional<std::string> drawn_key;  // key of the toast drawn last
    std::optional<NoticeActions> actions;  // of the toast drawn last
    // The key showing when an overlay opened: unset = not recorded; set to none = no toast.
    std::optional<std::optional<std::string>> overlay_key;
    std::optional<std::uint64_t> last_problem_sequence;  // of the engine's delivery problem
    std::uint64_t sequence = 0;  // source of action and discard sequence numbers
    Instant last_tick;
    bool hovered = false;  // the pointer rests on the toast and the window is active
    bool paused = true;    // hover, or the window inactive

    std::uint64_t next_sequence() { return ++sequence; }
    // Advances the timers by the time since the last call unless paused: the action's while its
    // phase lets it run, the engine notice's countdown, and the discard's only while its toast is
    // the one drawn. Durations saturate.
    void advance(Instant now);
};

// The past-tense text of an undoable triage request; none gives no toast.
std::optional<std::string_view> action_copy(std::string_view method, std::string_view action,
                                            std::size_t count, bool restore);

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

// What follows a successful label removal: the reader moves to a neighbour, or stays.
enum class RemovalStep : std::uint8_t { Previous = 0, Next = 1, Stay = 2 };

// One label removal from conversations; carried unchanged by the label intents.
struct LabelRemoval {
    app::SnapshotScope scope;
    std::vector<std::string> targets;  // conversation ids
    std::vector<std::string> labels;   // label ids; empty with `all`
    std::uint64_t list_generation = 0;
    std::string search;  // the search text when it was asked
    bool all = false;    // every label of the conversations goes
    RemovalStep step = RemovalStep::Stay;
    std::optional<std::string> open_thread;  // open in the reader at the start
    std::uint64_t reader_generation = 0;
    bool reader_shown = false;
    std::optional<std::string> neighbor;  // where the reader moves afterwards
    friend bool operator==(const LabelRemoval&, const LabelRemoval&) = default;
};

}  // namespace parvex_client::notices
