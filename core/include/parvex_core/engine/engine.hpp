// The one object that holds the mail engine's state: the store, the configuration, one Session
// per account, the engine-wide work states, and the broadcast channel of engine events. Created
// once at launch, shared by reference count between the RPC server, the background tick and
// every spawned task, and alive until the engine process stops. Every operation is safe to call
// from any thread.
#pragma once

#include "parvex_core/background/sync_status.hpp"
#include "parvex_core/engine/config.hpp"
#include "parvex_core/engine/connect.hpp"
#include "parvex_core/engine/events.hpp"
#include "parvex_core/engine/hooks.hpp"
#include "parvex_core/engine/session.hpp"
#include "parvex_core/error.hpp"
#include "parvex_core/labels/labels.hpp"
#include "parvex_core/splits/suggestions.hpp"
#include "parvex_core/locked.hpp"
#include "parvex_core/triage/undo.hpp"
#include "parvex_core/unsubscribe/unsubscribe.hpp"

#include <parvex_base/async/broadcast.hpp>
#include <parvex_base/async/mutex.hpp>
#include <parvex_base/async/notifier.hpp>
#include <parvex_base/async/runtime.hpp>
#include <parvex_base/async/task.hpp>
#include <parvex_model/cache.hpp>
#include <parvex_model/draft.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_gmail/sign_in.hpp>
#include <parvex_store/store.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace parvex_core::search {
class SearchSession;
struct SearchInner;
}  // namespace parvex_core::search

namespace parvex_core::documents {
struct Services;
}  // namespace parvex_core::documents

namespace parvex_core::attachments {
enum class NetworkKind : std::uint8_t;
struct NetworkNote;
}  // namespace parvex_core::attachments

namespace parvex_core::avatars {
class Worker;
std::shared_ptr<Worker> make_worker();
}  // namespace parvex_core::avatars

namespace parvex_core::engine {

using parvex_base::async::Task;

// An outcome queued for the next send of the demo mailbox.
enum class DemoDelivery : std::uint8_t { Refuse, Unconfirmed };


// Undo entries (`undos`, `undo_ids` and `undo_counter` in one table object) and the event
// channel.
struct ActionState {
    actions::undo::UndoTables undo;
    parvex_base::async::Broadcast<EngineEvent> events{kEventCapacity};
};

// The content of a new draft.
struct DraftInput {
    std::optional<std::string> from;
    std::string to;
    std::optional<std::string> cc;
    std::optional<std::string> bcc;
    std::string subject;
    std::string body;
    std::optional<std::string> thread_id;
    std::optional<std::string> source_thread_id;
    std::optional<std::string> reply_to;
    std::optional<std::string> html;
    std::optional<parvex_model::draft::DraftFormat> format;
    std::optional<std::string> signature;
    std::optional<std::vector<parvex_model::draft::DraftAttachment>> attachments;
};

// The rule that recomputes the `embedded` flags of a message's attachments from its HTML.
using EmbeddedMark =
    std::function<void(std::vector<parvex_model::mail::Attachment>&, const std::optional<std::string>&)>;
// One batch of the embedded-attachment pass as a store job (inside the caller's transaction):
// true when the pass is complete.
parvex_store::StoreResult<bool> reclassify_embedded_batch(parvex_store::Connection& db,
                                                          const EmbeddedMark& mark);

// What is stored locally of one conversation, with the ids of its unfinished label changes.
struct LocalCopy {
    std::string id;
    std::optional<parvex_model::mail::Thread> thread;
    std::vector<std::string> operation_ids;
    friend bool operator==(const LocalCopy&, const LocalCopy&) = default;
};

// The complete local copies among `copies` (no metadata cut, every message with current content
// and its unsubscribe field), each with its message ids, in order.
std::vector<std::pair<std::string, std::set<std::string>>> complete_copies(
    const std::vector<LocalCopy>& copies);

// A conversation read from Gmail's metadata answers for its bodies as not downloaded yet, so that
// the store keeps the contents it has and the content step fetches the rest.
void mark_bodies_pending(parvex_model::mail::Thread& thread);

// Whether the stored conversation still lacks content (a message pending, of an older content
// format, or without its unsubscribe field), as the content refresh and the sync turn judge it.
bool needs_content(const parvex_model::mail::Message& message);
bool needs_content(const parvex_model::mail::Thread& thread);

// The outcome of one successful sync turn.
struct SyncOutcome {
    std::uint64_t changed = 0;  // conversations the store wrote
    std::uint64_t removed = 0;  // conversations the store deleted
    bool caught_up = false;     // a history step ended with nothing left to fetch
    friend bool operator==(const SyncOutcome&, const SyncOutcome&) = default;
};

// The offline cache status the client shows.
struct CacheStatus {
    std::string state;  // "downloading", "paused", "complete" or "idle"
    std::string message;
    bool inbox_complete = false;
    bool can_load_more = false;
    friend bool operator==(const CacheStatus&, const CacheStatus&) = default;
};

// How a label-directory refresh was asked for.
enum class LabelRefresh : std::uint8_t { Now = 0, Routine = 1, Wanted = 2 };

// What the engine program's entry passes to the opening at launch.
struct LaunchSettings {
    std::string data_dir;  // absolute
    bool background = false;
    bool product = false;
    // A background launch that asks for the second demo account.
    bool second_demo_account = false;
    // Gmail accounts only when asked for a product launch that is not a background launch.
    bool is_product() const noexcept { return product && !background; }
};

class Engine : public std::enable_shared_from_this<Engine> {
    struct PrivateTag {};

