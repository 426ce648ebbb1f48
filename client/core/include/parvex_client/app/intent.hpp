// Why a request was sent: the `Intent` filed with every request MailApp hands to the engine
// bridge, and `decode`, the one way typed reply records are read from a result.
//
// The pending-request table (`MailApp::intents`) maps the bridge's request id to the Intent of
// every request in flight. An Intent records the counters, scope and ids its answer must still
// match when it arrives; an answer that no longer matches is dropped. Cloning an Intent copies
// every payload deeply, except the callback slot of `Callback` and the picker handles of
// `LabelQuery` and `PickerLabelCreate`, which are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"
#include "parvex_client/app/scope.hpp"
#include "parvex_client/composer/composer.hpp"
#include "parvex_client/notices/notices.hpp"
#include "parvex_client/paging/paging_state.hpp"
#include "parvex_client/reader/reader_state.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/triage/triage.hpp"

namespace parvex_client::commands {
struct Picker;
}

namespace parvex_client::app {

class MailApp;

// A value held in a box: copying the box copies the value (for the follow-up Intent that two
// kinds carry inside themselves).
template <typename T>
class Box {
  public:
    Box() = default;
    explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o)
            p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    explicit operator bool() const noexcept { return p_ != nullptr; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_.get(); }
    // Takes the value out; the box is empty afterwards.
    std::unique_ptr<T> take() { return std::move(p_); }

  private:
    std::unique_ptr<T> p_;
};

// The answer a one-shot callback receives: the result value, or the error text.
struct CallbackOutcome {
    const nlohmann::json* value = nullptr;  // null for a failure
    std::string error;
};

// A one-shot callback shared between the request's sender and its Intent; taking it empties
// the slot, so a second answer finds nothing.
struct CallbackSlot {
    std::function<void(MailApp&, const CallbackOutcome&)> callback;
    std::function<void(MailApp&, const CallbackOutcome&)> take() {
        return std::exchange(callback, nullptr);
    }
};

// What a label edit from the sidebar asked for.
struct LabelEdit {
    enum class Kind : std::uint8_t { Create, Rename, Colour, Delete };
    Kind kind = Kind::Create;
    std::string name;
    std::string new_name;                // Rename
    std::vector<std::string> label_ids;  // Rename, Colour, Delete
    std::set<std::string> folds;         // Rename: the account's collapsed keys when it was asked
};

