// Unsubscribing from a mailing list, the client's side: the chooser's three ways, and the dialog
// that shows the engine's outcome with the manual ways out (an unsubscribe page to open, an
// unsubscribe e-mail to draft). The engine carries the unsubscribe out; the client never
// contacts the sender itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/result.hpp"

namespace parvex_client::app::unsubscribe {

// A row of the chooser: its title and the clean-up sent with the request.
struct Choice {
    std::string title;
    std::string cleanup;  // "none", "trash" or "archive"
    friend bool operator==(const Choice&, const Choice&) = default;
};
// "Unsubscribe", "Unsubscribe and Trash All", "Unsubscribe and Mark Done All", in that order.
std::vector<Choice> choices();

struct Anchor {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};
// Where the chooser opens when nothing gave it a place: right of the window's middle, a quarter
// down.
Anchor default_anchor(double window_width, double window_height);

// The chooser open on one message.
struct Chooser {
    std::string message_id;
    Anchor anchor;
    bool from_pointer = false;
    std::optional<std::string> account_id;
    std::optional<std::string> thread_id;
    std::vector<Choice> rows;
};

// One way out the engine offers: a page ("web") or an e-mail (any other kind).
struct Target {
    std::string kind;
    std::optional<std::string> url;
    std::optional<std::string> host;
    std::optional<std::string> to;
    std::optional<std::string> subject;
    std::optional<std::string> body;
    friend bool operator==(const Target&, const Target&) = default;
};
// The target button's label (also its accessible label).
std::string target_label(const Target& target);

// The dialog, fixed when it opens: later snapshots do not change it.
struct Dialog {
    std::string message;
    std::vector<Target> targets;            // empty when the one-click request went through
    std::optional<std::string> account_id;  // the account shown when it opened
    friend bool operator==(const Dialog&, const Dialog&) = default;
};
inline constexpr const char* kDefaultMessage = "Choose how to unsubscribe from this sender.";
// The dialog for an engine answer; "No unsubscribe targets" when `targets` is not a list.
parvex_base::Result<Dialog, std::string> dialog_from_answer(const nlohmann::json& answer,
                                                            std::optional<std::string> shown);

// The dialog's width and its distance from the window's top, in points.
double dialog_width(double window_width);
double dialog_top(double window_height);

}  // namespace parvex_client::app::unsubscribe