  public:
    Engine(PrivateTag, parvex_base::async::Runtime& runtime, parvex_store::Store store,
           std::string data_dir, EngineConfig config);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // Opens the store in `data_dir` (owner lock, database, migrations), settles sends cut off by
    // the previous run, installs a session for every stored account with its credentials,
    // finishes confirmed sends, and reclaims unreferenced attachment bytes.
    static Task<EngineResult<std::shared_ptr<Engine>>> open(parvex_base::async::Runtime& runtime,
                                                            std::string data_dir,
                                                            EngineConfig config);
    // The engine program's one call at launch: a demo launch first checks the databases already
    // in the directory (read-only), then the engine opens, and a demo launch puts the demo
    // mailbox in place.
    static Task<EngineResult<std::shared_ptr<Engine>>> open_for_launch(
        parvex_base::async::Runtime& runtime, LaunchSettings settings, EngineConfig config);

    // An engine over a store that is already open, without sessions: what opening builds
    // before it installs the stored accounts.
    static std::shared_ptr<Engine> make(parvex_base::async::Runtime& runtime,
                                        parvex_store::Store store, EngineConfig config);

    const parvex_store::Store& store() const noexcept { return store_; }
    const std::string& data_dir() const noexcept { return data_dir_; }
    const EngineConfig& config() const noexcept { return config_; }
    parvex_gmail::requests::Clock& clock() const noexcept { return *config_.clock; }
    parvex_base::async::Runtime& runtime() const noexcept { return runtime_; }
    EngineHooks& hooks() const noexcept { return *hooks_; }
    const std::shared_ptr<WorkLimit>& work_limit() const noexcept { return work_limit_; }
    // The engine's wall clock in ms since the epoch, 0 before it.
    std::int64_t now() const;

    // ---- account connection ----
    // The whole connection of a Gmail account after a Google sign-in: one sign-in at a time,
    // the browser sign-in, a check of the new tokens against the mailbox profile, the safe
    // replacement of the stored credentials, and the account's session with its new client.
    // Answers the connected account id.
    Task<EngineResult<std::string>> connect_via(parvex_gmail::oauth::SignInRoute route,
                                                std::shared_ptr<SignInCancel> cancel,
                                                std::optional<std::string> expected_address);

    // ---- sessions ----
    // Restores the stored Gmail credentials of one account at opening, or records why the
    // account is unavailable.
    Task<void> restore(std::shared_ptr<Session> session);
    // Installs the session of an account, or answers the one already installed (the other
    // arguments then do not matter). Restores the account's saved rate-limit cool-down.
    Task<EngineResult<std::shared_ptr<Session>>> install_session(std::string account_id,
                                                                 std::string email,
                                                                 std::string mode);
    // A Gmail client for one account over its token source and request scheduler.
    EngineResult<std::shared_ptr<GmailClient>> client(std::shared_ptr<TokenSource> tokens,
                                                      std::shared_ptr<Requests> requests) const;
    EngineResult<std::shared_ptr<Session>> session(const std::string& account_id) const;
    std::vector<std::string> accounts() const;
    std::optional<std::string> unavailable_reason(const std::string& account_id) const;
    bool is_active(const std::string& account_id) const;
    // The accounts the background tick works on; none means every account.
    void set_active(std::optional<std::vector<std::string>> accounts);

