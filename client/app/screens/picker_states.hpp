// The screens tool's states of the time picker and the label picker, each over the light Inbox
// with the first conversation selected. Each starts from a known place (no dialog, picker or
// drawer open) so the table's order can change.
#pragma once

#include <gtkmm/entry.h>

#include "panel_states.hpp"
#include "parvex_client/commands/mail_command.hpp"

namespace picker_states {

using panel_states::DemoClient;
using panel_states::mapped;
using panel_states::said;
namespace gt = panel_states::gt;

inline bool first_selected(DemoClient& demo) {
    auto& mail = demo.mail();
    mail.dismiss_time_picker();
    mail.close_picker();
    mail.list.clear_checked();
    if (mail.thread_list.search_open || mail.search.active)
        mail.close_search();
    if (!panel_states::known_place(demo))
        return false;
    if (!mail.snapshot || mail.snapshot->rows.empty())
        return said(false, "a conversation in the Inbox");
    // The first conversation that is not a draft (earlier states may have left drafts on top).
    const auto& rows = mail.snapshot->rows;
    const auto first = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return !row.draft_only && !row.id.starts_with("draft:");
    });
    if (first == rows.end())
        return said(false, "a conversation in the Inbox");
    mail.selected = first->id;
    // MailApp learns which layers are open from the next frame's facts: a command is refused as
    // "under a dialog" until it sees none.
    return said(gt::pump_until([&] {
                    // A reader or composer left open by the states before: Escape closes it.
                    if (mail.reader_shown || mail.composer)
                        mail.run_command(parvex_client::commands::CommandKind::Escape);
                    mail.redraw();
                    const auto& seen = mail.window_facts.open_layers;
                    return !mail.reader_shown && !mail.composer &&
                           std::find(seen.begin(), seen.end(), "dialog") == seen.end() &&
                           std::find(seen.begin(), seen.end(), "picker") == seen.end();
                }),
                "the mailbox without a dialog") &&
           demo.settle();
}

// Snoozing the first conversation: the engine's presets, the first one chosen.
inline bool time_picker(DemoClient& demo) {
    if (!first_selected(demo))
        return false;
    auto& mail = demo.mail();
    // The first conversation's own snooze (its row's button), whatever the list's cursor.
    mail.open_mailbox_time_for({*mail.selected}, false, false);
    if (!gt::pump_until([&] { return mapped(demo, "time-preset-0") != nullptr; })) {
        std::cerr << "screens: time picker " << (mail.time_picker != nullptr) << " presets "
                  << (mail.time_picker ? mail.time_picker->presets.size() : 0) << " connected "
                  << mail.connected << " layers " << mail.window_facts.open_layers.size() << " "
                  << (mail.window_facts.open_layers.empty() ? ""
                                                            : mail.window_facts.open_layers.front())
                  << " folder " << mail.list.folder << " changing " << mail.changing_account()
                  << " draft " << mail.snapshot->rows.front().id << " account "
                  << mail.account_id.value_or("-") << "\n";
        return said(false, "the time picker with its presets");
    }
    return demo.settle();
}

// Apply Label over the first conversation with a typed query: the engine's matches, which of
// them the conversation carries, and the offer to create the typed name.
inline bool label_picker(DemoClient& demo) {
    if (!first_selected(demo))
        return false;
    auto& mail = demo.mail();
    mail.run_command(parvex_client::commands::CommandKind::Labels);
    mail.set_label_picker_query("In");
    return said(gt::pump_until([&] {
                    return mail.picker && !mail.label_picker_rows().empty() &&
                           mapped(demo, "label-row-create") != nullptr;
                }),
                "the label picker with its rows") &&
           demo.settle();
}

// The search panel while a new query is typed: the Search row, the people and the conversations
// the engine found for it.
inline bool search_panel(DemoClient& demo) {
    if (!first_selected(demo))
        return false;
    auto& mail = demo.mail();
    std::string from;
    for (const auto& row : mail.snapshot->rows) {
        if (row.id == mail.selected)
            from = row.from;
    }
    const std::string word = from.substr(0, from.find(' '));
    mail.run_command(parvex_client::commands::CommandKind::Search);
    if (!said(gt::pump_until([&] { return mapped(demo, "mail-search") != nullptr; }),
              "the search field"))
        return false;
    dynamic_cast<Gtk::Entry*>(mapped(demo, "mail-search"))->set_text(word);
    return said(gt::pump_until([&] {
                    return mapped(demo, "search-all") != nullptr &&
                           mapped(demo, "search-person-1") != nullptr;
                }),
                "the suggestions for a typed name") &&
           demo.settle();
}

}  // namespace picker_states
