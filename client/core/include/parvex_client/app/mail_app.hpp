// MailApp: the desktop client's central state, one per main window, touched only on the main
// thread.
//
// It holds the bridge handle, every request in flight (`intents`), the last mailbox snapshot, the
// list, reader, composer, search and sidebar state, the notices, the panels and the window-level
// flags. Everything the client draws is derived from this state; everything it does to the
// outside goes through the ports it was built with (bridge, window, clock, platform, body views,
// editor), so it runs whole in tests without a display.
//
// Reading guide. The fields come first, grouped as the state table of the design groups them;
// then the methods, grouped by area, each group naming the source file in src/app/ that holds it.
// Areas other than the engine answers (navigation, paging, keys, layout ...) add their own state
// records in their own headers and their methods in their own files here.
//
// Names: the highest engine revision applied for the shown account is `max_revision` (also called
// the shown revision); the list's move generation is `list_generation`; the selection generation
// lives in `list.selection_generation`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/account_requests.hpp"
#include "parvex_client/app/connect.hpp"
#include "parvex_client/app/intent.hpp"
#include "parvex_client/app/key_commands.hpp"
#include "parvex_client/app/navigation.hpp"
#include "parvex_client/app/qa.hpp"
#include "parvex_client/app/scope.hpp"
#include "parvex_client/app/unsubscribe.hpp"
#include "parvex_client/commands/palette.hpp"
#include "parvex_client/commands/picker.hpp"
#include "parvex_client/composer/composer.hpp"
#include "parvex_client/composer/composer_view.hpp"
#include "parvex_client/composer/editor_host.hpp"
#include "parvex_client/composer/quick_reply.hpp"
#include "parvex_client/context/context_panel.hpp"
#include "parvex_client/context/context_view.hpp"
#include "parvex_client/conversation/conversation.hpp"
#include "parvex_client/inbox/thread_list.hpp"
#include "parvex_client/layout/motion.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/list/mail_list.hpp"
#include "parvex_client/model/draft.hpp"
#include "parvex_client/model/preferences.hpp"
#include "parvex_client/notices/notices.hpp"
#include "parvex_client/paging/paging_state.hpp"
#include "parvex_client/platform.hpp"
#include "parvex_client/reader/pane.hpp"
#include "parvex_client/reader/pane_view.hpp"
#include "parvex_client/reader/reader_menu.hpp"
#include "parvex_client/reader/reader_state.hpp"
#include "parvex_client/rpc/events.hpp"
#include "parvex_client/search/search_state.hpp"
#include "parvex_client/search/time_picker.hpp"
#include "parvex_client/settings/settings_panel.hpp"
#include "parvex_client/share_in/share_in.hpp"
#include "parvex_client/sidebar/sidebar.hpp"
#include "parvex_client/sync_problem/sync_problem.hpp"
#include "parvex_client/upkeep/upkeep.hpp"
#include "parvex_client/window.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::app {

using Snapshot = parvex_protocol::snapshot::Snapshot;
using Instant = std::chrono::steady_clock::time_point;

// What MailApp reaches the outside through. The referenced objects outlive MailApp.
struct MailAppPorts {
    rpc::BridgePort& bridge;
    rpc::EventSource& events;
    WindowPort& window;
    Clock& clock;
    PlatformPort& platform;
    reader::BodyHost& bodies;
    composer::EditorHost& editor;
};

// Test-launch inputs (only effective in automation launches; all absent otherwise).
struct Automation {
    std::optional<std::string> sync_problem;           // replaces the sync status message
    std::optional<model::ThemePreference> theme_mode;  // forced appearance
    std::optional<model::ThemeChoices> palettes;       // forced palettes
    bool stop_engine_after_first_snapshot = false;     // a simulated engine stop, once
    bool ready_pending = false;                        // the ready marker is still due
    // Scripted background launches: the start route carried out at the first snapshot.
    bool background = false;
    std::optional<qa::SyncProblem> fake_sync;  // rewrites every snapshot before it is used
    bool route_pending = false;                // the route has not run yet
    std::optional<qa::Route> route;            // none with `route_pending`: invalid or unset
    bool route_given = false;                  // PARVEX_QA_ROUTE held text
    std::string route_text = "inbox";
};

// The automation inputs of a launch read from its environment (all inert outside a background
// launch).
Automation automation_from(bool background, const qa::Variable& variable, std::int64_t now_ms);

// What the automation marker waits for after the start route began.
struct QaWait {
    enum class Kind : std::uint8_t { Folder, Read, Draft };
    Kind kind = Kind::Folder;
    std::string value;         // the folder, or the conversation id
    std::uint64_t serial = 0;  // the reader or draft generation that opens it
};

struct MailAppOptions {
    Automation automation;
    bool system_reduce_motion = false;
    // Where shares arrive and where their files are copied; none: share links are ignored.
    std::optional<share_in::ShareFolders> share_folders;
};

// The appearance in force and the colours derived from it.
struct Appearance {
    model::ThemePreference mode = model::ThemePreference::System;
    model::ThemeChoices palettes;
    std::optional<parvex_theme::colors::PaletteSetting> palette_setting;
    bool dark = false;  // the appearance now in force
    parvex_theme::colors::MailColors colors;
    bool colors_current = false;        // `colors` were made from `palette_setting` and `dark`
    std::uint64_t colors_revision = 0;  // raised whenever `colors` change
    bool reduce_motion = false;
};

// The window's focus targets.
struct FocusState {
    FocusHandle main;
    FocusHandle composer_body;  // the open composer's editor
    FocusHandle split_tabs;     // the inbox's split tabs
    std::optional<Instant> restore_deadline;
    std::optional<FocusHandle> remembered;
};

// A draft reopened by undoing its discard, until its "draft.create" answer.
struct ReopenedDiscard {
    std::string draft_id;
    std::uint64_t number = 0;  // the reopening request's draft_generation
    std::int64_t updated_at = 0;
    bool keep_baseline = false;
};

// The one incoming share in progress: taken over, its text handed to the mailto intake, then
// its files attached to the draft made for it.
struct PendingShare {
    // Queued until the intake sends "draft.create"; then the request's draft_generation.
    std::optional<std::uint64_t> requested;
    std::filesystem::path folder;    // the client's copies: staging/<UUID>
    std::vector<std::string> files;  // the copies' paths, in manifest order
    std::optional<std::string> draft_id;
    Instant since{};  // taken over; set again when its draft was created
    bool attaching = false;
};

// A share whose link came while another share or new draft was still being opened.
struct WaitingShare {
    std::string id;
    Instant received{};
};

// The one new draft waiting to open: a mailto: link, or none for a blank message.
struct NewDraftRequest {
    std::optional<std::string> mailto;
};

// The last known row of a conversation, with the revision of the snapshot it came from.
struct CachedRow {
    std::uint64_t revision = 0;
    parvex_protocol::snapshot::ThreadRow row;
};

// What draining the bridge's events ended with.
enum class PumpResult : std::uint8_t {
    Drained,  // every waiting event was applied
    Retry,    // MailApp is in an update: try again after `pump_retry_delay`
    Closed,   // the bridge has ended; no event will come
};

// The wait before the n-th retry (0-based) of an event that could not be applied: 10 ms doubling
// to at most 250 ms.
std::chrono::milliseconds pump_retry_delay(unsigned attempt);

// The status line as drawn: its text, the details offered beside it, and its buttons.
struct StatusView {
    std::string text;
    std::optional<std::string> details;
    bool connected = false;
    bool cancel_sign_in = false;  // the "sign-in-cancel" button
    bool restart_engine = false;  // "Restart Engine"
    friend bool operator==(const StatusView&, const StatusView&) = default;
};

// One row of the conversation list as drawn.
struct ListRowView {
    std::string id;
    std::string subject;
    std::string from;
    std::string snippet;
    std::int64_t date = 0;
    bool unread = false;
    bool starred = false;
    bool selected = false;
    bool checked = false;
    bool draft_only = false;
    friend bool operator==(const ListRowView&, const ListRowView&) = default;
};

struct ListView {
    std::string folder;
    std::string split;
    std::uint64_t window_start = 0;
    std::uint64_t total = 0;
    std::vector<ListRowView> rows;
    friend bool operator==(const ListView&, const ListView&) = default;
};

class MailApp {
  public:
    // Builds the state (construction.cpp). Sends no request: the first ones go out when the
    // bridge reports the connection.
    MailApp(MailAppPorts ports, MailAppOptions options = {});
    MailApp(const MailApp&) = delete;
    MailApp& operator=(const MailApp&) = delete;
    ~MailApp();

    // =============================================================================================
    // State
    // =============================================================================================

    // ---- the engine session and the requests in flight ----
    std::unordered_map<std::uint64_t, Intent> intents;  // request id -> why it was sent
    bool connected = false;
    bool had_snapshot = false;                 // a snapshot was applied since the engine connected
    bool engine_lost = false;                  // the engine stopped and no new session started yet
    std::optional<std::string> account_id;     // the shown account (may be empty)
    std::shared_ptr<Snapshot> snapshot;        // the snapshot now shown
    std::optional<SnapshotScope> shown_scope;  // the scope it was asked for
    std::optional<SnapshotScope> snapshot_request;   // the scope of the snapshot in flight
    std::map<std::string, std::uint64_t> revisions;  // announced for accounts not shown
    std::uint64_t max_revision = 0;        // highest revision applied for the shown account
    std::uint64_t announced_revision = 0;  // highest announced by state.changed for it
    std::uint64_t reader_revision = 0;     // of the last "thread.read" merged into the reader
    std::unordered_map<std::string, CachedRow> row_cache;  // at most kRowCacheLimit rows
    static constexpr std::size_t kRowCacheLimit = 10'000;

    // ---- generations: answers that carry an older value are dropped ----
    std::uint64_t snapshot_generation = 0;  // raised by every snapshot request
    std::uint64_t reader_generation = 0;    // raised whenever the open conversation changes
    std::uint64_t list_generation = 0;      // the list's move generation
    std::uint64_t search_generation = 0;    // the current search
    std::uint64_t draft_generation = 0;     // the newest "draft.create" of the composer
    std::uint64_t composer_sessions = 0;    // numbers the composers opened

    // ---- list, reader, search ----
    list::MailList list;
    std::optional<std::string> selected;  // the conversation selected (or open in the reader)
    bool reader_shown = false;            // the reader pane shows `selected`
    conversation::ConversationState conversation;
    reader::ReaderState reader;
    bool hydration_failed = false;  // automatic hydration waits for a retry
    search::SearchState search;
    paging::PagingState paging;
    std::vector<std::string> removed_labels;  // label ids the user removed (folders to leave)
    bool shortcut_block = false;
    std::optional<std::string> link_thread;  // the conversation a link asked for