    // ---- events ----
    parvex_base::async::Broadcast<EngineEvent>::Receiver subscribe();
    void emit(EngineEvent event);
    void changed(const std::string& account_id);
    void tell(const std::string& account_id, std::string message);
    void tell_undo(const std::string& account_id, std::string message,
                   std::optional<std::uint64_t> undo_id);
    void record_delivery_problem(const std::string& account_id, std::string message);
    std::optional<DeliveryProblem> delivery_problem() const { return delivery_problem_.get(); }

    // ---- small engine-wide operations ----
    void draft_edited(const std::string& account_id, const std::string& draft_id);
    parvex_model::draft::Draft new_draft(const DraftInput& input, std::string draft_id) const;
    void queue_demo_delivery(DemoDelivery outcome);
    std::optional<DemoDelivery> take_demo_delivery();
    // The client's network report (`wall_ms`: its wall-clock stamp, 0 before the epoch), kept
    // in the documents services where attachment downloads read it.
    void note_network(attachments::NetworkKind network, std::int64_t wall_ms);
    std::optional<attachments::NetworkNote> network() const;

    // The engine-wide state of message documents and attachments: the HTML job pool (with the
    // configured budget), the preview work, the download lock, the network report and the
    // attachment fetch from the session's Gmail client.
    documents::Services& documents() const noexcept { return *documents_; }

    // ---- sends in flight ----
    class ActiveSend {
      public:
        ActiveSend(std::shared_ptr<Engine> engine, std::string account_id)
            : engine_(std::move(engine)), account_id_(std::move(account_id)) {}
        ActiveSend(ActiveSend&&) noexcept = default;
        ActiveSend& operator=(ActiveSend&&) = delete;
        ActiveSend(const ActiveSend&) = delete;
        ActiveSend& operator=(const ActiveSend&) = delete;
        ~ActiveSend();

      private:
        std::shared_ptr<Engine> engine_;
        std::string account_id_;
    };
    ActiveSend begin_active_send(const std::string& account_id);
    std::uint64_t active_sends() const noexcept { return active_sends_.load(); }

    EngineResult<std::set<std::string>> deleting_labels(const std::string& account_id) const;

    // ---- sync status ----
    EngineResult<background::SyncStatus> sync_status(const std::string& account_id) const;
    // Forgets the draft-sync outcome; with `wake`, asks the tick to run at once for a
    // connected Gmail account.
    void reset_draft_sync(const std::string& account_id, bool wake);
    // Sets `wake_requested` and wakes the background tick.
    void wake_tick();
    bool take_wake_request() { return wake_requested_.exchange(false); }
    parvex_base::async::Notifier& wake() noexcept { return wake_; }

    // ---- sync ----
    // One sync turn of the account: serialised per account, marks it running, records the
    // attempt, and logs the outcome.
    Task<EngineResult<SyncOutcome>> sync(std::string account_id);
    // The turn itself (called with the account's sync lock held). A failure is recorded in the
    // account's sync status before it is returned.
    Task<EngineResult<SyncOutcome>> sync_turn(std::shared_ptr<Session> session,
                                              std::shared_ptr<GmailClient> client);
    // Announces the new mail among the conversations a turn wrote (a Gmail account that has
    // been in step with Gmail before, with notices switched on).
    Task<void> announce_new_mail(std::shared_ptr<Session> session,
                                 std::shared_ptr<GmailClient> client,
                                 std::vector<parvex_model::mail::Thread> written,
                                 std::set<std::string> known_messages);
    // Ends the local snooze of written conversations that Gmail shows are no longer snoozed;
    // the caller holds the mailbox lock.
    Task<EngineResult<void>> reconcile_snoozes(
        std::shared_ptr<Session> session, std::vector<std::string> written,
        std::map<std::string, parvex_model::mail::Thread> before);

    // ---- label directory ----
    // Fetches the directory from Gmail within its time gates, reconciles it with the stored one,
    // and installs it in the session; the stored user labels Gmail no longer lists, or none when
    // nothing was refreshed.
    Task<EngineResult<std::optional<std::set<std::string>>>> refresh_labels(std::string account_id,
                                                                            LabelRefresh mode);
    // The session's directory, else the stored one: on the read connection, or through the writer.
    Task<EngineResult<std::vector<parvex_model::labels::MailLabel>>> read_labels(
        std::string account_id);
    Task<EngineResult<std::vector<parvex_model::labels::MailLabel>>> labels(std::string account_id);

