// The reader pane's pure rules (see pane.hpp).
#include "parvex_client/reader/pane.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "parvex_theme/mail_colors.hpp"

namespace parvex_client::reader {
namespace {

using parvex_protocol::reader::InviteReply;

std::string_view trim_spaces(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool same_address(std::string_view a, std::string_view b) {
    a = trim_spaces(a);
    b = trim_spaces(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A person as an address line names them: the name with its white space runs collapsed, or the
// address when the name is empty or is itself an address.
std::string person_label(const parvex_protocol::reader::ReplyPerson& person) {
    std::string name;
    bool space = false;
    for (char c : trim_spaces(person.name)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !name.empty())
            name += ' ';
        space = false;
        name += c;
    }
    if (name.empty() || name.find('@') != std::string::npos)
        return person.email;
    return name;
}

std::string quoted_label(const std::string& label) {
    if (label.find_first_of("\",\\") == std::string::npos)
        return label;
    std::string out = "\"";
    for (char c : label) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string css_colour(parvex_theme::colors::Hsla c) {
    const auto rgba = parvex_theme::colors::to_rgba(c);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %.3f)",
                  static_cast<int>(std::lround(rgba.r * 255.0f)),
                  static_cast<int>(std::lround(rgba.g * 255.0f)),
                  static_cast<int>(std::lround(rgba.b * 255.0f)), static_cast<double>(rgba.a));
    return buffer;
}

void close_history_run(std::vector<ReaderItem>& out, std::vector<std::size_t>& run,
                       const std::function<bool(std::size_t)>& unfolded) {
    if (run.empty())
        return;
    ReaderItem::History group;
    const bool any_unfolded =
        run.size() > 3 &&
        std::any_of(run.begin(), run.end(), [&](std::size_t i) { return unfolded && unfolded(i); });
    if (run.size() > 3 && !any_unfolded) {
        group.rows.push_back({HistoryRow::Message{run.front()}});
        group.rows.push_back({HistoryRow::Fold{run[1], run.size() - 2}});
        group.rows.push_back({HistoryRow::Message{run.back()}});
    } else {
        for (std::size_t i : run)
            group.rows.push_back({HistoryRow::Message{i}});
    }
    out.push_back({std::move(group)});
    run.clear();
}

}  // namespace

std::vector<ReaderItem> reader_items(const std::vector<bool>& open,
                                     const std::function<bool(std::size_t)>& unfolded) {
    std::vector<ReaderItem> out;
    std::vector<std::size_t> run;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i]) {
            close_history_run(out, run, unfolded);
            out.push_back({ReaderItem::Message{i}});
        } else {
            run.push_back(i);
        }
    }
    close_history_run(out, run, unfolded);
    return out;
}

float history_height(const ReaderItem::History& group) {
    float height = 0;
    for (const auto& row : group.rows)
        height +=
            std::holds_alternative<HistoryRow::Fold>(row.row) ? kFoldRowHeight : kHistoryRowHeight;
    return height;
}

std::string sender_name(const parvex_protocol::reader::MailMessage& message,
                        std::string_view own_address) {
    if (!trim_spaces(own_address).empty() && same_address(own_address, message.email))
        return "Me";
    return message.from;
}

std::string recipients_label(std::string_view fallback,
                             const std::vector<parvex_protocol::reader::ReplyPerson>& people,
                             std::string_view own_address) {
    if (people.empty())
        return std::string(fallback);
    std::string out;
    for (const auto& person : people) {
        std::string label;
        if (!trim_spaces(own_address).empty() && same_address(person.email, own_address)) {
            label = "Me";
        } else {
            label = person_label(person);
            std::string_view bare = trim_spaces(label);
            while (!bare.empty() && (bare.front() == '"' || bare.front() == '\''))
                bare.remove_prefix(1);
            while (!bare.empty() && (bare.back() == '"' || bare.back() == '\''))
                bare.remove_suffix(1);
            if (same_address(bare, "me"))
                label = person.email;
            label = quoted_label(label);
        }
        if (!out.empty())
            out += ", ";
        out += label;
    }
    return out;
}