struct Intent {
    // 0: "thread.document" of a neighbouring conversation, for warm-up.
    struct Warm {
        SnapshotScope scope;
        std::string thread_id;
        std::optional<std::string> message_id;
        std::optional<std::string> content_key;
    };
    // 1: "state.snapshot" from `refresh`.
    struct Snapshot {
        SnapshotScope scope;
        std::uint64_t generation = 0;  // snapshot_generation at sending
    };
    // 2: list windows, selection ids, bulk changes and progress, message pages, printing.
    struct Paging {
        paging::PagingRequest request;
    };
    // 3: "thread.read" of the open conversation.
    struct Thread {
        std::string thread_id;
        std::uint64_t reader_generation = 0;
        bool from_link = false;
    };
    // 4: "thread.read" that fills in bodies of the open conversation.
    struct Hydrate {
        std::string thread_id;
        std::string account_id;
        std::string message_id;                        // the message whose body was asked for
        std::optional<std::string> before_message_id;  // an earlier-messages page
        std::uint64_t reader_generation = 0;
    };
    // 5: "draft.create" for the composer (new message, reply, mailto, share).
    struct ComposeDraft {
        std::string account_id;
        std::optional<std::string> open_draft_id;  // the composer open at the time
        std::optional<std::uint64_t> open_edits;
        std::uint64_t number = 0;  // draft_generation at sending
        std::vector<std::string> share_files;
        bool keep_baseline = false;  // deleted when closed untouched
    };
    // 6: "settings.get" for the composer's account.
    struct ComposerSettings {
        std::string draft_id;
        std::string account_id;
        std::uint64_t session = 0;
    };
    // 7: draft calls of a quick reply.
    struct QuickReply {
        composer::QuickReplyIntent quick_reply;
    };
    // 8: "draft.resume" comparing the open draft with the engine's copy.
    struct ResumeDraft {
        std::string draft_id;
    };
    // 9: "draft.create" of a recovered copy.
    struct RecoveredCopy {
        std::string draft_id;
    };
    // 10: "draft.save" from the composer.
    struct SaveDraft {
        std::string draft_id;
        std::uint64_t edits = 0;  // the composer's edit counter the save covers
    };
    // 11: "draft.delete".
    struct DiscardDrafts {
        std::string draft_id;
        bool untouched = false;  // a silent drop of a draft the user never touched
    };
    // 12: the composer's other calls.
    struct Composer {
        composer::ComposerIntent composer;
    };
    // 13: settings reads and saves of the settings panel.
    struct Settings {
        settings::SettingsIntent settings;
    };
    // 14: a change whose answer only confirms it.
    struct Mutation {};
    // 15: "mail.systemSync".
    struct SystemSync {};
    // 16: "mail.setFrontmost".
    struct Frontmost {
        bool frontmost = false;
    };
    // 17: "mail.setNetwork".
    struct Network {
        std::uint8_t network = 0;
    };
    // 18: "search.run" or "search.more".
    struct Search {
        SnapshotScope scope;
        std::uint64_t generation = 0;  // search_generation at sending
        std::uint64_t wanted = 0;      // result ids wanted
        std::uint64_t held = 0;        // ids held when it was sent
    };
    // 19: "calendar.reply".
    struct InviteReply {
        std::string reply;
    };
    // 20: "split.select".
    struct Split {
        SnapshotScope scope;
        std::uint64_t generation = 0;  // snapshot_generation at sending
        std::optional<std::string> account_id;
    };
    // 21: "thread.triage" of list rows.
    struct ListTriage {
        SnapshotScope scope;
        std::optional<std::string> account_id;
        std::vector<std::string> thread_ids;
        std::optional<std::string> focus;  // the selected row, when it is one of the targets
        std::uint64_t list_generation = 0;
        std::optional<triage::ListTriageAdvance> advance;
    };
    // 22: "thread.removeLabels".
    struct LabelRemoval {
        notices::LabelRemoval removal;
    };
    // 23: "selection.ids" before removing a label from the open conversation.
    struct LabelSelection {
        notices::LabelRemoval removal;
        std::optional<std::string> account_id;
        std::optional<std::string> open_thread;
        std::uint64_t reader_generation = 0;
        std::uint64_t list_generation = 0;
        bool reader_shown = false;
        std::string thread_id;  // the conversation the label is removed from
        bool next = true;       // the next conversation is wanted, else the previous
    };
    // 24: "selection.ids" placing the view after a label was removed.
    struct LabelNeighbors {
        notices::LabelRemoval removal;
        std::optional<std::string> account_id;
        std::optional<std::string> open_thread;
        std::uint64_t reader_generation = 0;
        std::uint64_t list_generation = 0;
        bool reader_shown = false;
        std::string thread_id;
        std::optional<std::string> neighbour;
    };
    // 25: "label.query" for the label picker.
    struct LabelQuery {
        std::string account_id;
        std::string query;
        std::weak_ptr<commands::Picker> picker;
        std::uint64_t sequence = 0;
    };
    // 26: label create, rename, colour and delete from the sidebar.
    struct LabelName {
        std::string account_id;
        LabelEdit edit;
        std::vector<std::string> existing_names;  // Create: the labels before it
    };
    // 27: "label.create" from the picker; `follow_up` is filed for the "thread.label" after it.
    struct PickerLabelCreate {
        std::string account_id;
        std::vector<std::string> thread_ids;
        std::weak_ptr<commands::Picker> picker;
        std::uint8_t mode = 0;  // commands::Picker::Mode
        Box<Intent> follow_up;
    };
    // 28: a request whose answer goes to a one-shot callback.
    struct Callback {
        std::string method;
        std::shared_ptr<CallbackSlot> slot;
    };
    // 29: "account.switch".
    struct AccountSwitch {
        std::string account_id;  // the target
    };
    // 30: "account.select".
    struct SelectAccount {};
    // 31: "account.connect" or "account.reconnect".
    struct Connect {};
    // 32: "state.snapshot" polled during a sign-in.
    struct ConnectionPoll {};
    // 33: "account.connectCancel".
    struct CancelSignIn {};
    // 34: "delivery.undo".
    struct UndoSend {
        std::string account_id;
        std::string draft_id;
    };
    // 35: "delivery.cancel" to edit a scheduled message.
    struct EditScheduled {
        std::string account_id;
        std::string draft_id;
    };
    // 36: "draft.create" of an unsubscribe message.
    struct UnsubscribeDraft {
        std::string to;
        std::string subject;
        std::string text;
        std::uint64_t number = 0;  // draft_generation at sending
        std::optional<std::string> open_draft_id;
        std::optional<std::uint64_t> open_session;
    };
    // 37: "draft.save" of a draft taken out of the composer.
    struct DetachDraft {
        std::string account_id;
        bool detached = false;  // the detached composer's own draft (an account switch)
    };
    // 38: "thread.remind" or "thread.snooze"; `follow_up` is the conversation's triage intent.
    struct RemindOrSnooze {
        std::string account_id;
        std::string thread_id;
        Box<Intent> follow_up;
    };
    // 39: "thread.unsubscribe".
    struct Unsubscribe {
        std::string account_id;
        std::string thread_id;
        std::string message_id;
        std::uint64_t reader_generation = 0;
    };
    // 40: "account.vacation".
    struct Vacation {
        std::string account_id;
        std::string action = "vacation";
    };
    // 41: "attachment.download" to open, preview or save.
    struct Download {
        std::string account_id;
        std::string attachment_key;
        std::string action;  // "open", "reveal", "quick-look"
    };
    // 42: "attachment.download" to share.
    struct DownloadShare {
        std::string account_id;
        std::string attachment_key;
        std::string thread_id;
        std::uint64_t reader_generation = 0;
        std::string anchor;
    };
    // 43: one download of a Download All batch.
    struct DownloadBatch {
        std::string account_id;
        std::uint64_t batch_id = 0;
        std::string attachment_key;
    };
    // 44: "thread.document" of a message body.
    struct Document {
        std::string message_key;
        std::string content_key;
        std::uint64_t reader_generation = 0;
        std::uint64_t number = 0;  // the document request's number
        reader::ImageChoice choice = reader::ImageChoice::None;
        bool prefetch = false;
        bool fallback = false;  // fail over to plain text on failure
    };
    // 45: "attachment.thumbnail".
    struct Thumbnail {
        std::string attachment_key;
        std::uint64_t reader_generation = 0;
    };
    // 46: "thread.triage" of the open conversation.
    using ThreadTriage = triage::ThreadTriage;

