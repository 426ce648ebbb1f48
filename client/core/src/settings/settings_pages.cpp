#include "parvex_client/settings/settings_pages.hpp"

#include <algorithm>
#include <cstdio>

#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::settings {
namespace {

namespace pages_wire = parvex_protocol::snapshot;

// The version the program carries for a build that names none.
constexpr std::string_view kSettingsBuiltInVersion = "0.1.30";

bool settings_sign_in_running(const pages_wire::Snapshot& snapshot) {
    return snapshot.operation && snapshot.operation->state == "running";
}

std::string_view settings_trimmed(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::vector<MailboxRow> mailbox_rows(const pages_wire::Snapshot& snapshot) {
    std::vector<MailboxRow> rows;
    if (snapshot.accounts.size() < 2)
        return rows;
    const bool mixed = std::any_of(snapshot.accounts.begin(), snapshot.accounts.end(),
                                   [](const auto& a) { return a.mode != "demo"; });
    for (const auto& a : snapshot.accounts) {
        MailboxRow row;
        row.account_id = a.id;
        row.label = a.mode == "demo" && mixed ? std::string("Demo mailbox") : a.email;
        row.current = a.id == snapshot.account_id;
        row.settings_button =
            snapshot.capabilities.account_settings && (row.current || !a.signed_out);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool accounts_locked(const pages_wire::Snapshot& snapshot, bool switching_account,
                     bool operation_busy) {
    return snapshot.busy || switching_account || operation_busy ||
           settings_sign_in_running(snapshot);
}

bool sign_in_waiting(const pages_wire::Snapshot& snapshot) {
    return snapshot.busy || settings_sign_in_running(snapshot);
}

bool needs_sign_in_again(const pages_wire::Snapshot& snapshot) {
    if (snapshot.mode != "gmail")
        return false;
    if (!snapshot.connected)
        return true;
    return snapshot.sync_status.state == "error" && snapshot.sync_status.severity == "action";
}

std::optional<std::string> summary_hint(const pages_wire::Snapshot& snapshot) {
    if (snapshot.mode != "gmail")
        return std::string("Connect Gmail to bring your real inbox here.");
    if (needs_sign_in_again(snapshot))
        return std::string("Google needs you to sign in again.");
    if (snapshot.profile_photo_reconnect)
        return std::string("Sign in again to add your Google photo");
    return std::nullopt;
}

std::string sign_in_again_hint(const pages_wire::Snapshot& snapshot) {
    if (needs_sign_in_again(snapshot)) {
        std::string reason = "Google needs you to sign in again.";
        const auto message = settings_trimmed(snapshot.sync_status.message);
        if (snapshot.connected && snapshot.sync_status.state == "error" &&
            snapshot.sync_status.severity == "action" && !message.empty())
            reason = std::string(message);
        return reason + " Mail and drafts on this computer are safe.";
    }
    if (snapshot.profile_photo_reconnect)
        return "Sign in again to add your Google photo.";
    return "Opens Google sign-in in your browser.";
}

std::vector<std::pair<std::string, std::string>> account_choices(
    const pages_wire::Snapshot& snapshot) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!snapshot.capabilities.account_settings)
        return out;
    for (const auto& a : snapshot.accounts) {
        if (a.id == snapshot.account_id)
            out.insert(out.begin(), {a.id, a.email});
    }
    for (const auto& a : snapshot.accounts) {
        if (a.id != snapshot.account_id && !a.signed_out)
            out.emplace_back(a.id, a.email);
    }
    return out;
}

std::string offline_detail(std::string_view message, std::uint64_t used_bytes) {
    while (!message.empty() && message.back() == '.')
        message.remove_suffix(1);
    char size[64];
    std::snprintf(size, sizeof size, "%.1f", static_cast<double>(used_bytes) / kMebibyte);
    return std::string(message) + " · " + size + " MiB saved";
}

std::string range_id(const parvex_protocol::OfflineRange& range) {
    if (range.is_all())
        return "cache-range-\"all\"";
    return "cache-range-" + std::to_string(std::get<std::uint32_t>(range.value));
}

std::string split_detail(const pages_wire::CustomSplit& split) {
    return split.query + (split.hide_empty ? " · Hidden when empty" : "");
}

bool move_split(model::MailPreferences& preferences, std::string_view id, int step) {
    auto& splits = preferences.splits;
    const auto at =
        std::find_if(splits.begin(), splits.end(), [&](const auto& s) { return s.id == id; });
    if (at == splits.end())
        return false;
    const auto index = static_cast<std::ptrdiff_t>(at - splits.begin());
    const auto other = index + step;
    if (other < 0 || other >= static_cast<std::ptrdiff_t>(splits.size()))
        return false;
    std::swap(splits[static_cast<std::size_t>(index)], splits[static_cast<std::size_t>(other)]);
    return true;
}

void remove_split(model::MailPreferences& preferences, std::string_view id) {
    std::erase_if(preferences.splits, [&](const auto& s) { return s.id == id; });
    if (preferences.notify_for == "custom:" + std::string(id))
        preferences.notify_for = "all";
}

std::string new_split_id(std::chrono::system_clock::time_point now) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
    const auto count = since.count() < 0 ? 0 : since.count();
    return "native-" + std::to_string(count);
}

std::string domain_part(std::string_view text) {
    const auto at = text.find('@');
    return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

bool can_block(std::string_view text, bool engine_busy) {
    return !engine_busy && !settings_trimmed(text).empty();
}

void unblock(model::MailPreferences& preferences, const pages_wire::SenderRule& rule) {
    std::erase(preferences.blocked_senders, rule);
}

std::string version_text(std::string_view short_version, std::string_view build_number) {
    const std::string version(short_version.empty() ? kSettingsBuiltInVersion : short_version);
    if (build_number.empty())
        return "Version " + version;
    return "Version " + version + " (" + std::string(build_number) + ")";
}

}  // namespace parvex_client::settings
