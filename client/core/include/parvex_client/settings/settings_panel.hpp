// The settings panel's state as the engine answers and the sign-in flow see it: its status line,
// unsaved edits, its own pending account switch, the sign-in status text and busy mark, and the
// settings and preferences it last loaded from a snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvex_client/model/preferences.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::settings {

inline constexpr std::string_view kEngineDownStatus =
    "Settings can't be saved until the mail engine restarts.";
inline constexpr std::string_view kUnsavedStatus = "Unsaved changes";

// What one of the panel's requests was for.
struct SettingsIntent {
    enum class Kind : std::uint8_t { Read, Save, Preferences, Operation };
    Kind kind = Kind::Read;
    std::string account_id;
    std::string method;
};

struct SettingsPanel {
    std::string status;
    bool unsaved = false;                 // edits not yet saved
    bool save_pending = false;            // a save is out
    bool pending_account_switch = false;  // the panel asked for an account switch
    std::optional<std::string> sign_in_status;
    bool busy = false;
    std::optional<std::string> account_id;  // the account it shows
    std::optional<model::Settings> settings;
    std::optional<model::MailPreferences> preferences;
    std::uint64_t redraws = 0;

    // Takes the account's settings and preferences from a snapshot; unsaved edits stay.
    void load_snapshot(const parvex_protocol::snapshot::Snapshot& snapshot);
    // The engine is back: the engine-down status goes ("Unsaved changes" when edits remain).
    void reconnected();
    // The engine is gone: the pending save is dropped and the engine-down status shown.
    void disconnected();
    // The account changes: account-dependent state is reset.
    void begin_account_transition();
    // Shows the user message of an error text on the status line.
    void report_error(std::string_view error_text);
    void redraw() { ++redraws; }
};

}  // namespace parvex_client::settings
