// The reader's popup menu (see reader_menu.hpp).
#include "parvex_client/reader/reader_menu.hpp"

#include <algorithm>

namespace parvex_client::reader {
namespace {

using commands::CommandKind;

// The lower-case form of ASCII letters; other bytes stay (titles are matched by their start).
std::string fold_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080..U+009F as UTF-8: C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

void step_highlight(ReaderMenu& menu, const std::vector<bool>& enabled, bool forward) {
    menu.typed.clear();
    const std::size_t n = menu.rows.size();
    if (n == 0)
        return;
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i =
            forward ? (menu.highlighted + step) % n : (menu.highlighted + n * 2 - step) % n;
        if (i < enabled.size() && enabled[i]) {
            menu.highlighted = i;
            return;
        }
    }
}

}  // namespace

void ReaderMenu::select_next(const std::vector<bool>& enabled) {
    step_highlight(*this, enabled, true);
}

void ReaderMenu::select_previous(const std::vector<bool>& enabled) {
    step_highlight(*this, enabled, false);
}

bool ReaderMenu::type(std::string_view text, bool modifier_held,
                      std::chrono::steady_clock::time_point now, const std::vector<bool>& enabled) {
    if (modifier_held || text.empty() || holds_control_character(text))
        return false;
    if (now - typed_at > std::chrono::milliseconds(700))
        typed.clear();
    typed += fold_case(text);
    typed_at = now;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < enabled.size() && enabled[i] && fold_case(rows[i].title).starts_with(typed)) {
            highlighted = i;
            break;
        }
    }
    return true;
}

bool destructive_row(const ReaderMenuRow& row) {
    if (const auto* c = std::get_if<ReaderMenuAction::Command>(&row.action.action)) {
        if (c->command.kind == CommandKind::Trash)
            return true;
        return c->command.kind == CommandKind::Spam && row.title == "Mark as Spam";
    }
    if (const auto* u = std::get_if<ReaderMenuAction::Unsubscribe>(&row.action.action))
        return u->choice == "trash";
    return false;
}

std::optional<std::string_view> row_key_hint(const ReaderMenuRow& row) {
    const auto* c = std::get_if<ReaderMenuAction::Command>(&row.action.action);
    if (c == nullptr)
        return std::nullopt;
    switch (c->command.kind) {
        case CommandKind::Done:
            return "e";
        case CommandKind::NotDone:
            return "shift-e";
        case CommandKind::Trash:
            return "#";
        case CommandKind::Star:
            return "s";
        case CommandKind::Read:
            return "u";
        case CommandKind::Spam:
            if (row.title == "Mark as Spam")
                return "!";
            return std::nullopt;
        case CommandKind::Mute:
            return "shift-m";
        case CommandKind::Labels:
            return "l";
        case CommandKind::Move:
            return "v";
        case CommandKind::Remind:
            return "h";
        case CommandKind::Print:
            return "cmd-p";
        case CommandKind::Unsubscribe:
            return "cmd-u";
        default:
            return std::nullopt;
    }
}

float reader_menu_width(bool row_menu, float window_width) {
    return std::min(row_menu ? 240.0f : 310.0f, window_width - 24);
}

Point reader_menu_origin(const ReaderMenu& menu, float width, float height, float window_width,
                         float window_height) {
    double x = 0;
    double y = 0;
    if (menu.row) {
        x = menu.anchor.x;
        y = menu.anchor.y;
    } else {
        // Top-right corner at the anchor moved 12 px right and kept below 47 px.
        x = menu.anchor.x + 12 - width;
        y = std::max(menu.anchor.y, 47.0f);
    }
    x = std::clamp(x, 12.0, std::max(12.0, double(window_width) - 12 - width));
    y = std::clamp(y, 12.0, std::max(12.0, double(window_height) - 12 - height));
    return {x, y};
}

}  // namespace parvex_client::reader
