// The sidebar's events, its label menu and the label dialogs: every label request of the
// sidebar goes out from here under `Intent::LabelName`; the answers are applied with the other
// list answers.
#include <algorithm>
#include <chrono>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/inbox/chrome.hpp"
#include "parvex_client/sidebar/label_tree.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

// Unicode white space at either end (ASCII and the common wide spaces in UTF-8).
std::string label_name_trim(std::string_view text) {
    static constexpr std::string_view kWide[] = {"\u00a0", "\u1680", "\u2000", "\u2001", "\u2002",
                                                 "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                                                 "\u2008", "\u2009", "\u200a", "\u2028", "\u2029",
                                                 "\u202f", "\u205f", "\u3000", "\u0085"};
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        if (std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            changed = true;
        }
        if (!text.empty() &&
            std::string_view(" \t\n\v\f\r").find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
            changed = true;
        }
        for (auto w : kWide) {
            if (text.starts_with(w)) {
                text.remove_prefix(w.size());
                changed = true;
            }
            if (text.ends_with(w)) {
                text.remove_suffix(w.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

}  // namespace

sidebar::SidebarView MailApp::sidebar_view() const {
    return sidebar::sidebar_view(sidebar_inputs());
}

sidebar::SidebarInputs MailApp::sidebar_inputs() const {
    sidebar::SidebarInputs in;
    in.snapshot = snapshot.get();
    in.state = &sidebar.state();
    in.account_id = account_id;
    in.current = list.folder;
    in.search_text = search.query;
    in.connected = connected;
    in.now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    ports_.clock.wall_now().time_since_epoch())
                    .count();
    // Docked, the sidebar's footer tells the sync problem; in a drawer the list's strip does.
    if (window_facts.width >= layout::kDockBreakpoint) {
        if (auto p = inbox::list_sync_problem(connected, notices.status, snapshot.get())) {
            in.sync_problem = sidebar::SyncFooterView{
                p->message, p->second, p->muted, p->button_id, p->action, p->icon, p->tooltip};
        }
    }
    return in;
}

bool MailApp::sidebar_visible() const {
    if (drawer.open)
        return true;
    if (window_facts.width < layout::kDockBreakpoint)
        return false;
    std::optional<double> slide;
    if (sidebar_pane.slide)
        slide = sidebar_pane.slide->at(now()).value;
    return layout::docked_openness(window_facts.width, sidebar_pane.hidden, slide) > 0;
}

void MailApp::sidebar_event(sidebar::SidebarEvent event) {
    if (!sidebar_visible())
        return;
    using E = sidebar::SidebarEvent;
    if (const auto* go = std::get_if<E::GoTo>(&event.event)) {
        if (changing_account() || !snapshot || !account_id || snapshot->account_id != *account_id)
            return;
        go_to(Navigation::folder(go->destination));
        drawer.dismiss();
    } else if (std::holds_alternative<E::NewLabel>(event.event)) {
        if (account_id)
            open_label_edit(*account_id, sidebar::LabelEdit{.mode = sidebar::LabelEdit::Mode::New});
    } else if (const auto* menu = std::get_if<E::LabelMenu>(&event.event)) {
        if (!account_id)
            return;
        const bool enabled = connected && !changing_account();
        label_menu_request =
            LabelMenuRequest{menu->row, *account_id, sidebar::label_menu_rows(menu->row, enabled),
                             ++label_menu_serial};
        redraw();
    } else if (std::holds_alternative<E::ResolveSyncProblem>(event.event)) {
        if (auto problem =
                sync_problem::window_problem(connected, snapshot != nullptr, snapshot.get()))
            resolve_sync_problem(*problem);
    } else if (std::holds_alternative<E::SwitchAccount>(event.event)) {
        run_command(commands::MailCommand(commands::CommandKind::Accounts));
    }
}

void MailApp::label_menu_chosen(const LabelMenuRequest& menu, int action) {
    if (label_menu_request && label_menu_request->serial == menu.serial)
        label_menu_request.reset();
    if (auto edit = sidebar::label_menu_choice(menu.row, action))
        open_label_edit(menu.account_id, std::move(*edit));
    redraw();
}

void MailApp::open_label_edit(std::string account, sidebar::LabelEdit edit) {
    if (!connected || changing_account() || !account_id || *account_id != account)
        return;
    if (modal_open())
        return;
    sidebar::LabelDialog dialog;
    if (edit.mode == sidebar::LabelEdit::Mode::New)
        dialog.initial_name = "";
    else if (edit.mode == sidebar::LabelEdit::Mode::Rename)
        dialog.initial_name = edit.row ? edit.row->name : "";
    dialog.edit = std::move(edit);
    dialog.account_id = std::move(account);
    dialog.serial = ++label_menu_serial;
    drawer.label_dialog = std::move(dialog);
    redraw();
}

void MailApp::pick_label_dialog_color(std::optional<std::size_t> entry) {
    if (!drawer.label_dialog || drawer.label_dialog->edit.mode != sidebar::LabelEdit::Mode::New)
        return;
    if (entry && *entry >= sidebar::kLabelPalette.size())
        return;
    drawer.label_dialog->color = entry;
    redraw();
}

bool MailApp::submit_label_name(std::string_view text) {
    if (!drawer.label_dialog || !drawer.label_dialog->initial_name)
        return true;
    const auto name = label_name_trim(text);
    if (name.empty())
        return false;
    auto dialog = std::move(*drawer.label_dialog);
    drawer.label_dialog.reset();
    redraw();
    if (!connected || changing_account() || !account_id || *account_id != dialog.account_id)
        return true;
    using Mode = sidebar::LabelEdit::Mode;
    if (dialog.edit.mode == Mode::New) {
        const std::string full = dialog.edit.parent ? *dialog.edit.parent + "/" + name : name;
        std::optional<parvex_protocol::snapshot::LabelColor> color;
        if (dialog.color)
            color = sidebar::label_color(sidebar::kLabelPalette[*dialog.color]);
        std::vector<std::string> existing;
        if (snapshot) {
            for (const auto& l : snapshot->labels)
                existing.push_back(l.id);
        }
        Intent::LabelName intent{dialog.account_id,
                                 LabelEdit{.kind = LabelEdit::Kind::Create, .name = full},
                                 std::move(existing)};
        request("label.create",
                parvex_protocol::triage::LabelCreateParams{dialog.account_id, full, color},
                Intent{std::move(intent)});
        return true;
    }
    if (dialog.edit.mode == Mode::Rename && dialog.edit.row) {
        const auto& row = *dialog.edit.row;
        std::string prefix;
        if (row.path.size() >= row.name.size() && row.path.ends_with(row.name))
            prefix = row.path.substr(0, row.path.size() - row.name.size());
        const std::string full = prefix + name;
        if (full == row.path)
            return true;
        LabelEdit edit{.kind = LabelEdit::Kind::Rename,
                       .name = row.path,
                       .new_name = full,
                       .label_ids = row.label_ids(),
                       .folds = sidebar.state().folded(dialog.account_id)};
        request("label.rename",
                parvex_protocol::triage::LabelRenameParams{dialog.account_id, row.path, full,
                                                           row.label_ids()},
                Intent{Intent::LabelName{dialog.account_id, std::move(edit), {}}});
    }
    return true;
}

void MailApp::set_label_color(const std::string& label_id, std::optional<std::size_t> entry) {
    std::optional<parvex_protocol::snapshot::LabelColor> color;
    if (entry && *entry < sidebar::kLabelPalette.size())
        color = sidebar::label_color(sidebar::kLabelPalette[*entry]);
    if (!drawer.label_dialog)
        return;
    auto dialog = std::move(*drawer.label_dialog);
    drawer.label_dialog.reset();
    redraw();
    if (!connected || changing_account() || !account_id || *account_id != dialog.account_id)
        return;
    LabelEdit edit{
        .kind = LabelEdit::Kind::Colour, .name = {}, .new_name = {}, .label_ids = {label_id}};
    if (dialog.edit.label)
        edit.name = dialog.edit.label->name;
    request("label.setColor",
            parvex_protocol::triage::LabelColorParams{dialog.account_id, label_id, color},
            Intent{Intent::LabelName{dialog.account_id, std::move(edit), {}}});
}

void MailApp::confirm_label_delete() {
    if (!drawer.label_dialog)
        return;
    auto dialog = std::move(*drawer.label_dialog);
    drawer.label_dialog.reset();
    redraw();
    if (dialog.edit.mode != sidebar::LabelEdit::Mode::Delete || !dialog.edit.row)
        return;
    if (!connected || changing_account() || !account_id || *account_id != dialog.account_id)
        return;
    const auto& row = *dialog.edit.row;
    const auto ids = row.label_ids();
    sidebar.hold_label(dialog.account_id, row.path);
    request("label.delete",
            parvex_protocol::triage::LabelDeleteParams{dialog.account_id, row.path, ids},
            Intent{Intent::LabelName{
                dialog.account_id,
                LabelEdit{.kind = LabelEdit::Kind::Delete, .name = row.path, .label_ids = ids},
                {}}});
}

void MailApp::close_label_dialog() {
    if (!drawer.label_dialog)
        return;
    drawer.label_dialog.reset();
    redraw();
}

void MailApp::toggle_label_fold(const std::string& key) {
    if (!account_id)
        return;
    sidebar.state().toggle(key, *account_id);
    sidebar.save();
    redraw();
}

void MailApp::toggle_labels_section() {
    sidebar.state().labels_folded = !sidebar.state().labels_folded;
    sidebar.save();
    redraw();
}

void MailApp::pin_folder(const std::string& name) {
    if (!sidebar.state().set_in_more(name, false))
        return;
    sidebar.save();
    redraw();
}

void MailApp::move_folder_to_more(const std::string& name) {
    if (!sidebar.state().set_in_more(name, true))
        return;
    sidebar.save();
    redraw();
}

}  // namespace parvex_client::app