float body_column_width(float column_width) {
    return std::min(column_width, std::min(960.0f, std::max(760.0f, 0.7f * column_width)));
}

std::optional<std::string> message_count_text(std::size_t loaded, bool has_earlier,
                                              std::uint64_t total) {
    std::uint64_t n = loaded;
    if (has_earlier)
        n = std::max<std::uint64_t>(total, loaded);
    if (n < 2)
        return std::nullopt;
    return std::to_string(n) + " messages";
}

std::optional<std::string> metadata_notice(const parvex_protocol::reader::MailThread& thread) {
    const bool unavailable = thread.metadata_unavailable.value_or(false);
    const bool incomplete = thread.metadata_incomplete.value_or(false);
    if (incomplete)
        return std::string(
            "This large conversation shows its newest messages. Earlier messages "
            "are not available offline.");
    if (unavailable)
        return std::string(
            "This conversation exceeds the offline download limit. Showing "
            "what's saved on this computer.");
    return std::nullopt;
}

std::string load_earlier_label(std::size_t loaded, std::uint64_t total) {
    return "Load Earlier Messages (" + std::to_string(loaded) + " of " + std::to_string(total) +
           " shown)";
}

std::string adaptive_page_css(const parvex_theme::colors::MailColors& colors) {
    return "html, body { color: " + css_colour(colors.text) +
           "; } a:any-link { color: " + css_colour(colors.accent) +
           "; } ::selection { background: " + css_colour(colors.accent_tint) + "; }";
}

std::string attachment_size_label(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    if (bytes < 1'000'000)
        return std::to_string((bytes + 999) / 1000) + " KB";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1'000'000.0);
    return buffer;
}

std::string trackers_tooltip(std::uint64_t trackers) {
    if (trackers == 1)
        return "1 tracking image was not loaded";
    return std::to_string(trackers) + " tracking images were not loaded";
}

std::optional<Point> floating_quote_position(const Rect& frame, const Rect& visible,
                                             const Rect& selection, float width) {
    const float top = frame.y + selection.y;
    const float bottom = top + selection.height;
    const float visible_bottom = visible.y + visible.height;
    const float frame_bottom = frame.y + frame.height;
    if (visible.height < 46 || top >= visible_bottom || frame.y >= visible_bottom ||
        frame_bottom <= visible.y || bottom <= visible.y || visible.width < width + 16)
        return std::nullopt;
    const float lowest = std::min(visible_bottom, frame_bottom);
    float y = 0;
    if (top - 38 >= visible.y + 8)
        y = top - 38;
    else if (bottom + 8 + kQuotePillHeight <= lowest - 8)
        y = bottom + 8;
    else if (lowest - visible.y >= 46)
        y = visible.y + 8;
    else
        return std::nullopt;
    const float left = std::max(visible.x, frame.x) + 8;
    const float right =
        std::max(std::min(visible.x + visible.width, frame.x + frame.width) - width - 8, left);
    const float centred = frame.x + selection.x + selection.width / 2 - width / 2;
    return Point{std::clamp(centred, left, right), y};
}

const std::vector<InviteChoice>& invite_choices() {
    static const std::vector<InviteChoice> choices{
        {InviteReply::Accepted, "Accept", "Accepted", "Accepted"},
        {InviteReply::Tentative, "Maybe", "Tentative", "Tentative"},
        {InviteReply::Declined, "Decline", "Declined", "Declined"},
    };
    return choices;
}

std::string invite_question(std::string_view verb, std::string_view summary,
                            std::string_view organizer) {
    const std::string_view trimmed = trim_spaces(summary);
    if (!trimmed.empty())
        return "Send " + std::string(verb) + " reply for \u201c" + std::string(trimmed) +
               "\u201d to " + std::string(organizer) + "?";
    return "Send " + std::string(verb) + " reply to " + std::string(organizer) + "?";
}

std::string invite_organizer(const parvex_protocol::reader::CalendarInvite& invite) {
    if (invite.organizer.name && !invite.organizer.name->empty())
        return *invite.organizer.name;
    return invite.organizer.email;
}

}  // namespace parvex_client::reader
