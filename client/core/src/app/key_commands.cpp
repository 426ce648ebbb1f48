// The main window's keymap and the command-name rules of the single-key mail commands.
#include "parvex_client/app/key_commands.hpp"

#include <array>
#include <limits>
#include <string>

#include "app_log.hpp"
#include "parvex_client/keys/bindings.hpp"

namespace parvex_client::app {
namespace {

using commands::CommandKind;
using commands::MailCommand;
using Outcome = KeyCommandOutcome;

void add_binding_batch(keys::Keymap& keymap, std::span<const keys::BindingText> batch) {
    for (const auto& text : batch) {
        auto added = keymap.add(text);
        if (!added.ok())
            kAppLog.error("key_binding_invalid", {{"category", "app"},
                                                  {"keystroke", std::string(text.keystroke)},
                                                  {"error", added.error().message}});
    }
}

struct PlainName {
    std::string_view name;
    CommandKind kind;
};

// The names whose command never depends on the state.
constexpr std::array<PlainName, 31> kPlainNames{{
    {"compose", CommandKind::Compose},
    {"forward", CommandKind::Forward},
    {"expand-all-messages", CommandKind::ExpandAllMessages},
    {"not-done", CommandKind::NotDone},
    {"trash", CommandKind::Trash},
    {"star", CommandKind::Star},
    {"read", CommandKind::Read},
    {"spam", CommandKind::Spam},
    {"mute", CommandKind::Mute},
    {"undo", CommandKind::Undo},
    {"labels", CommandKind::Labels},
    {"remove-label", CommandKind::RemoveLabel},
    {"remove-label-next", CommandKind::RemoveLabelNext},
    {"remove-label-previous", CommandKind::RemoveLabelPrevious},
    {"remove-all-labels", CommandKind::RemoveAllLabels},
    {"move", CommandKind::Move},
    {"snooze", CommandKind::Snooze},
    {"print", CommandKind::Print},
    {"unsubscribe", CommandKind::Unsubscribe},
    {"search", CommandKind::Search},
    {"filter-unread", CommandKind::FilterUnread},
    {"filter-starred", CommandKind::FilterStarred},
    {"help", CommandKind::Help},
    {"next", CommandKind::Next},
    {"previous", CommandKind::Previous},
    {"check", CommandKind::Check},
    {"check-from-here", CommandKind::CheckFromHere},
    {"check-all", CommandKind::CheckAll},
    {"extend-next", CommandKind::ExtendNext},
    {"extend-previous", CommandKind::ExtendPrevious},
    {"prefix", CommandKind::Prefix},
}};

struct NamedPayload {
    std::string_view name;
    std::string_view value;
};

constexpr std::array<NamedPayload, 3> kSplitNames{{
    {"split-all", "All"},
    {"split-important", "Important"},
    {"split-other", "Other"},
}};

constexpr std::array<NamedPayload, 6> kFolderNames{{
    {"folder-inbox", "Inbox"},
    {"folder-sent", "Sent"},
    {"folder-drafts", "Drafts"},
    {"folder-muted", "Muted"},
    {"folder-snoozed", "Snoozed"},
    {"folder-all-mail", "All Mail"},
}};

Outcome run(MailCommand command) {
    return Outcome{Outcome::Kind::Run, std::move(command)};
}
Outcome only(Outcome::Kind kind) {
    return Outcome{kind, {}};
}

// next-split and previous-split: a split change in the plain Inbox list, a focus move elsewhere.
Outcome split_key(bool next, const KeyCommandFacts& f) {
    if (!next && f.first_search_filter_focused)
        return only(Outcome::Kind::FocusSearch);
    if (f.inbox_shown && !f.reader_open && !f.composer_open && !f.search_open && f.mailbox_focused)
        return run(next ? CommandKind::NextSplit : CommandKind::PreviousSplit);
    return only(next ? Outcome::Kind::FocusNext : Outcome::Kind::FocusPrevious);
}

}  // namespace

std::shared_ptr<const keys::Keymap> main_keymap(std::span<const keys::BindingText> view_bindings) {
    auto keymap = std::make_shared<keys::Keymap>();
    add_binding_batch(*keymap, keys::account_menu_bindings());
    add_binding_batch(*keymap, keys::mail_command_bindings());
    add_binding_batch(*keymap, view_bindings);
    add_binding_batch(*keymap, keys::application_bindings());
    return keymap;
}

bool prefix_open(std::optional<std::chrono::steady_clock::time_point> prefix_at,
                 std::chrono::steady_clock::time_point now) {
    // A clock that went backwards leaves the window open rather than reading a negative time.
    return prefix_at && now - *prefix_at < kPrefixWindow;
}

std::optional<std::uint64_t> account_index(std::string_view name) {
    constexpr std::string_view kPrefix = "account-";
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size())
        return std::nullopt;
    std::string_view digits = name.substr(kPrefix.size());
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (kMax - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    // No binding makes "account-0"; it names no account.
    if (n == 0)
        return std::nullopt;
    return n - 1;
}

KeyCommandOutcome key_command(std::string_view name, const KeyCommandFacts& f) {
    for (const auto& plain : kPlainNames) {
        if (plain.name == name)
            return run(plain.kind);
    }
    for (const auto& split : kSplitNames) {
        if (split.name == name)
            return run(MailCommand::split(std::string(split.value)));
    }
    if (name == "escape")
        return run(CommandKind::Escape);

    if (name == "open") {
        if (f.focus_test && f.focus_elsewhere)
            return only(Outcome::Kind::PassOn);
        if (!f.reader_open)
            return run(CommandKind::Open);
        // Without a snapshot the preference is unknown: replying to all loses no recipient.
        return run(f.default_reply_all.value_or(true) ? CommandKind::ReplyAll : CommandKind::Reply);
    }
    if (name == "next-split" || name == "previous-split")
        return split_key(name == "next-split", f);
    if (name == "undo-shown") {
        if (!f.composer_open && f.undo_toast)
            return run(CommandKind::Undo);
        return only(Outcome::Kind::PassOn);
    }
    if (name == "expand-message")
        return run(f.prefix_open ? MailCommand::split("Other")
                                 : MailCommand(CommandKind::ExpandMessage));
    for (const auto& folder : kFolderNames) {
        if (folder.name == name) {
            if (!f.prefix_open)
                return only(Outcome::Kind::Nothing);
            return run(MailCommand::folder(std::string(folder.value)));
        }
    }
    if (auto index = account_index(name))
        return run(MailCommand::account(*index));
    return only(Outcome::Kind::Nothing);
}

}  // namespace parvex_client::app