    // ---- label rename and deletion (core/src/labels) ----
    // Gives a user label and every label nested under it new names in Gmail (parents first) and
    // locally, with the split queries that name them; answers the renamed labels.
    Task<EngineResult<std::vector<parvex_model::labels::MailLabel>>> rename_label(
        std::string account_id, std::string name, std::string new_name,
        std::set<std::string> expected);
    // Deletes a user label and every label nested under it (deepest first) in Gmail and
    // locally; answers the deleted ids in ascending order.
    Task<EngineResult<std::vector<std::string>>> delete_label(std::string account_id,
                                                              std::string name,
                                                              std::set<std::string> expected);
    // The subtree re-checked under `mailbox_lock` (held by the caller), after listing Gmail's
    // labels afresh for a Gmail account.
    Task<EngineResult<std::vector<parvex_core::labels::Row>>> label_rows(
        std::shared_ptr<Session> session, std::string name, std::string new_name,
        std::set<std::string> expected);

    // ---- mail preferences and inbox splits (core/src/splits) ----
    // The two frames of a preference change, defined in parvex_core/splits/frames.hpp. The
    // first holds the account's preference lock around one transaction that reads, changes and
    // writes back the preferences, and announces the account after it committed. The second
    // runs the change in one transaction together with the account's inbox split selection,
    // without lock or announcement.
    template <typename T>
    Task<EngineResult<T>> update_preferences(
        std::string account_id,
        std::function<parvex_store::StoreResult<T>(parvex_model::preferences::MailPreferences&)>
            change);
    template <typename T>
    Task<EngineResult<T>> update_splits(
        std::string account_id,
        std::function<parvex_store::StoreResult<T>(parvex_model::preferences::MailPreferences&,
                                                   std::optional<std::string>& selection)>
            change);
    // A custom split created, or replaced in place when its id exists.
    Task<EngineResult<void>> save_split(std::string account_id,
                                        parvex_model::preferences::CustomSplit split,
                                        bool keep_icon);
    Task<EngineResult<void>> show_split(std::string account_id, std::string split_id, bool show);
    // Removes the custom split with this own id and every field that named it.
    Task<EngineResult<void>> remove_split(std::string account_id, std::string id);
    // The selection back to "All" when it names no selectable split any more.
    Task<EngineResult<void>> forget_missing_selection(std::string account_id);
    Task<EngineResult<void>> reorder_splits(std::string account_id,
                                            std::vector<std::string> order);
    Task<EngineResult<void>> set_split_icon(std::string account_id, std::string split_id,
                                            std::optional<std::string> icon);
    // True when the id names a selectable split, which is then the selection.
    Task<EngineResult<bool>> select_split(std::string account_id, std::string split_id);
    // Proposals from the newest 2000 Inbox conversations (computed on a blocking worker).
    Task<EngineResult<splits::SuggestionList>> split_suggestions(std::string account_id);
    Task<EngineResult<void>> dismiss_split_suggestion(std::string account_id, std::string id);

    // ---- search (core/src/search) ----
    // A new search text (the session reset) unless that text is already set and not idle.
    Task<void> set_search_query(std::shared_ptr<parvex_core::search::SearchSession> session,
                                std::string text);
    Task<void> cancel_search(std::shared_ptr<parvex_core::search::SearchSession> session);
    // Marks a page request as in flight (the caller holds the search lock); answers the
    // claimed generation and the search text.
    static std::pair<std::uint64_t, std::string> claim_search(
        parvex_core::search::SearchInner& inner, const std::optional<std::string>& page_token);
    // Fetches, stores and merges one Gmail page; every failure ends in the session's state.
    // Answers the result ids after the page, or none when the page was not stored.
    Task<std::optional<std::vector<std::string>>> search_page(
        std::shared_ptr<Session> session,
        std::shared_ptr<parvex_core::search::SearchSession> search,
        std::optional<std::string> page_token,
        std::optional<std::pair<std::uint64_t, std::string>> claim,
        std::optional<std::uint64_t> expected_generation);
    // Makes sure the text's first page is stored or under way, waiting for a request in flight.
    Task<EngineResult<std::vector<std::string>>> search_gmail(
        std::string account_id, std::shared_ptr<parvex_core::search::SearchSession> search,
        std::string text);
    // The next page when the search has one and no request is in flight.
    Task<EngineResult<void>> load_more_search(
        std::string account_id, std::shared_ptr<parvex_core::search::SearchSession> search);
    // The stored conversations that match, newest first, at most 10001.
    Task<EngineResult<std::vector<parvex_model::mail::Thread>>> local_search(
        std::string account_id, std::string text, std::size_t limit, std::size_t offset);

