// The settings panel's state: the account it shows, the app-wide settings and the account's mail
// preferences as edited with the copy last stored, the open section and page, the error shown,
// the save and the engine operation in flight, and the sign-in status the sign-in flow sets.
//
// The panel never sends a request itself: `save` only marks a save as wanted, and MailApp sends it
// once the current update has ended (`MailApp::run_settings_requests`), so the two never update
// each other re-entrantly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "parvex_client/model/preferences.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::settings {

inline constexpr std::string_view kEngineDownStatus =
    "Settings can't be saved until the mail engine restarts.";

// The sections of the settings window, in the order of its navigation.
enum class SettingsSection : std::uint8_t { Appearance, Accounts, Writing, Mail, Advanced, About };

// The section's page ids: "general" is every section's first page.
inline constexpr std::string_view kGeneralPage = "general";

// What one of the panel's requests was for; `edits` is the panel's edit counter when a save was
// sent.
struct SettingsIntent {
    enum class Kind : std::uint8_t { Read, Save, Preferences, Operation };
    Kind kind = Kind::Read;
    std::string account_id;
    std::string method;
    std::uint64_t edits = 0;
};

// An engine operation asked for while edits were unsaved: it runs once the save has settled.
struct QueuedOperation {
    std::string account_id;
    std::string method;
    // Held by pointer so the many files that include the panel need no full JSON header.
    std::shared_ptr<const nlohmann::json> params;
};

struct SettingsPanel {
    // ---- what is shown ----
    std::optional<std::string> account_id;     // the account of the last snapshot
    std::uint64_t snapshot_revision = 0;       // and that snapshot's revision
    std::string snapshot_send_account;         // that snapshot's default send account
    std::optional<std::string> other_account;  // another account's settings are shown
    std::optional<std::string> wanted_account;
    SettingsSection section = SettingsSection::Appearance;
    std::string page = std::string(kGeneralPage);
    std::string theme_search;  // the theme gallery's search text
    std::uint64_t gallery_fades = 0;

    // ---- what is edited ----
    // The app-wide settings and the account's preferences as edited (none before the first
    // snapshot); `saved_preferences` is what the engine last stored, `sent_preferences` what the
    // save in flight sent.
    std::optional<model::Settings> settings;
    std::optional<model::MailPreferences> preferences;
    model::MailPreferences saved_preferences;
    std::optional<model::MailPreferences> sent_preferences;
    std::string signature;  // the signature field's text
    // The Inbox Splits page's form: the split loaded into it, its two fields and its switch.
    std::optional<std::string> editing_split;
    std::string split_name;
    std::string split_query;
    bool split_hide_empty = false;
    // The Blocked Senders page's field and its Address / Domain choice.
    std::string sender;
    bool sender_is_domain = false;
    bool default_account_edited = false;

    // ---- saving ----
    std::string status;         // the error bar's text; empty when none
    bool unsaved = false;       // edits not yet saved
    bool save_pending = false;  // a save is in flight
    bool save_wanted = false;   // `save` asked for one; MailApp sends it after the update
    std::uint64_t edits = 0;    // raised by every change
    std::string status_label = "Settings";
    std::string saving_label = "Settings";

    // ---- engine operations ----
    std::optional<std::string> operation;  // the method in flight
    bool operation_busy = false;
    std::optional<std::uint64_t> settle_revision;
    std::optional<QueuedOperation> queued_operation;

    // ---- account changes and sign-in ----
    bool switching_account = false;
    bool pending_account_switch = false;  // the panel asked for an account switch
    std::optional<std::string> sign_in_status;
    bool busy = false;
    std::uint64_t redraws = 0;

    // The account whose settings are shown: the other account when one is, else the snapshot's.
    std::optional<std::string> shown_account() const;
    // Locked while an account changes or an engine operation runs: only the progress note shows.
    bool locked() const;

    // Takes in a snapshot of the open account. Edits (unsaved or being saved) keep their values;
    // only a default send account the user has not edited follows the snapshot.
    void load_snapshot(const parvex_protocol::snapshot::Snapshot& snapshot);
    // Opens a page; another page empties the theme search.
    void set_page(SettingsSection section, std::string_view page);
    // Marks an edit of the open page: its section's label names what has unsaved changes.
    void changed();
    // Asks for a save of the shown account's edits after the current update; refused while an
    // account changes or with no account shown.
    void save();
    // The engine is back: the engine-down error goes; edits stay.
    void reconnected();
    // The engine is gone: saves and operations in flight are dropped, edits stay, and the
    // engine-down error shows.
    void disconnected();
    // The open account is about to change: menus, waits and operations are dropped.
    void begin_account_transition();
    // Shows the user message of an error text in the error bar.
    void report_error(std::string_view error_text);
    // The operation in flight is over: a saved split closes the split form and empties it, a
    // blocked sender empties the sender field.
    void operation_settled();
    void redraw() { ++redraws; }
};

// The label of a section's (and page's) edits in "{} could not be saved. {}".
std::string_view section_label(SettingsSection section, std::string_view page);
// The label of a failed engine operation.
std::string_view operation_label(std::string_view method);
// The wire names of the appearance values.
std::string_view wire_name(model::ThemePreference value);
std::string_view wire_name(model::ListDensity value);

}  // namespace parvex_client::settings
