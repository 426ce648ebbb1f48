#include "parvex_client/app/qa.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "parvex_client/platform/text.hpp"

namespace parvex_client::app::qa {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The length of a white-space character (Unicode White_Space) at the front or back of `s`.
std::size_t space_at_front(std::string_view s) {
    static constexpr std::string_view kMulti[] = {
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
        "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
        "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
        "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    if (!s.empty() && (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')))
        return 1;
    for (auto m : kMulti) {
        if (s.substr(0, m.size()) == m)
            return m.size();
    }
    return 0;
}
std::size_t space_at_back(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        const auto tail = s.substr(s.size() - n);
        if (space_at_front(tail) == n)
            return n;
    }
    return 0;
}

std::string trim(std::string_view s) {
    while (std::size_t n = space_at_front(s))
        s.remove_prefix(n);
    while (std::size_t n = space_at_back(s))
        s.remove_suffix(n);
    return std::string(s);
}

std::optional<double> positive_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

std::optional<std::string> environment(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
}

std::optional<std::string> value(const Variable& variable, std::string_view name) {
    auto raw = variable(name);
    if (!raw || !platform::valid_utf8(*raw))
        return std::nullopt;
    std::string trimmed = trim(*raw);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

std::optional<model::ThemePreference> theme_mode(bool background, const Variable& variable) {
    if (!background)
        return std::nullopt;
    const auto v = value(variable, "PARVEX_QA_MODE");
    if (!v)
        return std::nullopt;
    const std::string k = ascii_lower(*v);
    if (k == "light")
        return model::ThemePreference::Light;
    if (k == "dark")
        return model::ThemePreference::Dark;
    if (k == "system")
        return model::ThemePreference::System;
    return std::nullopt;
}

std::optional<model::ThemeChoice> theme_choice(bool background, const Variable& variable) {
    if (!background)
        return std::nullopt;
    const auto v = value(variable, "PARVEX_QA_THEME");
    if (!v)
        return std::nullopt;
    const std::string lowered = ascii_lower(*v);
    constexpr std::string_view kCustom = "custom:";
    if (lowered.starts_with(kCustom)) {
        const std::string id = lowered.substr(kCustom.size());
        if (!parvex_theme::is_custom_theme_id(id))
            return std::nullopt;
        return model::ThemeChoice::custom(id);
    }
    if (auto palette = parvex_theme::ThemePalette::named(*v))
        return model::ThemeChoice(*palette);
    return std::nullopt;
}

model::ThemeChoices resolve_palettes(bool background, const Variable& variable,
                                     const model::ThemeChoices& current) {
    if (auto forced = theme_choice(background, variable))
        return {*forced, *forced};
    return current;
}

Size window_size(bool background, const Variable& variable) {
    Size size;
    if (!background)
        return size;
    const auto v = value(variable, "PARVEX_QA_SIZE");
    if (!v)
        return size;
    const std::size_t x = v->find_first_of("xX");
    if (x == std::string::npos)
        return size;
    const auto w = positive_number(std::string_view(*v).substr(0, x));
    const auto h = positive_number(std::string_view(*v).substr(x + 1));
    if (!w || !h)
        return size;
    return {std::clamp(*w, 640.0, 3840.0), std::clamp(*h, 560.0, 2400.0)};
}

std::optional<SyncProblem> sync_problem(bool background, const Variable& variable,
                                        std::int64_t now_ms) {
    if (!background)
        return std::nullopt;
    const auto v = value(variable, "PARVEX_QA_SYNC");
    if (!v)
        return std::nullopt;
    const std::string k = ascii_lower(*v);
    SyncProblem problem;
    problem.retry_at_ms = std::max<std::int64_t>(now_ms, 0) + 300'000;
    if (k == "unreachable")
        problem.kind = SyncKind::Unreachable;
    else if (k == "sign-in")
        problem.kind = SyncKind::SignIn;
    else if (k == "blocked")
        problem.kind = SyncKind::Blocked;
    else if (k == "engine-stopped")
        problem.kind = SyncKind::EngineStopped;
    else
        return std::nullopt;
    return problem;
}

void fake_sync_problem(parvex_protocol::snapshot::Snapshot& snapshot, const SyncProblem& problem) {
    if (problem.kind == SyncKind::EngineStopped)
        return;
    snapshot.mode = "gmail";
    snapshot.connected = true;
    snapshot.capabilities.can_connect_gmail = true;
    auto& status = snapshot.sync_status;
    status.state = "error";
    status.next_attempt.reset();
    switch (problem.kind) {
        case SyncKind::SignIn:
            status.severity = "action";
            status.message = "Google needs you to sign in again.";
            break;
        case SyncKind::Blocked:
            status.severity = "blocked";
            status.message =
                "Your Google Workspace administrator has turned off Gmail access for apps.";
            break;
        case SyncKind::Unreachable:
            status.severity = "transient";
            status.message = "Can't reach Gmail. Check your connection.";
            status.next_attempt = problem.retry_at_ms;
            break;
        case SyncKind::EngineStopped:
            break;
    }
}

std::optional<Route> parse_route(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string kind = ascii_lower(trim(text.substr(0, colon)));
    const bool has_argument = colon != std::string_view::npos;
    const std::string argument = has_argument ? trim(text.substr(colon + 1)) : std::string();
    Route route;
    if (kind == "inbox" || kind == "compose" || kind == "commands") {
        if (has_argument)
            return std::nullopt;
        route.kind = kind == "inbox"     ? Route::Kind::Inbox
                     : kind == "compose" ? Route::Kind::Compose
                                         : Route::Kind::Commands;
        return route;
    }
    if (kind == "folder") {
        if (argument.empty())
            return std::nullopt;
        route.kind = Route::Kind::Folder;
        route.argument = argument;
        return route;
    }
    if (kind == "thread") {
        if (argument.empty())
            return std::nullopt;
        const bool digits = argument.find_first_not_of("0123456789") == std::string::npos;
        if (digits) {
            std::uint64_t index = 0;
            const auto [end, ec] =
                std::from_chars(argument.data(), argument.data() + argument.size(), index);
            if (ec != std::errc() || end != argument.data() + argument.size())
                return std::nullopt;  // past an unsigned machine word
            route.kind = Route::Kind::ThreadIndex;
            route.index = index;
        } else {
            route.kind = Route::Kind::ThreadId;
            route.argument = argument;
        }
        return route;
    }
    if (kind == "search") {
        route.kind = Route::Kind::Search;
        if (!argument.empty())
            route.query = argument;
        return route;
    }
    if (kind == "settings") {
        route.kind = Route::Kind::Settings;
        route.page = "appearance";
        route.section = "general";
        if (argument.empty())
            return route;
        const std::size_t split = argument.find(':');
        route.page = ascii_lower(trim(std::string_view(argument).substr(0, split)));
        if (split != std::string::npos) {
            const std::string section =
                ascii_lower(trim(std::string_view(argument).substr(split + 1)));
            if (!section.empty())
                route.section = section;
        }
        static constexpr std::string_view kPages[] = {"mail",     "about",    "writing",
                                                      "accounts", "advanced", "appearance"};
        for (auto page : kPages) {
            if (route.page == page)
                return route;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string route_text(const Variable& variable) {
    return value(variable, "PARVEX_QA_ROUTE").value_or("inbox");
}

std::optional<std::string> resolve_folder(
    std::string_view name, const std::vector<parvex_protocol::snapshot::MailLabel>& labels) {
    const std::string trimmed = trim(name);
    if (trimmed.empty())
        return std::nullopt;
    struct System {
        std::string_view key;
        std::string_view folder;
    };
    static constexpr System kSystem[] = {
        {"inbox", "Inbox"},       {"starred", "Starred"},     {"archive", "Archive"},
        {"done", "Archive"},      {"reminders", "Reminders"}, {"snoozed", "Snoozed"},
        {"drafts", "Drafts"},     {"scheduled", "Scheduled"}, {"sent", "Sent"},
        {"muted", "Muted"},       {"all mail", "All Mail"},   {"allmail", "All Mail"},
        {"all-mail", "All Mail"}, {"all_mail", "All Mail"},   {"spam", "Spam"},
        {"trash", "Trash"}};
    const std::string lowered = ascii_lower(trimmed);
    for (const auto& s : kSystem) {
        if (lowered == s.key)
            return std::string(s.folder);
    }
    std::string label = trimmed;
    if (lowered.starts_with("label:"))
        label = trim(std::string_view(trimmed).substr(6));
    if (label.empty())
        return std::nullopt;
    for (const auto& l : labels) {
        if (l.id == label)
            return "label:" + l.id;
    }
    for (const auto& l : labels) {
        if (ascii_equal_nocase(l.id, label))
            return "label:" + l.id;
    }
    for (const auto& l : labels) {
        if (ascii_equal_nocase(l.name, label))
            return "label:" + l.id;
    }
    return std::nullopt;
}

std::string marker_json(std::int64_t pid, std::string_view route,
                        const std::optional<std::string>& error) {
    // Written by hand so the keys keep their order.
    std::string out = "{\"pid\":" + std::to_string(pid) + ",\"ok\":" + (error ? "false" : "true") +
                      ",\"route\":" + nlohmann::json(std::string(route)).dump();
    if (error)
        out += ",\"error\":" + nlohmann::json(*error).dump();
    return out + "}";
}

void write_ready_marker(bool background, const std::filesystem::path& data_dir,
                        std::string_view route, const std::optional<std::string>& error) {
    if (!background)
        return;
    const std::int64_t pid = ::getpid();
    const auto temporary = data_dir / (".qa-ready-" + std::to_string(pid) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << marker_json(pid, route, error);
        if (!out)
            return;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, data_dir / "qa-ready.json", ec);
    if (ec)
        std::filesystem::remove(temporary, ec);
}

}  // namespace parvex_client::app::qa
