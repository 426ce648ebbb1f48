// The account sign-in and account-switch state of MailApp, and the small rules the sign-in flow
// and the answer handling share.
//
// The engine does the sign-in itself (browser, OAuth, tokens); the client starts it, follows it
// by polling snapshots, lets the user cancel it and ends it: signed in, unchanged, or failed.
// An account switch and a sign-in share `switch_transition`, during which most answers are
// dropped. Everything here lives on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/composer/composer.hpp"
#include "parvex_protocol/drafts.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::app::connect {

using Instant = std::chrono::steady_clock::time_point;

// An account's last view, shown at once when the user switches back to it.
struct CachedAccountView {
    std::shared_ptr<const parvex_protocol::snapshot::Snapshot> snapshot;
    SnapshotScope scope;
    std::string folder;
};

struct ConnectionPhase {
    enum class Kind : std::uint8_t {
        Waiting,           // the connect request is out or answered; the engine is polled
        CancelSent,        // an "account.connectCancel" is out
        CancelConfirming,  // the cancel was refused or lost; the next snapshot decides
        Unreachable,       // the engine does not answer; polls back off
    };
    Kind kind = Kind::Waiting;
    std::chrono::milliseconds delay{0};  // the back-off, while Unreachable

    friend bool operator==(const ConnectionPhase&, const ConnectionPhase&) = default;
};

// One running sign-in.
struct AccountConnection {
    std::string account_id;                         // selected when the sign-in began
    std::optional<std::string> operation_id;        // the engine's sign-in operation
    std::optional<std::string> stale_operation_id;  // shown before this sign-in began
    std::optional<Instant> poll_sent;               // the latest sign-in request went out
    Instant retry_at{};                             // next poll while Unreachable
    ConnectionPhase phase;
    std::uint32_t unconfirmed = 0;  // polls in a row that did not show this sign-in
    bool reconnect = false;         // "account.reconnect" instead of "account.connect"
    bool started = false;           // the connect request has been sent
    bool interrupted = false;       // the engine was lost after the connect request
    bool cancel_requested = false;
};

// A composer taken out of view before an account switch, with its quick reply's key.
struct DetachedComposer {
    composer::Composer composer;
    std::optional<std::pair<std::string, std::string>> quick_reply;
};

struct AccountState {
    std::optional<CachedAccountView> pending_view;  // the view a running switch shows at once
    std::optional<std::string> switch_target;
    std::optional<std::string> pending_switch;  // a requested switch waiting for the guard
    std::optional<AccountConnection> sign_in;
    std::optional<std::string> restore_account;  // the account to show after a new session
    std::optional<std::string> restore_error;    // a failed "account.select", for the next snapshot
    std::optional<DetachedComposer> detached_composer;
    std::optional<std::string> switch_folder;
    std::optional<Instant> switch_started;
    std::map<std::string, CachedAccountView> views;  // by account id
    bool switch_transition = false;

    // A sign-in whose connect request has been sent.
    bool sign_in_started() const noexcept { return sign_in && sign_in->started; }
    // Forgets a requested switch; outside a transition also the view it would show.
    void clear_pending_switch();
    // Ends a switch transition and forgets everything about the switch.
    void clear_switch_transition();
};

// True exactly for the bridge's transport failure: a JSON error object without `code` (absent
// or null) whose `data.technical.message` is "Transport error" (the call may never have reached
// the engine).
bool unanswered(std::string_view error_text);

// A demo mailbox is shown while Gmail could be connected: incoming links are not opened.
bool needs_sign_in(const parvex_protocol::snapshot::Snapshot& snapshot);

// The `email` of the snapshot's account with that id, else the id itself.
std::string account_label(const parvex_protocol::snapshot::Snapshot* snapshot,
                          std::string_view account_id);

}  // namespace parvex_client::app::connect

namespace parvex_client::app::draft_sync {

// A failed draft request that means the draft changed elsewhere or is gone: code -32009 or
// -32004, or a user message containing (in lower case) "draft changed", "draft not found",
// "reload it before saving" or "already been sent or discarded".
bool stale_or_missing(std::string_view error_text);

// The params of "draft.resume" for a draft, asking for the composer's HTML form.
parvex_protocol::drafts::DraftGetParams resume_params(std::string account_id, std::string draft_id);

}  // namespace parvex_client::app::draft_sync
