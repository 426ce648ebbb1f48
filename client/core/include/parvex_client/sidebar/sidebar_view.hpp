// What the sidebar draws, worked out from the client's state each frame: the folder rows with
// their counts and go-to hints, the More row and its flyout's rows, the Labels section's tree
// rows, and the footer's account button. Also the label dialogs' model (modes, texts, the label
// palette), the label menu's rows and the events the sidebar's controls send to MailApp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvex_client/icons/icon_name.hpp"
#include "parvex_client/sidebar/label_tree.hpp"

namespace parvex_protocol::snapshot {
struct Snapshot;
}

namespace parvex_client::sidebar {

struct SidebarState;
enum class FolderCount : std::uint8_t;

// The twelve folders in sidebar order.
inline constexpr std::array<std::string_view, 12> kFolders = {
    "Inbox",     "Starred", "Archive", "Reminders", "Snoozed", "Drafts",
    "Scheduled", "Sent",    "Muted",   "All Mail",  "Spam",    "Trash"};

struct FolderInfo {
    std::string_view name;
    std::string_view shown;
    icons::IconName icon;
    icons::IconName current_icon;
    std::string_view hint;  // empty: none
    FolderCount default_count;
};
// The row table entry of a folder name; "More" and unknown names get the More or trash entries.
const FolderInfo& folder_info(std::string_view name);

struct FolderRowView {
    std::string name;  // "More" for the More row
    std::string shown;
    icons::IconName icon = icons::IconName::kInbox;
    std::string hint;
    std::uint64_t count = 0;
    bool current = false;
    friend bool operator==(const FolderRowView&, const FolderRowView&) = default;
};

struct LabelRowView {
    std::string element_id;  // "folder-label:<id>" or "label-path-<key>"
    LabelTreeRow row;
    std::optional<std::uint32_t> mark;  // 0xRRGGBB of the dot; none: the theme's muted colour
    std::uint32_t indent = 0;           // depth, at most 4
    bool collapsed = false;
    bool current = false;
    friend bool operator==(const LabelRowView&, const LabelRowView&) = default;
};

struct AccountButtonView {
    std::string label;  // "Account" before the first snapshot
    std::string name;
    std::string address;
    bool warning_dot = false;
    friend bool operator==(const AccountButtonView&, const AccountButtonView&) = default;
};

// The sync problem drawn above the account button while the sidebar is docked (the thread list
// draws it as a strip otherwise).
struct SyncFooterView {
    std::string first;
    std::optional<std::string> second;
    bool muted = false;  // the first line in the muted colour
    std::string button_id;
    std::string label;
    icons::IconName icon = icons::IconName::kRefresh;
    std::optional<std::string> tooltip;
    friend bool operator==(const SyncFooterView&, const SyncFooterView&) = default;
};

struct SidebarView {
    std::vector<FolderRowView> folders;  // the shown folders
    std::optional<FolderRowView> more;   // the More row, while a folder is in More
    std::vector<FolderRowView> flyout;   // the More folders
    bool labels_section = false;
    bool labels_folded = false;
    bool new_label_enabled = false;
    std::vector<LabelRowView> labels;
    AccountButtonView account;
    std::optional<SyncFooterView> sync_problem;
    friend bool operator==(const SidebarView&, const SidebarView&) = default;
};

struct SidebarInputs {
    const parvex_protocol::snapshot::Snapshot* snapshot = nullptr;  // the shown snapshot
    const SidebarState* state = nullptr;
    std::optional<std::string> account_id;
    std::string current;      // the folder key the mailbox shows
    std::string search_text;  // the search typed in the mailbox
    bool connected = false;
    std::int64_t now_ms = 0;  // wall clock, for the footer's warning dot
    std::optional<SyncFooterView> sync_problem;  // shown in the footer while docked
};

// The count a folder row shows (0: none), by the folder's count setting.
std::uint64_t folder_count(const parvex_protocol::snapshot::Snapshot* snapshot,
                           const SidebarState& state, std::string_view name);
SidebarView sidebar_view(const SidebarInputs& in);
// Whether the footer's account button carries its warning dot (an error the user must see, or no
// successful sync for ten minutes).
bool sidebar_warning_dot(const SidebarInputs& in);
// The footer's account label: the account's display name, else the address before "@".
std::string account_label(const parvex_protocol::snapshot::Snapshot* snapshot);

// ---- events the sidebar's controls send ----
struct SidebarEvent {
    struct SwitchAccount {
        bool pointer = false;
    };
    struct ResolveSyncProblem {
        std::uint64_t kind = 0;
    };
    struct GoTo {
        std::string destination;  // a folder name, or "label:" and a label id
    };
    struct NewLabel {};
    struct LabelMenu {
        LabelTreeRow row;
    };
    std::variant<SwitchAccount, ResolveSyncProblem, GoTo, NewLabel, LabelMenu> event;
};

// ---- the label dialogs ----
struct PaletteEntry {
    std::string_view background;
    std::string_view text;
};
inline constexpr std::array<PaletteEntry, 16> kLabelPalette = {{
    {"#f6c5be", "#822111"},
    {"#ffe6c7", "#7a4706"},
    {"#fef1d1", "#594c05"},
    {"#b9e4d0", "#076239"},
    {"#c6f3de", "#1a764d"},
    {"#c9daf8", "#1c4587"},
    {"#e4d7f5", "#41236d"},
    {"#fcdee8", "#83334c"},
    {"#fb4c2f", "#ffffff"},
    {"#ffad47", "#7a4706"},
    {"#fad165", "#594c05"},
    {"#16a766", "#ffffff"},
    {"#43d692", "#0b4f30"},
    {"#4a86e8", "#ffffff"},
    {"#a479e2", "#ffffff"},
    {"#f691b3", "#711a36"},
}};
parvex_protocol::snapshot::LabelColor label_color(const PaletteEntry& entry);
// The palette entry equal to a label's colour (ASCII case ignored); none outside the palette.
std::optional<std::size_t> palette_index(const parvex_protocol::snapshot::LabelColor& color);

struct LabelEdit {
    enum class Mode : std::uint8_t { New, Rename, Color, Delete };
    Mode mode = Mode::New;
    std::optional<std::string> parent;  // New: the label to create it inside
    std::optional<LabelTreeRow> row;    // Rename, Delete
    std::optional<parvex_protocol::snapshot::MailLabel> label;  // Color
    friend bool operator==(const LabelEdit&, const LabelEdit&) = default;
};

struct LabelDialog {
    LabelEdit edit;
    std::string account_id;
    std::optional<std::string> initial_name;  // New and Rename have a name field
    std::optional<std::size_t> color;         // the New dialog's chosen palette entry
    std::uint64_t serial = 0;                 // a new dialog each time one opens
    friend bool operator==(const LabelDialog&, const LabelDialog&) = default;
};

struct LabelDialogTexts {
    std::string title;
    std::string subtitle;  // empty: none
    bool field = false;
    bool colours = false;
    std::string confirm;                  // empty: no confirm button (the colour dialog)
    std::optional<std::size_t> selected;  // the colour dialog's selected entry
    bool no_color_selected = false;
    friend bool operator==(const LabelDialogTexts&, const LabelDialogTexts&) = default;
};
LabelDialogTexts label_dialog_texts(const LabelDialog& dialog);

// The label menu's rows; an empty label is the separator.
struct MenuRow {
    std::string label;
    int action = 0;
    bool enabled = false;
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};
std::vector<MenuRow> label_menu_rows(const LabelTreeRow& row, bool enabled);
// The dialog a label menu action opens; none for the separator, a dismissal or no label.
std::optional<LabelEdit> label_menu_choice(const LabelTreeRow& row, int action);

}  // namespace parvex_client::sidebar
