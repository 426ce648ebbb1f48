#include "parvex_client/sidebar/sidebar_view.hpp"

#include <algorithm>

#include "parvex_client/sidebar/sidebar.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::sidebar {
namespace {

using icons::IconName;

constexpr FolderInfo kSidebarFolderTable[] = {
    {"Inbox", "Inbox", IconName::kInbox, IconName::kInboxFill, "g i", FolderCount::Unread},
    {"Starred", "Starred", IconName::kStar, IconName::kStarFill, "g s", FolderCount::Unread},
    {"Archive", "Done", IconName::kDone, IconName::kDone, "g e", FolderCount::Off},
    {"Reminders", "Reminders", IconName::kRemind, IconName::kRemindFill, "g h", FolderCount::All},
    {"Snoozed", "Snoozed", IconName::kSnoozed, IconName::kSnoozed, "g b", FolderCount::All},
    {"Drafts", "Drafts", IconName::kDrafts, IconName::kDraftsFill, "g d", FolderCount::All},
    {"Scheduled", "Scheduled", IconName::kSendLater, IconName::kSendLaterFill, "",
     FolderCount::All},
    {"Sent", "Sent", IconName::kSent, IconName::kSentFill, "g t", FolderCount::Off},
    {"Muted", "Muted", IconName::kMuted, IconName::kMutedFill, "g m", FolderCount::Off},
    {"All Mail", "All Mail", IconName::kAllMail, IconName::kAllMailFill, "g a", FolderCount::Off},
    {"Spam", "Spam", IconName::kSpam, IconName::kSpamFill, "g !", FolderCount::Unread},
    {"Trash", "Trash", IconName::kTrash, IconName::kTrashFill, "g #", FolderCount::Off},
};
constexpr FolderInfo kSidebarMoreInfo{
    "More", "More", IconName::kMoreInline, IconName::kMoreInline, "", FolderCount::Off};
constexpr FolderInfo kSidebarUnknownInfo{
    "", "", IconName::kTrash, IconName::kTrash, "", FolderCount::Off};

bool sidebar_ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto l = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

FolderRowView sidebar_folder_row(const SidebarInputs& in, std::string_view name, bool current) {
    const auto& info = folder_info(name);
    FolderRowView row;
    row.name = std::string(name);
    row.shown = std::string(info.shown);
    row.current = current;
    row.icon = current ? info.current_icon : info.icon;
    row.hint = std::string(info.hint);
    row.count = name == "More" ? 0 : folder_count(in.snapshot, *in.state, name);
    return row;
}

}  // namespace

bool sidebar_warning_dot(const SidebarInputs& in) {
    const auto* s = in.snapshot;
    if (!s || s->mode != "gmail")
        return false;
    const auto& sync = s->sync_status;
    if (sync.state == "error")
        return !in.connected && (!sync.severity || *sync.severity != "action");
    if (!sync.last_success)
        return false;
    const auto now = std::max<std::int64_t>(in.now_ms, 0);
    return now - *sync.last_success > 600000;
}

const FolderInfo& folder_info(std::string_view name) {
    for (const auto& info : kSidebarFolderTable) {
        if (info.name == name)
            return info;
    }
    return name == "More" ? kSidebarMoreInfo : kSidebarUnknownInfo;
}

std::uint64_t folder_count(const parvex_protocol::snapshot::Snapshot* snapshot,
                           const SidebarState& state, std::string_view name) {
    if (!snapshot)
        return 0;
    auto setting = folder_info(name).default_count;
    if (auto it = state.counts.find(std::string(name)); it != state.counts.end())
        setting = it->second;
    const auto& map = setting == FolderCount::Unread ? snapshot->unread_counts : snapshot->counts;
    if (setting == FolderCount::Off)
        return 0;
    auto it = map.find(std::string(name));
    return it == map.end() ? 0 : it->second;
}

std::string account_label(const parvex_protocol::snapshot::Snapshot* snapshot) {
    if (!snapshot)
        return "Account";
    for (const auto& a : snapshot->accounts) {
        if (a.id == snapshot->account_id)
            return a.display_name;
    }
    const auto at = snapshot->address.find('@');
    return snapshot->address.substr(0, at);
}