    // ---- one-click unsubscribe and the Inbox clean-up (core/src/unsubscribe) ----
    // The manual routes of a message and, for a Gmail account whose headers Gmail verified, the
    // one-click request (never sent twice for one message); then the optional clean-up.
    Task<EngineResult<unsubscribe::UnsubscribeResult>> unsubscribe(
        std::string account_id, std::string thread_id, std::string message_id,
        unsubscribe::UnsubscribeCleanup cleanup);
    // The route chosen for one message (no clean-up, no sharing).
    Task<EngineResult<unsubscribe::UnsubscribeResult>> unsubscribe_request(
        std::shared_ptr<Session> session, std::string thread_id, std::string message_id);
    // Marks Done or moves to Trash every Inbox message from the address; takes `mailbox_lock`.
    Task<EngineResult<unsubscribe::CleanupOutcome>> clean_inbox(
        std::shared_ptr<Session> session, std::string sender,
        unsubscribe::UnsubscribeCleanup choice);
    // The unsubscribe attempts under way.
    const std::shared_ptr<unsubscribe::UnsubscribeState> unsubscribe_state =
        std::make_shared<unsubscribe::UnsubscribeState>();

    // ---- background tick ----
    // A problem line the tick reports: (account id, text).
    using Problems = std::vector<std::pair<std::string, std::string>>;
    // One tick's walk over the stored accounts in the order they were added, one account after
    // another, while it holds the tick lock (tried without waiting: a tick that finds it held
    // does nothing). Does no account work while the sign-in gate is taken. Stops when the
    // background-work window has no time left. An account whose work fails (other than by the
    // window closing) is logged, told to the user as "Background mail check failed: " and the
    // error's text, and listed with that text.
    Task<Problems> background_tick(std::int64_t now);
    // The account's due scheduled sends, delivered one after another.
    Task<EngineResult<void>> deliver_due(std::shared_ptr<Session> session, std::int64_t now);
    Task<EngineResult<std::vector<parvex_model::operation::ScheduledSend>>> scheduled_sends(
        std::string account_id);
    // Conversations whose reminder or snooze comes due by `bound` (any timer without one).
    Task<EngineResult<std::vector<parvex_model::mail::Thread>>> due_threads(
        std::string account_id, std::optional<std::int64_t> bound);
    // The fixed sequence of one account's background jobs in one tick.
    Task<EngineResult<void>> tick_locked(std::string account_id, std::string mode,
                                         std::int64_t now, Problems& problems,
                                         std::shared_ptr<Session> session);

    // ---- history backfill and content ----
    // One bounded step of the offline-history backfill; true when it stored or completed
    // something.
    Task<EngineResult<bool>> load_history(std::string account_id);
    // The backfill's content step: up to five conversations still without their content.
    Task<EngineResult<bool>> hydrate_pending_bodies(std::shared_ptr<Session> session);
    // The backfill's page step, given the mailbox lock held by its caller (it releases it after
    // the listing).
    Task<EngineResult<bool>> backfill_page(std::shared_ptr<Session> session,
                                           std::shared_ptr<GmailClient> client,
                                           parvex_model::cache::BackfillCursor cursor,
                                           parvex_base::async::Mutex::Guard held,
                                           std::uint64_t generation);
    // Lifts a pause of the offline history that waits for the account to sign in again.
    Task<EngineResult<bool>> resume_after_sign_in(std::string account_id);
    // Downloads the conversation's content when the stored copy lacks it; concurrent callers
    // for one conversation share one refresh. `urgent`: the user waits for it.
    Task<EngineResult<void>> ensure_thread_content(std::string account_id, std::string thread_id,
                                                   bool urgent);
    // Reads and stores a conversation that is not stored at all; none when Gmail does not know
    // it (remembered for ten minutes).
    Task<EngineResult<std::optional<parvex_model::mail::Thread>>> fetch_missing_thread(
        std::string account_id, std::string thread_id);

