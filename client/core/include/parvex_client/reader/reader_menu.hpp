// The reader's own popup menu (the conversation's More menu, a message's menu, the list row
// menu): rows of a title and an action, a highlight moved by keys or by typing the start of a
// title, and where the menu box goes in the window. MailApp keeps at most one open menu
// (`ReaderState::menu`) and decides which rows are enabled; this is the menu's own state.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_client/app/scope.hpp"
#include "parvex_client/commands/mail_command.hpp"
#include "parvex_client/reader/body_host.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::reader {

// What a row does when chosen.
struct ReaderMenuAction {
    struct Command {
        commands::MailCommand command;
        friend bool operator==(const Command&, const Command&) = default;
    };
    struct TogglePlain {
        std::string message_id;
        friend bool operator==(const TogglePlain&, const TogglePlain&) = default;
    };
    struct RemoteImages {
        std::string message_id;
        bool load = false;
        friend bool operator==(const RemoteImages&, const RemoteImages&) = default;
    };
    struct HeaderDetails {
        std::string message_id;
        friend bool operator==(const HeaderDetails&, const HeaderDetails&) = default;
    };
    struct Share {
        std::string message_id;
        friend bool operator==(const Share&, const Share&) = default;
    };
    struct StartUnsubscribe {
        std::string message_id;
        friend bool operator==(const StartUnsubscribe&, const StartUnsubscribe&) = default;
    };
    struct Unsubscribe {
        std::string message_id;
        std::string choice;  // "none", "trash", "archive"
        friend bool operator==(const Unsubscribe&, const Unsubscribe&) = default;
    };
    std::variant<Command, TogglePlain, RemoteImages, HeaderDetails, Share, StartUnsubscribe,
                 Unsubscribe>
        action;
    friend bool operator==(const ReaderMenuAction&, const ReaderMenuAction&) = default;
};

struct ReaderMenuRow {
    std::string title;
    ReaderMenuAction action;
    friend bool operator==(const ReaderMenuRow&, const ReaderMenuRow&) = default;
};

// The list row a row menu belongs to.
struct RowMenu {
    std::string thread_id;
    app::SnapshotScope scope;
    std::vector<std::string> targets;
};

struct ReaderMenu {
    std::vector<ReaderMenuRow> rows;
    std::string typed;  // lower-cased type-ahead so far
    std::optional<std::string> account_id;
    std::optional<std::string> thread_id;  // none for row menus
    std::optional<RowMenu> row;
    std::chrono::steady_clock::time_point typed_at;
    Rect anchor;
    std::size_t highlighted = 0;
    bool pointer = false;
    std::uint64_t serial = 0;  // a new menu gets a new one (its entrance restarts)

    // Moves the highlight to the next (or previous) enabled row, wrapping, at most one cycle;
    // stays when none is enabled. Clears the type-ahead.
    void select_next(const std::vector<bool>& enabled);
    void select_previous(const std::vector<bool>& enabled);
    // One typed character (`text` as the key gives it); false when the key is not type-ahead
    // (a command, control or alt key, no text, or a control character).
    bool type(std::string_view text, bool modifier_held, std::chrono::steady_clock::time_point now,
              const std::vector<bool>& enabled);
};

// Whether a row is drawn in the danger colour.
bool destructive_row(const ReaderMenuRow& row);
// The key hint of a command row, or none.
std::optional<std::string_view> row_key_hint(const ReaderMenuRow& row);

inline constexpr float kMenuRowHeight = 34;
inline constexpr float kMenuMaxHeight = 560;
// The menu box's width in a window `window_width` wide.
float reader_menu_width(bool row_menu, float window_width);
// The menu box's top-left corner for a box `width` × `height` in the window.
Point reader_menu_origin(const ReaderMenu& menu, float width, float height, float window_width,
                         float window_height);

}  // namespace parvex_client::reader