    // ---- navigation, hover and row focus (navigation.cpp, row_focus.cpp) ----
    PendingNavigation pending_navigation;  // waits for the open composer to close
    // Navigations held while a quick reply's send is handed over, by quick reply.
    std::map<composer::QuickReplyKey, Navigation> quick_reply_navigations;
    std::optional<AppLink> app_link_wait;   // a link waiting for its account's view
    WindowFacts window_facts;               // the window as last reported (pointer, focus, layers)
    std::uint64_t native_menus_opened = 0;  // native menus opened so far
    std::uint64_t native_menus_seen = 0;    // the count the hover target was last cleared for

    // ---- composer, drafts, quick replies ----
    std::optional<composer::Composer> composer;
    composer::QuickReplies quick_replies;
    std::map<std::string, std::optional<std::uint64_t>> hidden_drafts;  // discarded drafts
    std::optional<ReopenedDiscard> reopened_discard;
    std::uint32_t lost_discards = 0;   // discards the lost engine never confirmed
    bool discard_unconfirmed = false;  // a user's discard was in flight when the engine was lost
    std::optional<PendingShare> pending_share;
    std::optional<share_in::ShareFolders> share_folders;
    std::vector<WaitingShare> waiting_shares;  // each one's waiting task
    bool attach_share_waits = false;           // the attach's waiting task runs

    // ---- notices, accounts, panels ----
    notices::Notices notices;  // the status line is `notices.status`
    connect::AccountState connection;
    settings::SettingsPanel settings_panel;
    context::ContextPanel context;
    std::shared_ptr<commands::Picker> picker;  // the open picker
    sidebar::Sidebar sidebar;
    sidebar::Drawer drawer;
    sidebar::SidebarPane sidebar_pane;
    std::uint64_t last_notification = 0;  // highest notification sequence delivered

    // ---- the window ----
    FocusState focus;
    Appearance appearance;
    bool window_active = false;
    std::optional<bool> frontmost_sent;  // the frontmost state the engine confirmed
    std::uint8_t network_sent = 255;     // the network cost class told; 255 is none
    std::uint8_t network_failures = 0;   // failed "mail.setNetwork" in a row

    // ---- the thread list column (thread_list.cpp) ----
    inbox::ThreadListState thread_list;

    // ---- quitting ----
    bool quit_pending = false;  // a quit waits for pending work
    bool quit_sent = false;     // the waiting quit went to the platform
    std::optional<std::uint64_t> quit_problem_sequence;
    bool quit_waits_for_snapshot = false;
    bool bring_forward_pending = false;
    bool awaiting_send_refresh = false;

    // ---- the window's frame (frame.cpp) ----
    layout::Motion motion;
    upkeep::FrameMarks frame_marks;
    toast::ToastLayer toast_layer;
    double window_width = 0;  // as the last frame saw it

    Automation automation;

    // ---- keys, actions, the periodic tasks and motion (key_dispatch.cpp, command_run.cpp,
    //      app_actions.cpp, tick.cpp, window_events.cpp, motion.cpp, mailbox_time.cpp) ----
    std::shared_ptr<const keys::Keymap> keymap;  // the main window's bindings, made first
    std::optional<Instant> prefix_at;            // when the "g" prefix was last started
    // "enter" in the mailbox yields to a focused control that is neither the mailbox nor a row.
    bool open_key_focus_test = true;
    std::shared_ptr<search::TimePicker> time_picker;  // the open time picker
    FocusHandle sidebar_focus;                        // the docked sidebar's current row
    // A focused text input holds uncommitted input-method text (the shell keeps it current).
    bool input_preedit = false;
    // The split tab the tabs' view scrolls into view (it clears this once done).
    std::optional<std::size_t> reveal_split_tab;

    // =============================================================================================
    // The request path (request.cpp)
    // =============================================================================================

    // Sends `method` with a params record and files `intent` under the request id. Whatever
    // happens, the intent is filed or handed to `request_failed`, never lost.
    template <typename P>
    void request(std::string method, const P& params, Intent intent) {
        (void)send(std::move(method), params_writer(params), std::move(intent));
    }
    // The same; the request id when the bridge accepted the call.
    template <typename P>
    std::optional<std::uint64_t> dispatch_request(std::string method, const P& params,
                                                  Intent intent) {
        return send(std::move(method), params_writer(params), std::move(intent));
    }
    // The same for params already made as a JSON object.
    void request_json(std::string method, nlohmann::json params, Intent intent);
    std::optional<std::uint64_t> dispatch_json(std::string method, nlohmann::json params,
                                               Intent intent);

    // =============================================================================================
    // Engine events (events.cpp)
    // =============================================================================================

    // Applies every event waiting in the bridge's channel, in order.
    PumpResult pump_events();
    // Applies one event; always ends with a redraw.
    void handle_event(rpc::RpcEvent event);

    // =============================================================================================
    // Answers (responses.cpp; reader_answers.cpp, draft_answers.cpp, list_answers.cpp)
    // =============================================================================================

    // Applies a successful answer: success, or the refusal text of an answer that does not fit
    // its intent (handled as a failed request by the caller).
    parvex_base::Result<void, std::string> apply_response(Intent intent, std::string_view method,
                                                          const nlohmann::json& result);
    // A "draft.resume" answer for the draft asked for: the answer, none (drop it), or an error.
    parvex_base::Result<std::optional<model::DraftResumeResult>, std::string> saved_draft_answer(
        const nlohmann::json& result, const std::string& draft_id);

    // =============================================================================================
    // Snapshots and refreshing (snapshot.cpp, refresh.cpp)
    // =============================================================================================

    parvex_base::Result<void, std::string> apply_snapshot(Snapshot snapshot, SnapshotScope scope);
    // Asks for a fresh snapshot of the view now shown, unless one is already on its way.
    void refresh();
    // After an acknowledged change: refreshes unless the change's revision is already shown.
    void refresh_after_mutation(const nlohmann::json& result);

    // =============================================================================================
    // Failures and connection loss (failures.cpp, connection_loss.cpp)
    // =============================================================================================

    void request_failed(Intent intent, std::string error);
    void report_delivery_problem(const std::string& account, const std::string& message);
    // The status line shows the user message of an error text; its details are kept while
    // connected.
    void report_error(std::string_view error_text);
    void connection_lost(std::string text, std::optional<std::string> details);
    // "Restart Engine": asks the bridge for a fresh engine.
    void restart_engine();

    // =============================================================================================
    // Account sign-in (sign_in.cpp)
    // =============================================================================================

    void prepare_account_connection(bool reconnect);
    void continue_account_connection();
    void poll_account_connection();
    std::optional<std::string> reconcile_account_connection(const nlohmann::json& result);
    void connection_unconfirmed();
    void connection_unreachable();
    void cancel_sign_in();
    void cancel_account_connection();
    void account_connection_cancel_failed(const std::string& error);
    void end_sign_in_unchanged();
    void fail_account_connection(std::string text);
    // Switches the window to another account's view (account_reset.cpp). An open composer that
    // has something to lose (unsaved edits, another account's draft, or `keep`: the account left
    // is gone) is carried across, rebound to the new account unless it belongs to a third one.
    std::optional<std::string> reset_account_keeping_text(const std::string& account, bool keep);
    // What belonged to the account shown so far goes: the reader, a composer not carried, the
    // list's place, selections, search and filters, notices with Undo, panels, counters.
    void reset_account_view(const std::string& account);
    // Quick replies with nothing left to send (blank, nothing in flight) are dropped.
    void prune_settled_quick_replies();

    // =============================================================================================
    // View scope, appearance and shared helpers (scope.cpp, settings.cpp)
    // =============================================================================================

    // The scope of the list now shown.
    SnapshotScope list_scope() const;
    // The scope names the view now shown (offset aside).
    bool same_triage_view(const SnapshotScope& scope) const;
    // Applies the appearance mode and recolours the client.
    void apply_theme(model::ThemePreference mode);
    void choose_palettes(const model::ThemeChoices& palettes);
    void keep_unsettled_appearance(parvex_protocol::snapshot::Settings& settings,
                                   const std::string& account);
    parvex_base::Result<void, std::string> handle_settings_response(
        const settings::SettingsIntent& intent, const nlohmann::json& result);
    void settings_request_failed(const settings::SettingsIntent& intent,
                                 const std::string& message);
    // The settings panel's saves and operations (settings.cpp): whether the panel shows the
    // account, the two-request save of its edits, the save `SettingsPanel::save` asked for, an
    // engine operation (refused while one runs; queued behind unsaved edits), and the panel's
    // appearance applied to the windows at once.
    bool settings_shows(const std::string& account) const;
    void save_settings();
    void save_settings_for(const std::string& account);
    void run_settings_requests();
    bool settings_operation(std::string method, nlohmann::json params);
    void apply_settings_appearance();
    // A theme chosen for one appearance: applied to the windows at once, then saved.
    void settings_choose_palette(bool dark, const model::ThemeChoice& choice);
    // The current choice of one appearance in the palette setting (the built-in default when
    // none is set).
    model::ThemeChoice palette_in_force(bool dark) const;
    // A choice of the Notifications page: "off", or what to notify about ("important", "all",
    // "custom:<split id>"). The desktop's notification permission always answers authorized.
    void settings_choose_notifications(std::string_view value);
    // Shows another account's settings (read with settings.get), or the open account's again.
    // Unsaved edits are saved first and the switch waits for the next request.
    void show_settings_of(const std::string& account);

    // =============================================================================================
    // Navigation (navigation.cpp): moves between folders, splits, accounts and links, the hold
    // rules that park a move, and whether the list in memory belongs to the view now shown.
    // =============================================================================================