    // ---- offline cache ----
    Task<EngineResult<void>> set_cache_settings(std::string account_id,
                                                parvex_model::cache::OfflineRange range,
                                                bool paused);
    Task<EngineResult<CacheStatus>> cache_status_with_session_flags(
        std::shared_ptr<Session> session, parvex_store::list_rows::CacheFlags flags);
    // Re-sorts stored attachments into embedded images and attachments, a few batches per tick.
    Task<void> reclassify_embedded();

    // ---- reads ----
    // One stored conversation in full, read on the read connection; none when not stored.
    Task<EngineResult<std::optional<parvex_model::mail::Thread>>> thread(std::string account_id,
                                                                         std::string thread_id);
    // Every stored conversation of the account in list form, newest message first (stable;
    // conversations without messages last).
    Task<EngineResult<std::vector<parvex_model::mail::Thread>>> threads(std::string account_id);
    Task<EngineResult<std::vector<parvex_model::draft::Draft>>> read_drafts(std::string account_id);
    // One entry per id, in the order asked, read through the writer (after every queued write).
    Task<EngineResult<std::vector<LocalCopy>>> local_copies(std::string account_id,
                                                            std::vector<std::string> ids);
    Task<EngineResult<parvex_model::preferences::MailPreferences>> preferences(
        std::string account_id);
    Task<EngineResult<parvex_model::preferences::MailPreferences>> read_preferences(
        std::string account_id);
    // The session's label directory when it holds any label, else the stored one (writer).
    Task<EngineResult<std::vector<parvex_model::labels::MailLabel>>> directory(
        std::shared_ptr<Session> session);
    Task<EngineResult<void>> verify_identity(std::shared_ptr<GmailClient> client,
                                             std::uint32_t context);

    // ---- drafts ----
    // Stores `draft` in place of the stored draft with its id while that one still has version
    // `expected`; answers the draft as stored.
    Task<EngineResult<parvex_model::draft::Draft>> save_draft(std::string account_id,
                                                              parvex_model::draft::Draft draft,
                                                              std::int64_t expected);
    // Creates and stores a new draft under a fresh id.
    Task<EngineResult<parvex_model::draft::Draft>> insert_draft(std::string account_id,
                                                                DraftInput input, bool unedited);

    // ---- undo entries ----
    std::optional<std::uint64_t> set_undo(const std::string& account_id,
                                          std::optional<actions::undo::UndoEntry> entry);
    std::optional<actions::undo::UndoEntry> undo_entry(const std::string& account_id) const;
    std::optional<std::uint64_t> undo_id(const std::string& account_id) const;
    void prune_undo_labels(const std::string& account_id, const std::set<std::string>& label_ids);

    // ---- engine-wide flags and locks ----
    std::atomic<bool> frontmost{false};
    std::atomic<bool> stopping{false};
    // One background tick walk at a time (tried without waiting).
    parvex_base::async::Mutex tick_lock;
    // One sign-in or disconnect at a time (tried without waiting).
    parvex_base::async::Semaphore sign_in_gate{1};
    Locked<std::set<std::string>> queuing;
    Locked<std::map<std::string, std::pair<std::int64_t, std::uint32_t>>> calendar_fill;
    Locked<std::optional<double>> front;
    ActionState actions;
    // The avatar worker's state: created empty with the engine, closed when the engine goes.
    const std::shared_ptr<avatars::Worker> avatar_worker = avatars::make_worker();

  private:
    parvex_base::async::Runtime& runtime_;
    parvex_store::Store store_;
    std::string data_dir_;
    EngineConfig config_;
    std::shared_ptr<EngineHooks> hooks_;

    mutable std::mutex sessions_mu_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    // Keeps two installs of one account apart across the saved cool-down's store read.
    parvex_base::async::Mutex install_lock_;

    Locked<std::optional<std::vector<std::string>>> active_;
    std::unique_ptr<documents::Services> documents_;
    Locked<std::deque<DemoDelivery>> demo_deliveries_;
    std::shared_ptr<WorkLimit> work_limit_;
    parvex_base::async::Notifier wake_;
    std::atomic<bool> wake_requested_{false};
    Locked<std::optional<DeliveryProblem>> delivery_problem_;
    std::atomic<std::uint64_t> problem_counter_{0};
    std::atomic<std::uint64_t> active_sends_{0};
};

}  // namespace parvex_core::engine
