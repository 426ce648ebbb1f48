// The toast layer of the mailbox screen: the toast's model (text, count, tone, buttons), its fade
// after the notice is gone, where it sits in the window, and the status live region that
// announces it to assistive technologies.
//
// Which notice the toast shows and what it says is the notices' decision (MailApp's
// `toast_presentation`); this file holds the records and the pure rules of presenting it. The
// fade keeps the last model for 120 ms after its notice went away; with reduced motion it goes
// at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"

namespace parvex_client::toast {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kFade{120};
inline constexpr double kMinHeight = 44;
inline constexpr double kMaxWidth = 610;
inline constexpr double kCornerRadius = 18;

enum class ToastTone : std::uint8_t { Neutral = 0, Progress = 1, Error = 2 };

enum class ToastActionKind : std::uint32_t {
    Undo = 1,
    CopyDetails = 2,
    Dismiss = 3,
    RestartEngine = 4,
};

struct ToastAction {
    std::string label;
    std::string accessible_label;
    std::optional<std::string> tooltip;
    ToastActionKind kind = ToastActionKind::Dismiss;
    bool icon_only = false;
    friend bool operator==(const ToastAction&, const ToastAction&) = default;
};

// The buttons in use.
ToastAction undo_action();
ToastAction undo_send_action();
ToastAction copy_details_action();
ToastAction restart_engine_action();
ToastAction dismiss_action();

struct ToastModel {
    bool show_count = false;
    std::uint64_t count = 0;
    std::string text;
    std::vector<ToastAction> actions;
    std::optional<std::string> key;
    bool visible = true;
    bool error = false;
    ToastTone tone = ToastTone::Neutral;
    friend bool operator==(const ToastModel&, const ToastModel&) = default;
};

// The toast's leading icon: done, send, or spam for an error.
icons::IconName tone_icon(ToastTone tone);

// A button's element id: "toast-dismiss:<key>" for Dismiss, else
// "toast-action:<kind number>:<key>" (a missing key is the empty text).
std::string toast_button_id(const std::optional<std::string>& key, ToastActionKind kind);

// What is kept between frames to fade a toast out.
struct ToastLayer {
    std::optional<ToastModel> kept;
    std::optional<Instant> exit_start;
    // The engine notice the user dismissed: kept off screen until the engine names another.
    std::optional<std::string> dismissed_notice;
};

struct ToastFrame {
    std::optional<ToastModel> model;  // what to draw, if anything
    double opacity = 0;
    bool interactive = false;  // takes the pointer (not while fading)
    bool fading = false;       // another frame is wanted
    friend bool operator==(const ToastFrame&, const ToastFrame&) = default;
};

// One frame of the toast's life: `shown` is the toast the notices show now (none when no toast is
// to be drawn).
ToastFrame toast_frame(ToastLayer& layer, std::optional<ToastModel> shown, bool reduce_motion,
                       Instant now);

// A region at the bottom of the window that the toast keeps clear of (an inline composer or a
// quick reply), as distances from the window's bottom edge.
struct AvoidRegion {
    double bottom = 0;
    double top = 0;
};

struct PlacementInputs {
    double window_width = 0;
    double window_height = 0;
    double sidebar_width = 0;
    double docked_openness = 0;
    double context_openness = 0;
    bool full_composer = false;
    bool inline_composer_without_quick_reply = false;
    bool conversation_open = false;
    double bottom_chrome = 0;
    std::optional<AvoidRegion> avoid;
    double last_height = kMinHeight;  // the toast's last measured height
};

struct Placement {
    double left = 0;       // from the window's left edge
    double max_width = 0;  // 1 to 610
    double bottom = 0;     // from the window's bottom edge
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement toast_placement(const PlacementInputs& in);

// The status live region: its element id carries the key, so each new notice is announced once.
struct LiveRegion {
    std::string id = "mail-status-live-region";
    std::string text;
    friend bool operator==(const LiveRegion&, const LiveRegion&) = default;
};

// The announced text of a label: none for an empty label; "label (count)" when the count is shown
// and above 1.
std::optional<std::string> announcement_text(std::string_view label, bool show_count,
                                             std::uint64_t count);
LiveRegion live_region(const std::optional<std::string>& key,
                       const std::optional<std::string>& text);

}  // namespace parvex_client::toast
