// The client's typed calls of the desktop services: each checks and converts its arguments,
// starts the call and returns the task that waits for its answer (keep it for as long as the
// answer matters, or detach it). Checks that fail make no call and come back as an `Error` of
// kind `refused`; a failure the desktop answers reaches the handler as kind `failed`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_client/platform/async.hpp"
#include "parvex_client/platform/services.hpp"

namespace parvex_client::platform {

// 1 another application, 2 this one, any other status: unavailable.
DefaultMailApp default_mail_app_from(std::int32_t status) noexcept;

Task make_default_mail_app(Desktop& desktop, Handler<DefaultMailApp> handler);
// True when the desktop blocks the unread badge.
Task badge_authorization(Desktop& desktop, bool request, Handler<bool> handler);
// True when notifications may be shown; with `request` false, false without asking.
Task request_notification_preference(Desktop& desktop, bool request, Handler<bool> handler);
// Refused: "Notification identifier is empty".
Outcome<Task> deliver_notification(Desktop& desktop, std::string_view identifier,
                                   std::string_view title, std::string_view body,
                                   Handler<void> handler);

// True when printed, false when cancelled. Refused without a usable window.
Outcome<Task> print_text(Desktop& desktop, std::string_view text, Handler<bool> handler);

// What to do with a downloaded attachment.
enum class AttachmentVerb {
    open = 0,     // open in the default application
    reveal = 1,   // it was saved: show it in the file manager
    preview = 2,  // a quick look
};
// Refused: "Attachment path must be absolute", "Attachment path is not valid UTF-8", "Attachment
// path contains a NUL byte" (checked in that order), then a window that is not usable.
Outcome<Task> attachment_action(Desktop& desktop, std::string_view path, AttachmentVerb verb,
                                Handler<void> handler);

struct ShareText {
    std::string text;
};
struct ShareFile {
    std::string path;
};
using ShareItem = std::variant<ShareText, ShareFile>;
// Refused for a file as `attachment_action`'s path checks, then without a usable window.
Outcome<Task> share(Desktop& desktop, const ShareItem& item, Rect anchor, Handler<void> handler);

// Hands an http, https or mailto link to the desktop. Links of any other kind (files, other
// programs' schemes) and texts that are not one well-formed link are refused: the text may come
// from a message. Nothing in a background launch. True when the link was handed on.
bool open_url(Desktop& desktop, std::string_view url);
// The rule `open_url` applies.
bool openable_url(std::string_view url) noexcept;

// The chosen files (none when cancelled).
Task choose_files(Desktop& desktop, std::string prompt, Handler<std::vector<std::string>> handler);

// The checker's ranges that can be trusted on `text`: start before end, end within the text,
// both ends on character boundaries. The rest are dropped.
std::vector<ByteRange> keep_valid_ranges(std::string_view text, std::vector<ByteRange> ranges);
// Checks the text; the handler gets the misspelled ranges on the main thread.
Task spelling_ranges(Desktop& desktop, std::string text,
                     std::function<void(std::vector<ByteRange>)> handler);
// At most 5 suggestions.
std::vector<std::string> spelling_guesses(Desktop& desktop, std::string_view word);

// A locale's identifier from its parts: the language ("en" when it has none), then "-" and the
// script, then "-" and the region, each only when present.
std::string locale_identifier(std::string_view language, std::string_view script,
                              std::string_view region);

}  // namespace parvex_client::platform