    // The general entry for moves: commands, the sidebar, label dialogs, links. A conflicted
    // draft refuses every move; an open composer closes first (or saves first and the move waits
    // when it is shown under the conversation or the move opens a conversation).
    void go_to(Navigation navigation);
    void go_to_folder(std::string folder);
    // Closes the reader; the list of the same view stays (there is no history).
    void go_back();
    // Makes `navigation` the only waiting one (every parked one is dropped); gives it back when
    // it may go ahead now, nothing when it was parked.
    std::optional<Navigation> choose(Navigation navigation);
    // Carries a navigation out.
    void arrive_at(Navigation navigation);
    // The account picker and account commands: clears the hover target and switches without the
    // composer rules of `go_to`.
    void switch_account(std::string account);
    void choose_account(std::string account);
    void set_folder(std::string folder);
    void change_split(std::string split);
    // The mailbox snapshot when it belongs to the view now shown (its rows as shown are
    // `rows_shown()`), else null.
    const Snapshot* current_list_snapshot() const;
    // While a new view loads: the last snapshot with the window start asked for, so that the
    // list keeps drawing its rows.
    std::optional<std::pair<const Snapshot*, std::uint64_t>> stale_list_snapshot() const;
    // A search of this generation and view is on its way.
    bool restoring_search() const;
    // The rows the list shows: the preview while optimistic changes are pending, else the
    // snapshot's.
    const std::vector<parvex_protocol::snapshot::ThreadRow>& rows_shown() const;
    // A sign-in or an account switch is under way.
    bool changing_account() const;

    // Holding a move while a message is handed to the engine: a busy composer holds it in
    // `pending_navigation`, a quick reply of the selected account that hands over its send holds
    // it for itself. Gives the navigation back when nothing holds it.
    std::optional<Navigation> hold_for_send(Navigation navigation);
    bool held_by_send(std::function<void(MailApp&)> action);
    // A quick reply's send was handed over: the navigation it held runs now.
    void quick_reply_handed_over(const composer::QuickReplyKey& key);
    // The open composer saves or sends (its hand-over is in flight).
    bool composer_busy() const;
    // The open composer answers the conversation open in the reader, of the selected account.
    bool composer_inline() const;
    // Closes the composer, or starts its save and lets it close after; drops the waiting
    // navigation either way.
    void close_composer();
    // The composer closed after its save: the navigation that waited for it runs.
    void composer_closed();
    // The composer's hand-over ended and it stays open: the navigation it held runs.
    void release_pending_navigation();
    // Starts the guarded switch to another account.
    void begin_account_switch(std::string account);
    // Shows the link's Inbox or conversation, switching account first when needed.
    void open_app_link(AppLink link);
    // A link that waited for its account's view: its conversation opens once the view is shown.
    void continue_app_link();
    // Keeps the search field's query among the account's recent searches.
    void remember_search();
    // Leaving the open conversation: its quick reply is saved and its bodies go to the cache.
    void park_reader(const std::optional<std::string>& next);
    void leave_quick_reply();

    // =============================================================================================
    // Triage targets and successor (triage_targets.cpp): which conversations an action applies
    // to, the optimistic list change, and where the list or reader goes after it.
    // =============================================================================================

    // Checked ids (outside the reader, sorted, no drafts), else the one action conversation.
    std::vector<std::string> target_ids() const;
    std::optional<std::string> action_thread_id() const;
    std::optional<std::string> action_row_id() const;  // the same, draft rows kept
    void toggle_checked(const std::string& id);
    // Triages `target_ids()` with a "thread.triage" action.
    void triage(std::string action);
    void triage_targets(std::string action, std::vector<std::string> ids);
    triage::ConversationPosition triage_position() const;
    std::optional<std::string> triage_successor(const std::vector<std::string>& ids) const;
    triage::TriageDestination triage_destination(
        const std::vector<std::string>& ids, const std::optional<std::string>& successor,
        const triage::ConversationPosition& position) const;
    void apply_triage_destination(const triage::TriageDestination& destination,
                                  const triage::ConversationPosition& position);
    // The engine changed `changed` of a reader triage of `targets`: the reader moves on.
    void advance_after_triage(const std::vector<std::string>& changed,
                              const std::vector<std::string>& targets,
                              const std::optional<std::string>& successor,
                              const triage::ConversationPosition& position);
    // The intent of a triage of `ids` made outside this file (time picker, label picker).
    Intent triage_intent(std::vector<std::string> ids) const;
    bool list_row_action_is_current(const SnapshotScope& scope, const std::string& id) const;
    bool list_draft_action_is_current(const SnapshotScope& scope,
                                      const std::string& draft_id) const;
    void discard_list_draft(const SnapshotScope& scope, const std::string& draft_id,
                            std::int64_t updated_at);
    // Hides a draft and keeps it for the discard-undo window.
    // `account` is current at the discard; `untouched` is set for a draft from the composer.
    void discard_later(const std::string& account, const std::string& draft_account,
                       const std::string& draft_id, std::int64_t expected_updated_at,
                       std::optional<bool> untouched);
    // The exits of the loaded rows a triage of `ids` removes.
    std::vector<list::RowExit> row_exits(const std::vector<std::string>& ids,
                                         const SnapshotScope& scope) const;
    // Scrolls the list to a loaded row.
    void reveal_row(const std::optional<std::string>& id);
    // The ids leave the checked set; a set emptied by it ends check mode.
    void drop_checked(const std::vector<std::string>& ids);

    // =============================================================================================
    // Row focus and hover (row_focus.cpp)
    // =============================================================================================

    // The row under a still pointer does not become hovered until the pointer moves 2 points.
    void clear_hover_target();
    // A native menu swallowed the pointer's exit: the hover target is cleared once per menu.
    void clear_menu_hover(bool refresh);
    void note_native_menu_opened();
    // After the list changed under the pointer.
    void reconcile_hover_target();
    std::optional<std::string> pointer_row() const;
    std::optional<std::string> focused_row() const;
    FocusHandle row_focus_handle(const std::string& id);
    // The Confirm action while a dialog is open: the closing dialog gives the focus back itself.
    void await_focus_restore();
    void keep_called_off_composer();
    // A list row's pointer move (window points).
    void row_pointer_moved(Point pointer);
    // A modal dialog or sheet is open in the window.
    bool modal_open() const;
    // A row may be the hover target now: nothing covers the list (the pause aside).
    bool hover_allowed() const;

