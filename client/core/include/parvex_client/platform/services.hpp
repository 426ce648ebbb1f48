// The desktop services the client reaches, as interfaces: notifications and the unread badge,
// the default mail application, printing, opening and sharing files, system events, date and
// motion preferences, spelling and the file picker. The platform layer implements them for the
// Linux desktop; tests use the fake in parvex_client_core_testing.
//
// Rules every implementation keeps:
// - Calls are made on the main thread. Calls that take an `Answer` (or a `Sender`) return at once
//   and answer exactly once, later, on the main thread: never inside the call, even when they
//   fail at once (the channel of async.hpp guarantees the "later" part).
// - Texts passed in are UTF-8 without NUL bytes (see `text`); a text that is not valid UTF-8 is
//   read as absent.
// - In a background launch (background.hpp) nothing is shown: the calls that would show
//   something answer as stated below, and setters that show nothing still work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_base/result.hpp"
#include "parvex_client/platform/async.hpp"

namespace parvex_client::platform {

// The answer of every call a background launch refuses.
inline constexpr std::string_view kBackgroundRefusal = "Unavailable during background QA.";

// A rectangle in window points, from the window's top-left corner.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Whether this application handles mailto: links.
enum class DefaultMailApp {
    unavailable = 0,  // the application's desktop entry is not installed
    other_app = 1,    // another application handles mailto:
    this_app = 2,
};

// Desktop notifications, the unread badge and the default mail application.
class Notifications {
  public:
    virtual ~Notifications() = default;

    // With `request` false: answers 0 without asking anything. Otherwise answers 1 when
    // notifications may be shown (the desktop has no per-application permission: a reachable
    // notification service is permission), or fails with the reason. Background: fails.
    virtual void notification_preference(bool request, Answer answer) = 0;
    // Shows one notification now (title, body, the default sound) under `identifier`; a later
    // one with the same identifier replaces it. Answers 0 once handed to the notification
    // service. Background: fails.
    virtual void deliver_notification(std::string identifier, std::string title, std::string body,
                                      Answer answer) = 0;
    // Answers 1 when the desktop blocks the unread badge for the application, else 0 (also in a
    // background launch).
    virtual void badge_authorization(bool request, Answer answer) = 0;
    // The unread count shown on the application's launcher (none at 0). Works in a background
    // launch too.
    virtual void set_unread_badge(std::uint32_t count) = 0;
    // Opens the desktop's notification settings (nothing in a background launch).
    virtual void open_notification_settings() = 0;
    virtual DefaultMailApp default_mail_app_status() = 0;
    // Makes this application the mailto: handler; answers the status afterwards (0, 1 or 2).
    // Background, or the entry not installed: fails.
    virtual void make_default_mail_app(Answer answer) = 0;
};

// Attachment action codes as the file actions take them.
enum class AttachmentCode : std::int32_t {
    open = 1,     // open with the default application
    reveal = 2,   // show in the file manager
    preview = 3,  // preview: open with the default application, which needs the window
};

// Printing, opening, revealing and sharing files, and opening links, for the main window.
class FileActions {
  public:
    virtual ~FileActions() = default;

    // None while the main window can anchor the desktop's dialogs; else the text to show.
    virtual std::optional<std::string> window_unavailable() const = 0;
    // Prints plain text through the print dialog of the main window: answers 0 when printed, 1
    // when cancelled or nothing was printed.
    virtual void print_text(std::string text, Answer answer) = 0;
    // Opens, reveals or previews the file at an absolute path; answers 0.
    virtual void attachment_action(std::string path, std::int32_t code, Answer answer) = 0;
    // Shows the share menu for a file (when `path` is given; the text is then ignored) or a
    // text, pointing at `anchor`; answers 0 once shown.
    virtual void share(std::optional<std::string> text, std::optional<std::string> path,
                       Rect anchor, Answer answer) = 0;
    // Hands a link to the desktop's handler; nothing in a background launch.
    virtual void open_url(std::string url) = 0;
};

// One watcher of the system's events: whether the computer woke from sleep or the network came
// back since the last look, and what the network costs. Dropping it stops it.
class SystemEvents {
  public:
    virtual ~SystemEvents() = default;
    // True once after something happened (many events before a take count as one).
    virtual bool take() = 0;
    // -1 before the network was first seen, then 0 (free), 1 (metered) or 2 (constrained).
    virtual int network_cost() const = 0;
};

struct DatePreferences {
    std::string locale;        // "en", "en-US", "zh-Hant-TW"
    std::string hour_pattern;  // the locale's hour pattern ("h a", "HH"), empty when none
    std::string time_zone;     // "Europe/Berlin", empty when unknown
    friend bool operator==(const DatePreferences&, const DatePreferences&) = default;
};

class SystemServices {
  public:
    virtual ~SystemServices() = default;
    virtual std::unique_ptr<SystemEvents> start_system_events() = 0;
    // Read at each call.
    virtual DatePreferences date_preferences() = 0;
    // Whether the desktop asks for less motion, read at each call.
    virtual bool reduce_motion() = 0;
};

// A misspelled word: byte offsets into the checked UTF-8 text, end exclusive.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class SpellChecker {
  public:
    virtual ~SpellChecker() = default;
    // Finds the misspelled words off the main thread and sends their ranges, in order, once
    // (none when the text cannot be checked).
    virtual void check(std::string text, Sender<std::vector<ByteRange>> ranges) = 0;
    // At most 5 suggestions for one word; none when there are none or the word is not text.
    virtual std::vector<std::string> guesses(std::string_view word) = 0;
    // Adds the word to the user's personal word list (nothing for an empty word).
    virtual void learn(std::string_view word) = 0;
    // Accepts the word until the program ends (nothing for an empty word).
    virtual void ignore(std::string_view word) = 0;
};

// The chosen files' paths (none when the person cancelled), or the failure's text.
using PickedFiles = parvex_base::Result<std::vector<std::string>, std::string>;

class FilePicker {
  public:
    virtual ~FilePicker() = default;
    // Lets the person choose one or more files (not folders); `prompt` names the action.
    // Background: fails with kBackgroundRefusal.
    virtual void choose_files(std::string prompt, Sender<PickedFiles> chosen) = 0;
};

// Everything the client reaches on the desktop, as one handle.
struct Desktop {
    MainQueue& queue;
    Notifications& notifications;
    FileActions& files;
    SystemServices& system;
    SpellChecker& spelling;
    FilePicker& picker;
};

}  // namespace parvex_client::platform
