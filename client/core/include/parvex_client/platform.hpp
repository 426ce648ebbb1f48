// The desktop as the client's state may ask things of it: notifications and the unread badge,
// the network's cost, the quit path, native answers (opening, revealing or sharing a file), and
// the automation hooks of test launches.
//
// The platform layer implements it; tests use a fake. Every call is made on the main thread and
// never calls back into the state synchronously.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace parvex_client {

class PlatformPort {
  public:
    virtual ~PlatformPort() = default;

    // The network's cost class: 0 unmetered, 1 expensive, 2 constrained, -1 before the first
    // update; none when nothing watches the network.
    virtual std::optional<int> network_cost() const { return std::nullopt; }

    // Sets the unread badge (none at 0).
    virtual void set_unread_badge(std::uint64_t /*count*/) {}
    // Hands a desktop notification to the system: an error text when it cannot be started.
    // Otherwise `shown` is called once, later, with none when the notification was shown or
    // with the desktop's failure text.
    virtual std::optional<std::string> deliver_notification(
        std::string_view /*account_id*/, std::string_view /*id*/, std::string_view /*title*/,
        std::string_view /*body*/, std::function<void(std::optional<std::string>)> /*shown*/) {
        return std::nullopt;
    }
    // Whether the account's mail actions are usable (the launcher's actions follow it).
    virtual void sync_launcher_actions(bool /*usable*/) {}

    // Releases a quit the system asked for and the client deferred: true when one was pending
    // (the system then ends the program), false when the client must quit by itself.
    virtual bool finish_deferred_quit() { return false; }
    // Drops a quit the system asked for and the client deferred, without quitting.
    virtual void drop_deferred_quit() {}
    // Takes (and clears) a quit request the system made while the client deferred quits.
    virtual bool take_quit_request() { return false; }
    // Takes (and clears) the mark that the computer woke from sleep or the network came back;
    // false when nothing watches them.
    virtual bool take_system_event() { return false; }
    // The desktop asks for reduced motion.
    virtual bool system_reduce_motion() const { return false; }
    // Ends the application.
    virtual void quit() {}
    // Brings the main window to the front.
    virtual void bring_forward() {}
    // Opens the settings window on a page ("accounts", "writing", "mail", "advanced", "about";
    // any other name gives the first page) and a section of it.
    virtual void open_settings(std::string_view /*page*/, std::string_view /*section*/) {}

    // Finishes a native action with the engine's answer ("unsubscribe", "open", "reveal",
    // "preview", "vacation", "print"): an error text when it cannot.
    virtual std::optional<std::string> native_response(std::string_view /*action*/,
                                                       const nlohmann::json& /*answer*/) {
        return std::nullopt;
    }
    // Hands an http, https or mailto link to the desktop (other links are refused there).
    virtual void open_url(std::string_view /*url*/) {}
    // Shows the unsubscribe dialog over the window: its message and one button per target
    // label, the first the primary one; a shown dialog is replaced. `close_...` takes it away.
    virtual void show_unsubscribe_dialog(std::string_view /*message*/,
                                         const std::vector<std::string>& /*target_labels*/) {}
    virtual void close_unsubscribe_dialog() {}
    // Offers a file to share, from a place of the window.
    virtual void share_file(std::string_view /*path*/, std::string_view /*anchor*/) {}

    // Spelling of the composer's subject: `done` gets the misspelled words' byte ranges later on
    // the main thread (never inside this call; not at all when nothing checks spelling).
    virtual void check_spelling(
        std::string /*text*/,
        std::function<void(std::vector<std::pair<std::size_t, std::size_t>>)> /*done*/) {}
    // At most 5 suggestions for a word, in the checker's order.
    virtual std::vector<std::string> spelling_guesses(std::string_view /*word*/) { return {}; }
    virtual void learn_spelling(std::string_view /*word*/) {}
    virtual void ignore_spelling(std::string_view /*word*/) {}
    // The desktop's file chooser for files to attach: `chosen` gets the paths later on the main
    // thread (nothing when the person cancelled or nothing can choose).
    virtual void pick_files(std::string /*prompt*/,
                            std::function<void(std::vector<std::string>)> /*chosen*/) {}

    // Automation: writes the ready marker (with the error text of a failed awaited request).
    virtual void automation_ready(std::optional<std::string> /*error*/) {}
};

}  // namespace parvex_client