    // =============================================================================================
    // Account-scoped requests (account_requests.cpp): the selected account's id goes around the
    // caller's part; with no account selected nothing is sent. The request id when sent.
    // =============================================================================================

    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::AccountOnly& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::ListWindow& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::Hydration& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::InviteReply& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::NeighbourDocument& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::DraftId& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::DemoDelivery& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::SearchQuery& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::SearchSequence& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::Undo& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::Thread& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::Triage& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::SenderRule& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::ImageSender& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::NoticeClear& parts);
    std::optional<std::uint64_t> account_request(std::string method, Intent intent,
                                                 const account_parts::AccountSwitch& parts);
    // A list row's star button: "unstar" for a starred row, else "star"; nothing when the row
    // no longer belongs to the view it was drawn in.
    void toggle_row_star(const SnapshotScope& scope, const std::string& id);

    // =============================================================================================
    // Opening and stepping through conversations (open_thread.cpp)
    // =============================================================================================

    // Opens a conversation: the reader switches at once (from the cache when it can) and a
    // "thread.read" fills it in. `from_link`: asked for by a parvex:// link; `animate`: opened by a
    // pointer click.
    void show_thread_with(std::string thread_id, bool from_link = false, bool animate = false);
    // A list row: a draft-only row opens its draft in the composer.
    void open_list_row_with(const std::string& id, bool animate);
    void close_reader();
    // Reads the open conversation again unless a read of it is on its way.
    void refresh_reader();
    // Steps the selection or the open conversation `step` rows (+1 next, -1 previous).
    void navigate(std::int64_t step);
    // The conversation the user stands on: the open one, else the selected or remembered row.
    std::optional<std::string> effective_thread_id() const;
    // Drops everything the reader holds for rendered bodies and hides the native views.
    void clear_html();
    void hide_html();
    void send_mark_read(const std::string& thread_id);
    // The delayed mark-read, when due (the tick runs it).
    void run_mark_read_task();
    // The open conversation, or one of its messages outside Spam and Trash, is unread.
    bool open_thread_unread() const;
    // The network class "thread.read" asks attachments for (none while the cost is not known).
    std::optional<parvex_protocol::snapshot::Network> network_class_now();

    // =============================================================================================
    // Filling in the open conversation (navigation.cpp)
    // =============================================================================================

    // Asks for the bodies of the open conversation's deferred or pending messages, once per
    // reader generation.
    void hydrate_open_thread();

    // =============================================================================================
    // List window paging (paging.cpp)
    // =============================================================================================

    // Before a call is sent: refuses mailbox changes while a bulk operation runs (reporting the
    // refusal itself) and turns a change of more than 50 conversations into a bulk change. The
    // intent to file, or none when the call must not be sent.
    std::optional<Intent> admit_paging_request(std::string_view method,
                                               const nlohmann::json& params, Intent intent);
    // Applies the answer of a paging request: success, or the text of an answer that does not
    // fit (an answer that is merely late is dropped without an error).
    parvex_base::Result<void, std::string> apply_paging_response(
        const paging::PagingRequest& request, const nlohmann::json& result);
    void paging_request_failed(const Intent& intent);
    // The identity of the list view for selection answers: compact JSON of [account or null,
    // folder, split, search text, unread, starred, attachments].
    std::string view_key() const;
    // Whether a conversation leaves the view after the named triage action.
    bool view_drops_after(std::string_view action) const;
    // The row at an absolute index outside the loaded window, from the retained windows.
    const parvex_protocol::snapshot::ThreadRow* retained_row(std::uint64_t index) const;

    // =============================================================================================
    // Conversation and message paging (message_paging.cpp)
    // =============================================================================================

    // A page request of the open conversation is in flight: "earlier", or a message's "body" or
    // "attachments" page.
    bool page_pending(std::string_view page, std::string_view message_id) const;
    void load_earlier_messages();
    void load_message_page(std::string_view page, const std::string& message_id);
    // Merges a page of a conversation into the open one; `earlier` only for an earlier page.
    void merge_thread_page(parvex_protocol::reader::ThreadResult page, bool earlier);
    // Merges a page that re-reads messages already shown; false when it was not merged.
    bool merge_hydrated_earlier_page(parvex_protocol::reader::ThreadResult page);
    // The revision is older than the last full page of that conversation.
    bool stale_thread_revision(const std::string& thread_id, std::uint64_t revision) const;
    // Stores the open conversation in the reader cache.
    void remember_reader();
    void set_reader_draft(const std::string& thread_id,
                          std::optional<parvex_protocol::snapshot::RowDraft> draft);
    void clear_reader_draft_if(const std::string& draft_id);

    // =============================================================================================
    // Bulk selection and jobs (bulk.cpp)
    // =============================================================================================

    // A bulk change is sent, followed or pending: mailbox changes are greyed out meanwhile.
    bool bulk_pending() const;
    // A bulk-change Paging intent is pending.
    bool bulk_intent_pending() const;
    // Asks the engine for every conversation id of the view, from the anchor row.
    void select_whole_view(std::optional<std::string> anchor);
    paging::SelectionStats stats_for_ids(const std::set<std::string>& ids) const;
    // The statistics of the checked rows, or of the selected conversation when none is checked.
    paging::SelectionStats target_stats() const;
    void poll_bulk_job(const std::string& operation_id);
    // The ids of all thread rows of a snapshot.
    static std::set<std::string> whole_view_ids(
        const std::vector<parvex_protocol::snapshot::ThreadRow>& rows);
    // Removes from `trim` every id not in `keep`.
    static void reconcile_checked(std::set<std::string>& trim, const std::set<std::string>& keep);
    // The bulk jobs a snapshot being installed lists.
    void reconcile_bulk_jobs(const Snapshot& incoming);
    // Polls the bulk jobs whose pause has passed; the shell calls it at `next_poll_due`.
    void run_due_polls();
    std::optional<Instant> next_poll_due() const;

    // =============================================================================================
    // List triage preview (list_preview.cpp)
    // =============================================================================================

    // Recomputes the preview from the current snapshot and the pending changes.
    void rebuild_list_preview();
    // Records the engine's answer to a row-hiding triage: only `succeeded` stay hidden.
    void finish_list_triage(const SnapshotScope& scope, const std::vector<std::string>& triaged,
                            const std::vector<std::string>& succeeded, std::uint64_t revision);
    // Selects and reveals a conversation again after a triage that did not remove every row;
    // rows triaged together (`triaged`) that are shown again are checked again.
    void restore_list_triage_selection(const SnapshotScope& scope,
                                       std::optional<std::string> thread_id,
                                       std::uint64_t move_generation,
                                       const std::vector<std::string>& triaged = {});
    // A triage call's conversations taken over by a newer call: its hidden rows follow, and a
    // call that will never be sent hides nothing.
    void supersede_list_triage(std::uint64_t request_id, const std::vector<std::string>& lost,
                               bool dropped);
    // Asks the engine where the list (or the reader, when `reading`) goes next.
    void resolve_triage_destination(const triage::ConversationPosition& position,
                                    const triage::AdvanceTarget& target, bool reading = false);
    // The list snapshot readers of the current rows use: the preview, else the snapshot.
    const Snapshot* list_snapshot_shown() const;
    // The list row of the shown account with its pending field changes applied.
    std::optional<parvex_protocol::snapshot::ThreadRow> field_triage_row(
        const std::string& thread_id) const;
    // Applies the pending field changes to a row's flags and labels.
    void project_row_fields(parvex_protocol::snapshot::ThreadRow& row) const;

    // =============================================================================================
    // Printing (printing.cpp)
    // =============================================================================================

    // Prints the conversation the user acts on (one print request at a time).
    void start_print();

    // =============================================================================================
    // Native actions and notifications (native_actions.cpp)
    // =============================================================================================

    // Applies an engine answer to a named native action ("open", "download", "quick-look",
    // "print", "vacation", "unsubscribe"). An answer for another account than the shown one (an
    // absent `accountId` matches no shown account; "vacation" also matches the account the
    // settings panel shows) is ignored. The error text of an answer that lacks what its action
    // needs, or of an unknown action.
    parvex_base::Result<void, std::string> handle_native_response(std::string_view action,
                                                                  const nlohmann::json& answer);
    // Hands the snapshot's new notifications (sequence above `last_notification`) to the desktop
    // and acknowledges each once it was shown or failed.
    void deliver_notifications(const Snapshot& s);
    // "notifications.ack" through `sequence` for the shown account.
    void acknowledge_notification(std::uint64_t sequence);

    // =============================================================================================
    // Menu and launcher actions (menus.cpp)
    // =============================================================================================

    // The launcher's actions (New Message, Get New Mail) are offered: a Gmail mailbox that is
    // connected, the demo mailbox of a build that cannot sign in, any other mailbox.
    bool dock_menu_usable() const;
    // Tells the desktop when that changes.
    void sync_dock_menu();
    bool dock_menu_shown = false;
    // "Get New Mail": "mail.refresh" for the shown account, unless a sign-in or an account change
    // runs.
    void get_new_mail();
    // About shows the standard panel (else the settings' About page).
    bool about_shows_panel() const;

    // =============================================================================================
    // Automation routes (qa_route.cpp)
    // =============================================================================================

    // At the first snapshot of a scripted launch: carries the start route out, or writes the
    // marker at once.
    void complete_qa_snapshot();
    // Finishes a waiting route: the marker with none (arrived) or the failure's text.
    void finish_qa(std::optional<std::string> error);
    // The waits a later snapshot, a conversation read or a draft answer completes.
    void complete_qa_folder();
    void complete_qa_read(std::uint64_t serial, const std::string& thread_id);
    void complete_qa_draft(std::uint64_t serial);
    std::optional<QaWait> qa_wait;

    // =============================================================================================
    // Incoming links (incoming_links.cpp)
    // =============================================================================================

    // One batch of links from the desktop acts on one item: a share link first, else the first
    // parvex:// link, else the first mailto: link; the rest of the batch is ignored.
    void handle_links(const std::vector<std::string>& urls);
    // Asks for a new draft (from a mailto: link, or none: a blank message). It waits in one slot
    // until the engine, an account and the open draft allow it, at most 120 s; a second request
    // while one waits is dropped.
    void queue_mailto(std::optional<std::string> mailto);
    // One attempt to open the waiting request; true when nothing is left to wait for.
    bool try_open_mailto();
    // A "draft.create" of a new message is in flight.
    bool creating_draft() const;
    // The waiting tasks of links, new drafts and shares: one attempt each, every 250 ms.
    void run_waiting_tasks();
    std::optional<Instant> waiting_tasks_ran;
    std::optional<NewDraftRequest> pending_new_draft;
    Instant new_draft_since{};
    bool new_draft_save_asked = false;
    // Requests that wait for a share's draft request to end before they take the slot.
    std::vector<std::optional<std::string>> mailtos_after_share;

    // ---- incoming shares (share_intake.cpp) ----
    // Takes the share of a link over; true when finished with (taken, refused with a message or
    // ignored), false when the client is busy and the call must be repeated.
    bool try_take_share(const std::string& id, Instant received);
    // Repeats `try_take_share` every 250 ms until it gives true.
    void queue_share(std::string id, Instant received);
    // The share's draft was created (`number`: its request's draft_generation).
    void share_draft_created(std::uint64_t number, const std::string& draft_id);
    // Asks the composer to attach the share's files; true when finished with.
    bool try_attach_share();

    // =============================================================================================
    // Unsubscribing (unsubscribe.cpp)
    // =============================================================================================

    // A "thread.unsubscribe" is waiting for its answer (at most one at a time).
    bool unsubscribe_pending() const;
    // The last message of the open conversation when it can be unsubscribed from now.
    std::optional<std::string> unsubscribe_message_id() const;
    // Opens the chooser for one message (no anchor: the default place).
    void start_unsubscribe_at(const std::string& message_id,
                              std::optional<unsubscribe::Anchor> anchor, bool from_pointer);
    // A chooser row: sends the request with its clean-up.
    void request_unsubscribe(const std::string& message_id, const std::string& cleanup);
    // The engine's answer opens the dialog; "No unsubscribe targets" without a list of them.
    parvex_base::Result<void, std::string> open_unsubscribe_dialog(const nlohmann::json& answer);
    // A target button of the dialog; does nothing once the window shows another account.
    void press_unsubscribe_target(std::size_t index);
    void close_unsubscribe_dialog();
    // A new draft holding an unsubscribe e-mail; refused while a composer is open.
    void create_unsubscribe_draft(std::string to, std::string subject, std::string body);
    std::optional<unsubscribe::Chooser> unsubscribe_chooser;
    std::optional<unsubscribe::Dialog> unsubscribe_dialog;

    // =============================================================================================
    // The sidebar's events, label menu and label dialogs (sidebar_events.cpp)
    // =============================================================================================

    // What the sidebar draws this frame.
    sidebar::SidebarView sidebar_view() const;
    // What the sidebar's view is derived from (the snapshot, the sidebar state, the folder...).
    sidebar::SidebarInputs sidebar_inputs() const;
    // The sidebar can be seen: docked with some openness, or the drawer open.
    bool sidebar_visible() const;
    // Acts on one of the sidebar's events; events of a sidebar nobody sees are dropped.
    void sidebar_event(sidebar::SidebarEvent event);
    // The label menu asked for by a label row, until the view shows it.
    struct LabelMenuRequest {
        sidebar::LabelTreeRow row;
        std::string account_id;
        std::vector<sidebar::MenuRow> rows;
        std::uint64_t serial = 0;
    };
    std::optional<LabelMenuRequest> label_menu_request;
    std::uint64_t label_menu_serial = 0;
    // The label menu's choice (-1: dismissed) for the account it was opened for.
    void label_menu_chosen(const LabelMenuRequest& menu, int action);
    // Opens a label dialog for the selected account; refused while disconnected, changing
    // accounts, for another account or while another dialog is open.
    void open_label_edit(std::string account, sidebar::LabelEdit edit);
    // The New or Rename dialog's confirm with the field's text; false keeps the dialog open.
    bool submit_label_name(std::string_view text);
    // The New dialog's colour choice (none: No Color).
    void pick_label_dialog_color(std::optional<std::size_t> entry);
    // The colour dialog's choice: sends it and closes the dialog.
    void set_label_color(const std::string& label_id, std::optional<std::size_t> entry);
    void confirm_label_delete();
    // The dialog closed by any other means.
    void close_label_dialog();
    // Folds: one branch of the open account's tree, or the whole Labels section.
    void toggle_label_fold(const std::string& key);
    void toggle_labels_section();
    // The More flyout: a folder back into the list, or a folder row's "Move to More".
    void pin_folder(const std::string& name);
    void move_folder_to_more(const std::string& name);

    // =============================================================================================
    // The context panel (window_reports.cpp, context_events.cpp)
    // =============================================================================================

    // The conversation the panel is about: the open one, else the one the list cursor is on
    // (never a draft row).
    std::optional<std::string> context_target() const;
    // What the panel draws this frame.
    context::ContextView context_view() const;
    // Each frame while the panel shows: starts the debounce, and asks when it ran out.
    void sync_context(bool shown, Instant now);
    // The panel's controls.
    void context_search(const std::string& query);
    void context_open_folder(const std::string& folder);
    void context_compose_to(const std::string& address);
    void context_open_conversation(const std::string& thread_id, bool pointer);
    void context_run_command(commands::CommandKind kind);
    // Each frame: resets what belonged to the previously shown conversation; ends "Copied".
    void context_frame(Instant now);
    // The panel's controls act only while it is switched on and no full composer covers it.
    bool context_controls_live() const;
    void context_unsubscribe(const std::string& message_id,
                             std::optional<unsubscribe::Anchor> anchor, bool pointer);
    // Marks the address copied; false (copy nothing) while the panel's controls are off.
    bool context_copy_email(const std::string& address, Instant now);

    // =============================================================================================
    // Notices, field changes and guards (notices.cpp)
    // =============================================================================================

    void begin_field_triage(std::uint64_t id, std::string_view method,
                            const nlohmann::json& params);
    void finish_field_triage(std::uint64_t id, const Intent& intent, const nlohmann::json* value);
    void supersede_field_triage(std::uint64_t id, const Intent& intent,
                                const std::vector<std::string>& lost);
    // An undoable triage request left: its action toast (false when the request has none).
    bool begin_action_notice(std::uint64_t id, std::string_view method,
                             const nlohmann::json& params);
    // The answer of the action's request or of its Undo; `value` is none for a failure.
    void action_answered(std::uint64_t id, const nlohmann::json* value);
    // Ties the action toast to the snapshot shown: ends it or makes it the engine's notice.
    void reconcile_action_notice();
    // Advances the toast timers by the unpaused time since the last call, then re-reads the pause.
    void sync_toast_pause();
    notices::NoticeKind shown_notice() const;
    // The action notice of the account shown, when it still speaks for the snapshot's notice.
    const notices::ActionNotice* account_action() const;
    // Whether the shown toast is visible this frame (records the drawn key and overlay key).
    bool notice_drawn();
    // A dialog, sheet or the open drawer covers the mailbox.
    bool overlay_open() const;
    // Dismiss of an engine or action toast.
    void dismiss_notice();
    // Undo of the action toast or of an undoable engine notice; false when nothing applies.
    bool undo_notice();
    // Undo Send of a send the engine holds in its undo window.
    void undo_pending_send(const std::string& account, const std::string& draft);
    // The discard toast when shown and drawn; 0, 1 or 2 as the undo commands ask.
    const notices::DiscardNotice* shown_discard() const;
    int discard_undo() const;
    void undo_discard();
    // The local notice goes; the status line shows the engine's notice again.
    void clear_local_notice();
    void clear_engine_notice(const std::string& notice_id);
    void continue_account_switch();
    bool can_switch_account();
    bool quit_has_pending_work() const;
    bool commit_discards();
    void cache_current_account_snapshot();
    // Ends the share in progress and removes its copies; true when there was one.
    bool drop_share();
    // Ends the share in progress when nothing can finish it any more.
    void drop_dead_share();
    bool draft_awaits_an_account() const;
    bool label_removal_holds_list() const;
    parvex_base::Result<void, std::string> label_removal_result(
        const notices::LabelRemoval& removal, const nlohmann::json& result);
    void send_label_removal(const notices::LabelRemoval& removal,
                            std::optional<std::string> neighbour);
    // The remove-label commands (label_removal.cpp): one label (the label folder shown), or all.
    void remove_labels(bool all, notices::RemovalStep step);
    void start_label_removal(notices::LabelRemoval removal);
    bool label_removal_is_current(const notices::LabelRemoval& removal) const;
    bool label_removal_pending() const;
    bool accepts_draft_replacement(std::uint64_t number, const model::DraftResult& answer) const;
    // A draft answer may replace the composer: the request is the latest, no account change is
    // under way, and either no composer is open nor was named, or the open one is the named
    // draft at the named revision, saved, with nothing pending.
    bool accepts_draft_replacement(
        std::uint64_t number,
        const std::optional<std::pair<std::string, std::uint64_t>>& named) const;
    // No update of MailApp is running: a background step may change it now (nested_loop).
    bool can_update() const { return updating_ == 0; }
    // The sync problem's reason, its button, and the sync status line (sync_status.cpp).
    std::string sync_reason() const;
    void resolve_sync_problem(const sync_problem::SyncProblem& problem);
    std::optional<std::string> sync_hint(double now_ms) const;
    // Quits when nothing holds the quit any more (pending work, untouched drafts, discards).
    void finish_pending_quit();

    // =============================================================================================
    // Composer and quick replies (composer.cpp, quick_replies.cpp)
    // =============================================================================================

    // ---- opening drafts, replies, saving, closing and recovery (composer.cpp) ----

    // The window's dialog layer holds a dialog that counts as open (the shell keeps it).
    bool dialog_open = false;
    // Closing of the window was requested (the shell's).
    bool window_close_requested = false;
    // The element holding the window's keyboard focus, as the shell last reported it.
    FocusHandle window_focus;
    // The inline composer's reply header shows its details (Cc, Bcc and From).
    bool composer_details_shown = false;
    // The full-page composer's scroll position (reset to the top when the page opens).
    double composer_page_scroll = 0;
    // The conversation a reply without a local draft targets (the navigation's choice).
    std::function<std::optional<std::string>()> composer_reply_target;
    // Raised when the "Format" menu's check marks must follow the body's formatting state.
    std::uint64_t format_menu_updates = 0;

    void set_window_focus(FocusHandle handle);
    bool composer_can_be_replaced();
    std::optional<std::string> new_message_account() const;
    void compose_to(std::string_view address);
    void open_draft(std::optional<std::string> draft_id);
    void open_draft_in(const std::string& account, std::optional<std::string> draft_id, bool reply);
    void install_draft(model::Draft draft);
    void install_draft_in(const std::string& account, model::Draft draft, bool keep_baseline);
    void load_composer_account();
    void begin_reply(const std::string& thread_id, std::optional<std::string_view> mode);
    void complete_reply(model::Draft draft, bool new_draft);
    // Every edit of the draft's content or settings: raises the revision, saves 500 ms later.
    void draft_changed();
    void save_draft();
    bool composer_finishing() const;
    void delete_draft();
    void finish_safe_close();
    void close_saved_composer();
    bool drop_untouched();
    void abandon_finishing(std::string text);
    void resume_draft();
    void check_saved_draft(std::string status);
    void reload_saved_draft();
    void save_recovered_copy();
    // Whether the composer accepts edits now (the edit gate and a ready body).
    bool composer_editable() const;
    // The edit gate of the recipient fields: everything `composer_editable` asks but the page.
    bool composer_edit_gate() const;

    // ---- the body's events, formatting and inserted text (composer_body.cpp) ----

    void editor_events(std::uint64_t body_id);
    void body_flushed();
    void format_action(std::string_view word);
    void body_escape();
    bool dismiss_composer_transient();
    void body_previous_field();
    void open_link_field(bool opened_by_pointer);
    void apply_link();
    void link_popover_changed(bool open, bool focus_visible);
    void close_link_field();
    void insert_composer_text(std::string_view text);
    bool insert_composer_quote(std::string_view text);

    // ---- recipients, suggestions, attachments and spelling (composer_fields.cpp) ----

    bool recipient_undo(bool redo);
    bool paste_recipient(composer::RecipientField field, std::string_view clipboard);
    bool recipient_delete();
    bool recipient_backspace();
    bool recipient_move_left();
    bool recipient_move_right();
    bool recipient_select_all();
    // The clipboard text for a copy or cut of chips; none when the input handles it.
    std::optional<std::string> recipient_copy_or_cut(bool cut);
    void cancel_recipient_chip_selection();
    bool commit_pending_recipient(composer::RecipientField field);
    void commit_recipient_on_leave(composer::RecipientField field);
    void edit_recipient_chip(composer::RecipientField field, std::size_t index);
    void select_recipient_chip(composer::RecipientField field, std::size_t index);
    void remove_recipient_chip(composer::RecipientField field, std::size_t index);
    void recipient_input_changed(composer::RecipientField field);
    void recipient_input_blurred(composer::RecipientField field);
    void recipient_input_observed(composer::RecipientField field);
    void suggest_recipient(composer::RecipientField field, const std::string& text);
    bool active_recipient_suggestion() const;
    bool move_recipient_suggestion(int delta);
    void choose_recipient(std::size_t index);
    void request_composer_attach(std::vector<std::string> paths);
    void pick_composer_files();
    void load_composer_thumbnails();
    void schedule_composer_spelling();
    void composer_spelling_result(std::uint64_t generation, std::string text,
                                  std::vector<std::pair<std::size_t, std::size_t>> ranges);
    // The spelling menu for a secondary click at a UTF-16 position of the subject: its rows
    // (label, action, enabled), or none when no misspelled word is there.
    struct SpellingMenu {
        std::string word;
        std::pair<std::size_t, std::size_t> range;
        std::vector<std::string> guesses;
        std::string text;
    };
    std::optional<SpellingMenu> composer_spelling_menu(std::size_t utf16_position);
    void composer_spelling_choice(const SpellingMenu& menu, std::optional<int> action);
    bool spelling_menu_open = false;

    // ---- the composer view's model and controls (composer_view.cpp) ----
    composer::ComposerView composer_view(const composer::CardGeometry& geometry) const;
    // Discard Draft: marks the draft deleted and closes the composer (once).
    void discard_composer();
    void toggle_composer_details();
    void open_composer_full_page();
    void composer_back_to_conversation();
    void reveal_composer_field(composer::RecipientField field);
    void set_composer_from_picker(bool open);
    void choose_composer_from(const std::string& email);
    // The time picker for the draft: a send later (true) or a reminder (false).
    void open_composer_time(bool send_later);
    // Schedules the draft's delivery at `at` (ms since the epoch) once it is saved.
    void schedule_composer(std::int64_t at);
    void remove_composer_reminder();

    // The composer's actions (composer_actions.cpp).
    void reconcile_composer_delivery();
    void composer_saved();
    parvex_base::Result<void, std::string> handle_composer_response(
        const composer::ComposerIntent& intent, const nlohmann::json& result);
    void composer_request_failed(const composer::ComposerIntent& intent,
                                 const std::string& message);

    // ---- quick replies under the open conversation (quick_replies.cpp, quick_reply_view.cpp) ----

    // Raised when opening the quick reply asks the reader to scroll to its end.
    std::uint64_t quick_reply_reveals = 0;
    // The open conversation's quick reply key: the reader shows it and an account is open.
    std::optional<composer::QuickReplyKey> quick_reply_key() const;
    composer::QuickReply* open_quick_reply();
    // Makes the open conversation's quick reply on the reader's first draw of it.
    void prepare_quick_reply();
    // The view reports the user's text, and focus gained or lost.
    void quick_reply_text_changed(const composer::QuickReplyKey& key, std::string text);
    void quick_reply_focus_changed(const composer::QuickReplyKey& key, bool focused);
    void pin_quick_reply(const composer::QuickReplyKey& key);
    // The message the quick reply answers: the pinned one, else the latest not from the user.
    const parvex_protocol::reader::MailMessage* quick_reply_answered() const;
    bool suggested_quick_reply_mode() const;
    bool quick_reply_mode() const;  // false: Reply, true: Reply All
    void set_quick_reply_mode(bool reply_all);
    void open_quick_reply_with(bool animate);
    void close_quick_reply();
    void reset_quick_reply(const composer::QuickReplyKey& key, bool keep_entry = true);
    void finish_quick_reply(bool send);
    bool quick_reply_busy() const;
    bool quick_reply_in_flight() const;
    bool quick_reply_drawn() const;
    bool quick_reply_has_active_draft() const;
    std::optional<std::string> quick_reply_recipients() const;
    bool has_fallback_quick_replies() const;
    bool quick_reply_has_pending_work() const;
    bool quick_reply_needs_flush() const;
    // The reader's draft row an untouched quick reply resumes instead of starting a reply.
    std::optional<parvex_protocol::snapshot::RowDraft> quick_reply_resumes() const;
    std::vector<composer::QuickReplyMenuRow> quick_reply_menu_rows() const;
    void choose_quick_reply_menu_with(int action, bool pointer);
    // The 500 ms quiet period after an edit, then a flush.
    void quick_reply_changed(const composer::QuickReplyKey& key);
    void schedule_quick_reply_debounce(const composer::QuickReplyKey& key, std::uint64_t edits);
    // Brings the engine's draft in line with the quick reply now; `finish` settles it once
    // saved; `window` lets a pending submit complete and keeps the entry on a reset.
    void flush_quick_reply_inner(const composer::QuickReplyKey& key, bool finish = false,
                                 bool window = false);
    void settle_saved_quick_reply(const composer::QuickReplyKey& key, bool window);
    void update_quick_reply_body(const composer::QuickReplyKey& key);
    void submit_quick_reply(bool send);
    void complete_quick_reply_submit(const composer::QuickReplyKey& key, bool send);
    bool send_quick_reply_via_composer(const composer::QuickReplyKey& key);
    void expand_quick_reply_to_composer(const composer::QuickReplyKey& key);
    void open_quick_reply_composer();
    void clear_composer_quick_reply();
    bool promote_waiting_quick_reply(const std::optional<std::string>& preferred);
    composer::QuickReplyView quick_reply_view() const;
    bool collapsed_quick_reply_can_send() const;

    parvex_base::Result<void, std::string> handle_quick_reply_response(
        const composer::QuickReplyIntent& intent, const nlohmann::json& result);
    void quick_reply_request_failed(const composer::QuickReplyIntent& intent,
                                    const std::string& error = {});
    void promote_quick_reply_conflict();
    void check_quick_reply(const composer::QuickReplyKey& key);
    bool begin_quick_reply_reconcile(const composer::QuickReplyKey& key,
                                     const std::string& draft_id, bool after_delete = false);
    void discard_quick_reply_draft(const composer::QuickReplyKey& key);

    // =============================================================================================
    // Message bodies: installing them, their lifecycle and failures, documents, hydration and
    // thumbnails (bodies.cpp); the reader's records (reader.cpp); warm-up of neighbouring
    // conversations, hand-over and retirement (reader_warmup.cpp); Expand All
    // (reader_expansion.cpp)
    // =============================================================================================

    // Brings the reader's per-message state in line with `thread`, the conversation about to be
    // shown (compared with the open one): keeps the last message open, reuses or makes the body
    // of every open HTML message, renders up to six collapsed ones ahead, requests what is
    // missing.
    void install_thread_bodies(const parvex_protocol::reader::MailThread& thread);
    bool prerender_target(const std::string& message_key) const;
    // Registers a body under a message and listens to it.
    void attach_html_body(const std::string& message_key, reader::BodyRef body);
    // Starts a fresh body's watcher and timeout, then attaches it.
    void install_html_body(const std::string& message_key, reader::BodyRef body);
    void remove_html_body(const std::string& message_key);
    void fail_html_body(const std::string& message_key, reader::HtmlFailure failure,
                        const std::string& error);
    void fallback_html_body(const std::string& message_key);
    // The Retry of a failed body.
    void retry_html_body(const std::string& message_key);
    // Before the pending requests are forgotten (connection lost or made): every shown document
    // in flight ends as a failure Retry can repeat with the same remote-image choice.
    void preserve_interrupted_document_choices();
    void request_document(const std::string& thread_id,
                          const parvex_protocol::reader::MailMessage& message,
                          reader::ImageChoice choice, bool prefetch);
    // The remote-image actions: the choice is Allow or Block.
    void request_message_document(const std::string& thread_id,
                                  const parvex_protocol::reader::MailMessage& message,
                                  reader::ImageChoice choice);
    bool document_pending(const std::string& message_key) const;
    bool has_explicit_image_state(const std::string& message_key,
                                  const std::string& content_key) const;
    bool hydration_pending() const;
    void retry_open_thread_hydration();
    void request_thumbnail(const std::string& thread_id, const std::string& message_id,
                           const std::string& attachment_id, const std::string& key);
    void reload_downloaded_thumbnail(const std::string& account, const std::string& key);
    void clear_html_selection_for(const std::string& message_key);
    // Shows a context menu through the body host (its rows, answer and counting as the native
    // menus have them): success, or the text to report.
    parvex_base::Result<void, std::string> show_native_menu(
        const reader::Rect& anchor, const std::vector<reader::MenuItem>& rows,
        std::function<void(MailApp&, std::optional<std::int32_t>)> handler);
    // A quote asked for inside a body's page, when it may still go to the reply.
    void quote_from_body(const std::string& message_key, const std::string& account,
                         const reader::HtmlBody* body, const std::string& text);
    // Width of a body laid out off screen in the reader's column.
    float reader_body_width() const;
    // What the reader reads of the window each frame (open dialogs, the focused handle).
    void note_reader_facts(const WindowFacts& facts);
    // Hands each body its visibility for the frame: shown only while no overlay is up, the reader
    // shows its open message as HTML and the body has not failed.
    void sync_body_visibility(bool overlay_up);
    // Every message document of the open conversation that has none and no explicit image choice
    // takes the document of a body rendered for the same version, when one is cached.
    void adopt_rendered_documents(parvex_protocol::reader::MailThread& thread) const;
    // The teardown of `clear_html`: drops every body and per-message record of the reader.
    void clear_reader_bodies();
    // The part of `hide_html` for bodies: hides every message body, warm ones included.
    void hide_reader_bodies();
    // Runs `work` on MailApp after `delay`; cancelled when MailApp goes.
    void reader_after(std::chrono::milliseconds delay, std::function<void(MailApp&)> work);

    // A row was hovered: after 150 ms it may become the first neighbour to warm.
    void hover_warmup(const std::string& thread_id);
    void schedule_reader_warmup();
    // The warm-up pass.
    void prepare_neighbors();
    parvex_base::Result<void, std::string> apply_warm_response(const Intent::Warm& intent,
                                                               const nlohmann::json& result);
    void warm_body(const std::string& thread_id,
                   const parvex_protocol::reader::MailMessage& message,
                   const std::string& document);
    reader::BodyRef take_warm_body(const std::string& thread_id,
                                   const parvex_protocol::reader::MailMessage& message);
    reader::BodyRef take_standin_body(const std::string& thread_id,
                                      const parvex_protocol::reader::MailMessage& message);
    // Prepares a new body hidden for a new document; it takes the shown one's place when ready.
    parvex_base::Result<void, std::string> swap_in_document(const std::string& message_key,
                                                            const std::string& document,
                                                            bool prefetch);
    // Keeps `old_body` visible underneath until `new_body` shows opaque, then hides it.
    void retire_html_body(reader::BodyRef old_body, std::weak_ptr<reader::HtmlBody> new_body);
    // The bodies part of parking the reader: shown bodies of the open conversation go to the
    // rendered cache; `next` (the conversation about to be shown) is protected from eviction.
    void park_reader_bodies(const std::optional<std::string>& next);

    // Opens or closes one message (the last one stays open); ends Expand All.
    void toggle_message_with(const std::string& message_id);
    // "expand-message"
    void expand_message();
    void reveal_message_header(const std::string& message_id);
    void start_reader_expansion(bool expand_all);
    // One step of Expand All; true to keep stepping.
    bool advance_reader_expansion(bool expand_all);

    // =============================================================================================
    // The reader pane (reader_pane.cpp, reader_menus.cpp, reader_attachments.cpp)
    // =============================================================================================

    // What the reader pane draws this frame.
    reader::PaneView reader_pane_view() const;
    // One flag per message: the last one and the expanded ones are open.
    std::vector<bool> message_open(const parvex_protocol::reader::MailThread& thread) const;
    std::vector<reader::ReaderItem> reader_items(
        const parvex_protocol::reader::MailThread& thread) const;
    // Opens a fold: its messages show row by row from now on.
    void unfold_history(const std::vector<std::string>& ids);
    // After collapsing message `index`: a fold that would swallow it opens, and the reader's
    // offset moves so that its row shows where the message began.
    void unfold_around(const parvex_protocol::reader::MailThread& thread, std::size_t index);
    void toggle_plain_message(const std::string& message_id);
    void toggle_header_details(const std::string& message_id);
    bool draws_html_body(const parvex_protocol::reader::MailMessage& message) const;
    // Something covers the reader, so bodies show as plain text in boxes of their height.
    bool reader_covered() const;
    // Hands the bodies the page style sheet of the current colours (each frame; unchanged
    // sheets are ignored by the host).
    void push_reader_theme();
    // A reply ("reply", "reply-all") or "forward" of one message; with a quote always a reply.
    void message_reply(const std::string& message_id, std::string_view kind,
                       std::optional<std::string> quote);
    // Quotes `text` of a message: into the reply written inline, else in a new reply.
    void insert_quote(const std::string& message_id, const std::string& text);
    // The quotes asked for inside bodies, each to `insert_quote`.
    void take_quote_requests();
    // The message whose body holds a selection the quote pill may act on.
    std::optional<std::string> active_html_selection() const;
    // Where the floating quote pill goes (window coordinates) and for which message, or none.
    std::optional<std::pair<std::string, Point>> quote_pill() const;
    // The pill's click: the body's selected text as a quoted reply (or into the inline reply).
    void quote_selection(const std::string& message_id);
    // Asks before replying to a message's invitation (`choice`: 0 accept, 1 maybe, 2 decline);
    // nothing while a dialog is up, disconnected or switching accounts.
    void confirm_invite_reply(const std::string& message_id, std::size_t choice);
    // The question's Send: the reply goes out while the account and the engine are the same.
    void send_invite_reply();
    void cancel_invite_reply();

    bool remote_images_loaded(const parvex_protocol::reader::MailMessage& message) const;
    std::vector<reader::ReaderMenuRow> conversation_menu_rows() const;
    std::vector<reader::ReaderMenuRow> message_menu_rows(
        const parvex_protocol::reader::MailMessage& message) const;
    void open_reader_menu(std::optional<std::string> key, reader::Rect anchor,
                          std::vector<reader::ReaderMenuRow> rows, bool pointer);
    void reader_menu(reader::Rect anchor, bool pointer);
    void message_menu_with(const std::string& message_id, reader::Rect anchor, bool pointer);
    bool reader_menu_row_enabled(const reader::ReaderMenuAction& action) const;
    std::vector<bool> reader_menu_enabled() const;
    void choose_reader_menu(std::size_t index, bool pointer);
    void close_reader_menu();
    void tracker_menu(const std::string& message_id, reader::Rect anchor);

    bool attachment_downloading(const std::string& key) const;
    // "quick-look", "open" or "download".
    void attachment_action(const std::string& message_id, const std::string& attachment_id,
                           std::string_view action);
    void share_attachment(const std::string& message_id, const std::string& attachment_id,
                          std::optional<reader::Rect> anchor);
    void download_attachment(const std::string& message_id, const std::string& attachment_id,
                             Intent intent);
    std::vector<std::pair<std::string, std::string>> conversation_attachments() const;
    std::vector<std::pair<std::string, std::string>> conversation_file_attachments() const;
    void download_attachment_list(std::vector<std::pair<std::string, std::string>> pairs);
    void download_all_attachments();
    void download_all_file_attachments();
    // Counts one answer (or failure) of a batch; the last one reveals the batch's last file.
    parvex_base::Result<void, std::string> finish_download_batch(std::uint64_t batch,
                                                                 const std::string& account,
                                                                 std::optional<std::string> path);

    // =============================================================================================
    // Window reports, quitting and the context panel (window_reports.cpp)
    // =============================================================================================

    // Tells the engine whether the window is frontmost: only on a change, one report at a time.
    void tell_frontmost();
    // Tells the engine the network's cost class (0 unmetered, 1 metered, 2 constrained; 3 is no
    // report): only on a change, one report at a time.
    void tell_network(std::uint8_t cost);
    // The quit command and closing: true when the application may quit now; false when the quit
    // waits for sends and saves (`quit_pending`) or for the user.
    bool request_close();
    // Saves every quick reply of the open account that holds unsaved text.
    void flush_quick_replies_for_leaving();
    void refresh_context();

    // =============================================================================================
    // The window's frame: upkeep, screens, layout and toast (frame.cpp, layout.cpp, toast.cpp)
    // =============================================================================================

    // Runs the frame's upkeep and derives everything the window draws in it.
    layout::WindowView frame(const WindowFacts& facts);
    // The sidebar toggle: the drawer in narrow windows, else folding the docked sidebar; with a
    // slide when `animate` (a pointer click) and motion is not reduced.
    void toggle_sidebar_with(bool animate);
    void close_drawer_with(bool animate);
    // A button of the utility pill; `from_pointer` when a pointer click pressed it.
    void run_pill_command(layout::PillCommand command, bool from_pointer);
    // The toast the notices show now, and its key.
    std::pair<notices::NoticeActions, toast::ToastModel> toast_presentation(bool visible) const;
    std::optional<std::string> notice_key() const;
    // A toast button: acts only while the toast still has the key it was drawn with. Copy
    // Details answers the text for the clipboard.
    std::optional<std::string> toast_action_for(const std::optional<std::string>& key,
                                                toast::ToastActionKind kind);

    // =============================================================================================
    // The thread list column (thread_list.cpp, thread_list_events.cpp): its model each frame, the
    // list's layout against the snapshot drawn, the row windows asked for as the list scrolls, the
    // view filters, the row menu and what the user does in the column.
    // =============================================================================================

    // Before the column is drawn: a pending window check, the row menu's staleness, finished
    // row exits.
    void thread_list_upkeep();
    inbox::ThreadListModel thread_list_model(const inbox::ColumnFacts& facts) const;
    // Brings the list layout in line with the list drawn; what the virtual list must do.
    inbox::SyncOps sync_list_state(std::size_t item_count, list::LogicalTop top,
                                   const inbox::RowMetrics& metrics, std::int64_t now_ms);
    inbox::RowContext thread_row_context(const inbox::RowMetrics& metrics,
                                         std::int64_t now_ms) const;
    inbox::ListItem thread_list_item(std::size_t index, const inbox::RowContext& row_context) const;
    // The list drawn now: its rows and the list index of the first, and its total.
    struct ListDrawn {
        const std::vector<parvex_protocol::snapshot::ThreadRow>* rows = nullptr;
        std::uint64_t start = 0;
        std::uint64_t total = 0;
        const Snapshot* snapshot = nullptr;
    };
    ListDrawn list_drawn() const;
    // Asks for the row window around the list's position, or for more rows at its end.
    void scroll_thread_window();
    void set_view_filters(bool unread, bool starred, bool attachments);
    void handle_list_event(const inbox::ListEvent& event);
    // The open row menu as drawn.
    std::optional<inbox::RowMenuModel> row_menu_model() const;
    // Targets and rows of a row's menu now.
    std::pair<std::vector<std::string>, std::vector<inbox::MenuRow>> row_menu_actions(
        const std::string& id) const;
    // A command of the list's buttons and menus on the action targets.
    void run_list_command(std::string_view command, bool pointer);
    // Runs the query typed in the search field.
    void run_search();

    // =============================================================================================
    // The periodic tasks (tick.cpp): the shell runs `tick` every second and `quit_watch` every
    // 100 ms while MailApp lives.
    // =============================================================================================

    void tick();
    void quit_watch();
    // The snapshot the toasts may speak for: connected, no account change under way, a snapshot
    // of the selected account.
    const Snapshot* notice_snapshot() const;
    // The snapshot reports mail being sent (overall, else for one of its accounts).
    bool snapshot_sending() const;
    // A plain engine notice whose time ran out is cleared in the engine.
    void expire_engine_notice();

    // =============================================================================================
    // Keys and actions (key_dispatch.cpp; commands: command_run.cpp; actions: app_actions.cpp)
    // =============================================================================================

    // A mailbox is shown: the window's content then carries the key context "Mailbox" and the
    // mailbox actions reach MailApp. Not before the first snapshot, nor while the demo mailbox
    // asks the user to sign in.
    bool mailbox_shown() const;
    // An action dispatched in the window, in the bubble phase; `facts` is the window now (kept as
    // `window_facts`). True when MailApp handled it (false: it goes on to other handlers and the
    // focused widget).
    bool handle_mailbox_action(const keys::Action& action, const WindowFacts& facts);
    // The capture phase: a dialog's confirm arms the focus restore first. Never consumes.
    bool capture_mailbox_action(const keys::Action& action, const WindowFacts& facts);
    // Whether an action of the registry can act now (the shell greys menu items by it).
    bool action_enabled(std::string_view action) const;

    // "parvex::DispatchCommand": the single-key mail commands. False when the key goes on.
    bool dispatch_command(std::string_view name, const WindowFacts& facts);
    // Runs a command that a key started.
    void run_shortcut(commands::MailCommand command);
    // Runs one command of the command set.
    void run_command(commands::MailCommand command);

    // The triage "e" means in the view shown: "archive", "not-done" or "restore".
    std::string done_action(const std::vector<std::string>& targets) const;
    // A toast is shown that offers an action (undo of a change, a send or a discard).
    bool toast_offers_action() const;

    void archive_mail();
    void reply_mail();
    void compose_mail();
    void send_message();
    void save_action();
    void next_mail();
    void previous_mail();
    void show_commands();
    void show_settings();

    // The command palette (palette.cpp): what it offers now, whether a command may run now, and
    // the palette's query, highlight and choice. The palette keeps no entries: every call builds
    // them afresh from the state, and a choice runs only an entry that is still offered.
    std::vector<commands::PaletteChoice> palette_entries() const;
    bool command_available(const commands::MailCommand& command) const;
    // The open palette's rows: its entries filtered and ordered by its query.
    std::vector<commands::PaletteChoice> palette_rows() const;
    void set_palette_query(std::string query);
    // Moves the highlight by `step` rows, wrapping around.
    void move_palette_highlight(int step);
    void highlight_palette_row(std::string id);
    // Runs the entry with this id (none: the highlighted row) and closes the palette.
    void choose_palette_row(std::optional<std::string> id = std::nullopt);
    void close_picker();
    // The keyboard help dialog is open (MailCommand::Help); Escape or its close button ends it.
    bool help_open = false;
    void show_help();
    // The quit command: quits when `request_close` allows it.
    void quit();
    // A reply ("reply", "reply-all") or "forward" of the conversation acted on.
    void compose_message(std::string_view mode);
    // Queues the open composer's message for delivery, saving it first when needed; the body
    // stops taking typing meanwhile.
    void send_composer_message();
    // Opens the settings window on a section (by its exact name) and page ("" is the first).
    void show_settings_page(std::string_view section, std::string_view page);
    // Ends the search and shows the folder it was opened from.
    void close_search();
    void menu_search();
    void menu_refresh();
    void menu_shortcuts();
    void menu_mailboxes();
    void menu_toggle_sidebar();
    void minimize_window();
    void zoom_window();
    void close_window();

    // =============================================================================================
    // The window's events (window_events.cpp)
    // =============================================================================================

    // The desktop switched between light and dark.
    void appearance_changed();
    // The window became active or inactive.
    void activation_changed(bool active, const WindowFacts& facts);
    // The focus entered the split tabs: the index of the tab to scroll into view, when the focus
    // came by keyboard.
    std::optional<std::size_t> split_tabs_focused(bool entered_from_outside,
                                                  const WindowFacts& facts);
    // The window reports that it lost the focus.
    void window_focus_lost(const WindowFacts& facts);

    // =============================================================================================
    // Motion (motion.cpp) and mailbox time (mailbox_time.cpp)
    // =============================================================================================

    // Turns the client's own animations on or off (kept in the sidebar's stored state).
    void set_animations(bool on);
    // Snooze (false) and reminders (true): the time picker for the conversations acted on.
    void open_mailbox_time(bool reminder);
    void open_mailbox_time_for(std::vector<std::string> ids, bool reminder, bool selection);
    void open_time_picker(std::string account, search::TimeTarget target,
                          parvex_protocol::snapshot::ReminderRule rule);

    // =============================================================================================
    // The open time picker (time_picker_flow.cpp)
    // =============================================================================================

    // The picker in the slot is still to be drawn (a composer picker only while its draft is open).
    bool time_picker_shown() const;
    // Its controls refuse: no engine, an account change, another account, a busy composer.
    bool time_picker_disabled() const;
    // The typed-time field changed: the engine is asked what the text means.
    void time_picker_typed(std::string text);
    // A preset row was clicked: chosen, and carried out at once except for a scheduled send.
    void time_picker_choose(std::size_t index);
    // Up (-1) or down (+1) among the presets.
    void time_picker_move(int step);
    void time_picker_set_rule(parvex_protocol::snapshot::ReminderRule rule);
    // Carries out the chosen moment, or shows why not.
    void confirm_time_picker();
    // The dialog was dismissed (its Close button, Escape, the window).
    void dismiss_time_picker();
    // Drops a picker that serves the open composer; true when one was dropped.
    bool drop_composer_time();

    // =============================================================================================
    // The search panel under the search field (search_suggestions.cpp)
    // =============================================================================================

    // 0 closed, 1 open and blank, 2 the typed text differs from the search shown, 3 its results.
    int search_phase() const;
    // The search, followed by the view filters' operators.
    std::string effective_search_query() const;
    // The field's text changed (after `search.query` took it).
    void search_panel_typed();
    std::vector<search::PanelRow> search_panel_rows() const;
    // Up (-1) or down (+1); false when there are no rows.
    bool move_search_highlight(int step);
    // Return in the field (none) or a row (its index, clicked or pressed).
    void activate_search_row(std::optional<std::size_t> index, bool by_mouse);
    void toggle_search_filter(search::QuickFilter filter);
    void search_panel_event(const search::PanelEvent& event);
    // Each frame: runs the suggestion lookup once its pause is over; true while one waits.
    bool sync_search_panel(Instant now);

    // =============================================================================================
    // The label pickers (label_picker.cpp)
    // =============================================================================================

    // Apply Label, Move To or Browse Labels over the conversations acted on (Browse when none).
    void show_label_picker(commands::Picker::Mode mode);
    // The open label picker's rows: (id, text).
    std::vector<std::pair<std::string, std::string>> label_picker_rows() const;
    void set_label_picker_query(std::string query);
    void set_label_picker_mode(commands::Picker::Mode mode);
    void move_label_highlight(int step);
    // Carries out a row (none: the highlighted row, else the first).
    void choose_label_row(std::optional<std::string> id);
    // Each frame: the label observer's checks and the query's delay; true while a query waits.
    bool sync_label_picker(Instant now);

    // =============================================================================================
    // Frames and view-models (views.cpp)
    // =============================================================================================

    // Asks the window for a frame.
    void redraw();
    // Runs the work queued for the next frame.
    void run_next_frame(const WindowFacts& facts);
    StatusView status_view() const;
    ListView list_view() const;

    const MailAppPorts& ports() const noexcept { return ports_; }
    Instant now() const;

  private:
    using ParamsWriter = std::function<void(parvex_base::json::Writer&)>;
    template <typename P>
    static ParamsWriter params_writer(const P& params) {
        return [&params](parvex_base::json::Writer& w) { write_json(w, params); };
    }
    std::optional<std::uint64_t> send(std::string method, const ParamsWriter& write, Intent intent);
    std::optional<std::uint64_t> send_value(std::string method, nlohmann::json&& params,
                                            Intent intent);

    // events.cpp
    void on_connected();
    void on_state_changed(const rpc::StateChanged& changed);
    void on_delivery_unconfirmed(std::uint64_t id);
    void on_superseded(const rpc::Superseded& superseded);
    void on_response(const rpc::Response& response);
    void quit_check();
    // command_run.cpp
    bool run_mailbox_command(const commands::MailCommand& command);
    bool targets_unread(const std::vector<std::string>& targets);
    void check_command();
    void extend_checked(std::int64_t step);
    void step_split(bool next);
    bool escape_command();
    bool open_search();
    // time_picker_flow.cpp: presets (no query) or the reading of typed text (text, its number).
    void query_time_picker(const std::shared_ptr<search::TimePicker>& asking,
                           std::optional<std::pair<std::string, std::uint64_t>> query);
    void carry_out_time(search::TimePicker picked, double at);
    // search_suggestions.cpp
    void suggest(const std::string& text, std::uint64_t sequence);
    void resolve_recent_people();
    void apply_panel_outcome(search::PanelOutcome outcome);
    // label_picker.cpp
    void refresh_label_choices(bool force);
    std::vector<commands::Picker::CatalogEntry> label_catalog() const;
    // Undoes what the toast shown offers (a held send, a discard, a change); false when none.
    bool undo_shown_toast();
    // responses.cpp
    void answer_follow_ups();
    // the answers of each group
    parvex_base::Result<void, std::string> apply_reader_answer(Intent& intent,
                                                               const nlohmann::json& result,
                                                               bool& follow_ups);
    parvex_base::Result<void, std::string> apply_draft_answer(Intent& intent,
                                                              const nlohmann::json& result,
                                                              bool& follow_ups);
    parvex_base::Result<void, std::string> apply_list_answer(Intent& intent,
                                                             const nlohmann::json& result,
                                                             bool& follow_ups);
    // paging.cpp, message_paging.cpp, paging_answers.cpp
    parvex_base::Result<void, std::string> apply_list_window(const paging::PagingRequest& request,
                                                             const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_earlier_messages(
        const paging::PagingRequest& request, const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_message_page(const paging::PagingRequest& request,
                                                              const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_selection_answer(
        const paging::PagingRequest& request, const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_destination_answer(
        const paging::PagingRequest& request, const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_print_answer(const paging::PagingRequest& request,
                                                              const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_bulk_change_answer(
        const paging::PagingRequest& request, const nlohmann::json& result);
    parvex_base::Result<void, std::string> apply_operation_answer(
        const paging::PagingRequest& request, const nlohmann::json& result);
    // Keeps in a page's message what the user already loaded of the shown one.
    void carry_over_loaded(parvex_protocol::reader::MailMessage& page,
                           const parvex_protocol::reader::MailMessage& shown) const;
    bool explicit_image_choice(const std::string& message_id) const;
    // list_preview.cpp
    void prune_field_triages();
    // The open conversation with the pending field changes applied.
    std::optional<parvex_protocol::reader::MailThread> projected_open_thread() const;
    // The conversation, or one of its messages outside Spam and Trash, is unread.
    static bool open_thread_unread(const parvex_protocol::reader::MailThread& thread);
    // paging_answers.cpp
    void uncheck(const std::vector<std::string>& ids);
    // The conversation a print is for: the one the reader or the list cursor stands on.
    std::optional<std::string> print_target() const;
    // failures.cpp
    bool fail_early(const Intent& intent, const std::string& error);
    bool fail_reader_or_paging(const Intent& intent, const std::string& error, std::string& report);
    bool fail_by_kind(Intent& intent, const std::string& error, std::string& report);
    // bodies.cpp
    void apply_document_answer(const Intent::Document& intent, const nlohmann::json& result);
    void document_request_failed(const Intent::Document& intent, const std::string& error);
    void install_expanded_body(const parvex_protocol::reader::MailMessage& message,
                               const parvex_protocol::reader::MailMessage* previous,
                               const std::string& thread_id);
    void install_prerender_body(const parvex_protocol::reader::MailMessage& message,
                                const std::string& thread_id, bool changed);
    reader::MessageView message_view(const parvex_protocol::reader::MailThread& thread,
                                     std::size_t index, const std::string& own, double now) const;
    // reader_warmup.cpp
    void warm_up_bodies(const std::string& account, bool flag);

    // composer.cpp, composer_body.cpp, composer_fields.cpp
    bool replacing_request_pending() const;
    bool finishing_waits() const;
    bool composer_clean() const;
    bool composer_accepts_insertion() const;
    void focus_composer_body();
    Intent compose_intent(const std::string& account, bool new_draft);
    void after_delay(std::chrono::milliseconds delay, std::function<void(MailApp&)> task);
    void apply_editor_event(const nlohmann::json& event);
    void judge_body_read(const nlohmann::json& result);
    void editor_terminated();
    void body_read_failed();
    void composer_key(std::string_view name);
    void discard_composer_draft(const std::string& account, const std::string& draft_id,
                                std::int64_t updated_at, bool untouched);
    void log_composer_event(std::string_view event, const std::string& error);
    void hide_recipient_suggestions(composer::RecipientField field);
    void set_recipient_input(composer::RecipientField field, std::string text);

    MailAppPorts ports_;
    // unsubscribe.cpp
    bool unsubscribe_allowed() const;
    const parvex_protocol::reader::MailMessage* unsubscribe_candidate(
        const std::string& message_id) const;
    // Desktop answers that come after MailApp is gone find this expired.
    std::shared_ptr<MailApp*> self_ = std::make_shared<MailApp*>(this);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint32_t updating_ = 0;  // depth of updates running (events wait while nonzero)
    std::vector<std::function<void(MailApp&, const WindowFacts&)>> next_frame_;
    std::map<std::uint64_t, reader::Task> reader_tasks_;  // timed reader work (reader_after)
    std::uint64_t reader_task_numbers_ = 0;
    std::shared_ptr<int> reader_life_ = std::make_shared<int>(0);  // weak holders outlive MailApp

    friend class UpdateScope;
};

// Marks MailApp as inside an update for the scope's life (the event pump waits meanwhile).
class UpdateScope {
  public:
    explicit UpdateScope(MailApp& app) : app_(app) { ++app_.updating_; }
    ~UpdateScope() { --app_.updating_; }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

  private:
    MailApp& app_;
};

}  // namespace parvex_client::app