    using Kind =
        std::variant<Warm, Snapshot, Paging, Thread, Hydrate, ComposeDraft, ComposerSettings,
                     QuickReply, ResumeDraft, RecoveredCopy, SaveDraft, DiscardDrafts, Composer,
                     Settings, Mutation, SystemSync, Frontmost, Network, Search, InviteReply, Split,
                     ListTriage, LabelRemoval, LabelSelection, LabelNeighbors, LabelQuery,
                     LabelName, PickerLabelCreate, Callback, AccountSwitch, SelectAccount, Connect,
                     ConnectionPoll, CancelSignIn, UndoSend, EditScheduled, UnsubscribeDraft,
                     DetachDraft, RemindOrSnooze, Unsubscribe, Vacation, Download, DownloadShare,
                     DownloadBatch, Document, Thumbnail, ThreadTriage>;

    Kind kind;

    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Intent> &&
                                                      std::is_constructible_v<Kind, T&&>>>
    Intent(T&& value) : kind(std::forward<T>(value)) {}  // NOLINT: every kind is an Intent
    Intent() : kind(Mutation{}) {}

    // The kind's number, 0 to 46.
    std::size_t tag() const noexcept { return kind.index(); }
    template <typename T>
    bool is() const noexcept {
        return std::holds_alternative<T>(kind);
    }
    template <typename T>
    T* get() noexcept {
        return std::get_if<T>(&kind);
    }
    template <typename T>
    const T* get() const noexcept {
        return std::get_if<T>(&kind);
    }
    // A Paging intent of that kind.
    bool is_paging(paging::PagingKind paging_kind) const noexcept;
    // The kind's name, for logs ("Snapshot", "ThreadTriage").
    std::string_view name() const noexcept;
};

inline constexpr std::size_t kIntentKinds = std::variant_size_v<Intent::Kind>;
static_assert(kIntentKinds == 47);

// "Invalid mail engine response: " followed by the reader's message.
std::string invalid_response(std::string_view reader_message);

}  // namespace parvex_client::app