SidebarView sidebar_view(const SidebarInputs& in) {
    SidebarView v;
    const auto& state = *in.state;
    const bool searching = !in.search_text.empty();
    for (const auto name : kFolders) {
        if (state.in_more(name))
            v.flyout.push_back(sidebar_folder_row(in, name, !searching && in.current == name));
        else
            v.folders.push_back(sidebar_folder_row(in, name, !searching && in.current == name));
    }
    for (auto& row : v.flyout)
        row.icon = folder_info(row.name).icon;  // the flyout never shows the filled variant
    if (!v.flyout.empty())
        v.more = sidebar_folder_row(in, "More", !searching && state.in_more(in.current));

    const auto* s = in.snapshot;
    const bool has_user_label =
        s && std::any_of(s->labels.begin(), s->labels.end(), [](const auto& l) {
            return l.type == parvex_protocol::snapshot::LabelType::User;
        });
    v.labels_section = has_user_label || in.connected;
    v.labels_folded = state.labels_folded;
    v.new_label_enabled = in.connected;
    if (v.labels_section && !state.labels_folded && s && in.account_id &&
        *in.account_id == s->account_id) {
        const auto& folds = state.folded(in.account_id);
        for (auto& row : label_rows(s->labels, folds)) {
            LabelRowView view;
            view.element_id = row.label ? "folder-label:" + row.label->id : "label-path-" + row.key;
            view.indent = std::min<std::uint32_t>(row.depth, 4);
            view.collapsed = folds.contains(row.key);
            view.current = row.label && in.current == "label:" + row.label->id;
            if (row.label && row.label->color)
                view.mark = parse_hex_colour(row.label->color->background_color);
            view.row = std::move(row);
            v.labels.push_back(std::move(view));
        }
    }

    v.account.label = account_label(s);
    if (s) {
        for (const auto& a : s->accounts) {
            if (a.id == s->account_id)
                v.account.name = a.display_name;
        }
        v.account.address = s->address;
    } else {
        v.account.address = "?";
    }
    v.account.warning_dot = sidebar_warning_dot(in);
    v.sync_problem = in.sync_problem;
    return v;
}

parvex_protocol::snapshot::LabelColor label_color(const PaletteEntry& entry) {
    return {std::string(entry.background), std::string(entry.text)};
}

std::optional<std::size_t> palette_index(const parvex_protocol::snapshot::LabelColor& color) {
    for (std::size_t i = 0; i < kLabelPalette.size(); ++i) {
        if (sidebar_ascii_iequal(kLabelPalette[i].background, color.background_color) &&
            sidebar_ascii_iequal(kLabelPalette[i].text, color.text_color))
            return i;
    }
    return std::nullopt;
}

LabelDialogTexts label_dialog_texts(const LabelDialog& dialog) {
    LabelDialogTexts t;
    const auto& e = dialog.edit;
    switch (e.mode) {
        case LabelEdit::Mode::New:
            t.title = "New Label";
            if (e.parent)
                t.subtitle = "Inside " + *e.parent;
            t.field = true;
            t.colours = true;
            t.confirm = "Create";
            t.selected = dialog.color;
            t.no_color_selected = !dialog.color;
            break;
        case LabelEdit::Mode::Rename:
            t.title = "Rename Label";
            if (e.row && !e.row->label)
                t.subtitle = "Renames every label inside " + e.row->path + ".";
            else if (e.row && e.row->has_children())
                t.subtitle = "The labels inside it are renamed with it.";
            t.field = true;
            t.confirm = "Rename";
            break;
        case LabelEdit::Mode::Color:
            t.title = e.label ? e.label->name : "";
            t.colours = true;
            if (e.label && e.label->color)
                t.selected = palette_index(*e.label->color);
            t.no_color_selected = !e.label || !e.label->color;
            break;
        case LabelEdit::Mode::Delete: {
            const std::string path = e.row ? e.row->path : "";
            t.title = "Delete \u201c" + path + "\u201d?";
            t.subtitle = e.row ? e.row->delete_message() : "";
            const auto n = e.row ? e.row->label_ids().size() : 0;
            t.confirm = n == 1 ? "Delete Label" : "Delete " + std::to_string(n) + " Labels";
            break;
        }
    }
    return t;
}

std::vector<MenuRow> label_menu_rows(const LabelTreeRow& row, bool enabled) {
    std::vector<MenuRow> rows;
    const bool inside = !row.label || row.label->name.find('/') == std::string::npos ||
                        label_path(row.label->name).size() >= 2;
    if (inside)
        rows.push_back({"New Label Inside", 1, enabled});
    rows.push_back({"Rename\u2026", 2, enabled});
    if (row.label)
        rows.push_back({"Label Color\u2026", 3, enabled});
    rows.push_back({"", 0, false});
    rows.push_back({"Delete\u2026", 4, enabled});
    return rows;
}

std::optional<LabelEdit> label_menu_choice(const LabelTreeRow& row, int action) {
    switch (action) {
        case 1:
            return LabelEdit{.mode = LabelEdit::Mode::New, .parent = row.path};
        case 2:
            return LabelEdit{.mode = LabelEdit::Mode::Rename, .row = row};
        case 3:
            if (!row.label)
                return std::nullopt;
            return LabelEdit{.mode = LabelEdit::Mode::Color, .label = row.label};
        case 4:
            return LabelEdit{.mode = LabelEdit::Mode::Delete, .row = row};
        default:
            return std::nullopt;
    }
}

bool SidebarViewCache::update(const SidebarInputs& in,
                              std::shared_ptr<const parvex_protocol::snapshot::Snapshot> snapshot) {
    const bool held = snapshot.get() == in.snapshot;
    Key key{held ? std::move(snapshot) : nullptr,
            *in.state,
            in.account_id,
            in.current,
            in.search_text,
            in.connected,
            sidebar_warning_dot(in),
            in.sync_problem};
    // Without the snapshot held, its address proves nothing: derive every time.
    if (held && key_ && *key_ == key)
        return false;
    view_ = sidebar_view(in);
    ++derivations_;
    if (held)
        key_ = std::move(key);
    else
        key_.reset();
    return true;
}

}  // namespace parvex_client::sidebar
