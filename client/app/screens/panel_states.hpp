// The screens tool's states of the sidebar and the context panel: a deep label tree, the More
// flyout, a label dialog and the context panel about a conversation. Each starts from a known
// place (no dialog or drawer, light theme, a wide window) so the table's order can change.
#pragma once

#include <gtkmm/applicationwindow.h>

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/layout/main_layout.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace panel_states {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;

inline bool said(bool done, const char* what) {
    if (!done)
        std::cerr << "screens: " << what << " did not happen\n";
    return done;
}

inline Gtk::Widget* mapped(DemoClient& demo, std::string_view name) {
    auto* w = gt::find_by_name(demo.client().window(), name);
    return w && w->get_mapped() ? w : nullptr;
}

// A wide light window showing the Inbox, no dialog, drawer or flyout open.
inline bool known_place(DemoClient& demo, int width = 1380) {
    auto& mail = demo.mail();
    // An open More flyout closes on a press outside it.
    if (mapped(demo, "more-flyout")) {
        gt::xdotool_click(demo.client().window(), 700, 450);
        gt::pump_until([&] { return mapped(demo, "more-flyout") == nullptr; });
    }
    mail.close_label_dialog();
    mail.close_unsubscribe_dialog();
    mail.close_reader_menu();
    // A toast an earlier state left would stand in this state's picture.
    mail.dismiss_notice();
    mail.run_command(parvex_client::commands::CommandKind::Escape);
    mail.close_drawer_with(false);
    mail.apply_theme(parvex_client::model::ThemePreference::Light);
    if (!said(demo.resize(width, 900), "sizing the window"))
        return false;
    if (mail.list.folder != "Inbox")
        mail.go_to_folder("Inbox");
    return said(gt::pump_until([&] {
                    const auto open = demo.client().host().layers().open_layers();
                    return mail.list.folder == "Inbox" &&
                           std::find(open.begin(), open.end(), "dialog") == open.end() &&
                           !demo.client().view().view().dark;
                }),
                "returning to the Inbox") &&
           demo.settle();
}

inline bool has_label(DemoClient& demo, std::string_view name) {
    const auto& s = demo.mail().snapshot;
    return s && std::any_of(s->labels.begin(), s->labels.end(),
                            [&](const auto& l) { return l.name == name; });
}

// A deeper tree than the demo's: labels created in the engine, one of them coloured.
inline bool sidebar_labels(DemoClient& demo) {
    if (!known_place(demo))
        return false;
    auto& mail = demo.mail();
    const char* names[] = {"Travel", "Travel/2026", "Travel/2026/Kyoto", "Travel/2026/Kyoto/Hotels",
                           "Travel/2025/Lisbon"};
    for (const char* name : names) {
        if (has_label(demo, name))
            continue;
        nlohmann::json params = {{"accountId", *mail.account_id}, {"name", name}};
        if (std::string_view(name) == "Travel/2026/Kyoto")
            params["color"] = {{"backgroundColor", "#16a766"}, {"textColor", "#ffffff"}};
        mail.request_json(
            "label.create", params,
            parvex_client::app::Intent{parvex_client::app::Intent::LabelName{
                *mail.account_id,
                parvex_client::app::LabelEdit{.kind = parvex_client::app::LabelEdit::Kind::Create,
                                              .name = name},
                {}}});
        if (!said(gt::pump_until([&] { return has_label(demo, name); }, std::chrono::seconds(60)),
                  "creating a label"))
            return false;
    }
    return said(gt::pump_until([&] { return mapped(demo, "label-path-travel/2025") != nullptr; }),
                "drawing the tree") &&
           demo.settle();
}

inline bool sidebar_more(DemoClient& demo) {
    if (!known_place(demo))
        return false;
    auto* more = mapped(demo, "folder-More");
    if (!said(more != nullptr, "finding the More row"))
        return false;
    gtk_widget_activate(more->gobj());
    return said(gt::pump_until([&] { return mapped(demo, "more-flyout") != nullptr; }),
                "opening the flyout") &&
           demo.settle();
}

inline bool label_dialog(DemoClient& demo) {
    if (!known_place(demo))
        return false;
    auto& mail = demo.mail();
    mail.open_label_edit(*mail.account_id, {.mode = parvex_client::sidebar::LabelEdit::Mode::New,
                                            .parent = "Projects"});
    if (!said(gt::pump_until([&] { return mapped(demo, "label-name") != nullptr; }),
              "opening the dialog"))
        return false;
    mail.pick_label_dialog_color(5);
    return said(gt::pump_until([&] { return mapped(demo, "label-color-5") != nullptr; }),
                "choosing a colour") &&
           demo.settle();
}

inline bool context_panel(DemoClient& demo) {
    if (!known_place(demo, 1500))
        return false;
    auto& mail = demo.mail();
    if (!mail.context.show_details)
        mail.run_pill_command(parvex_client::layout::PillCommand::ToggleContext, false);
    mail.selected = mail.snapshot->rows.at(0).id;
    mail.redraw();
    return said(gt::pump_until([&] { return mapped(demo, "context-contact") != nullptr; },
                               std::chrono::seconds(30)),
                "showing the contact") &&
           said(gt::pump_until([&] { return mail.context.loaded_key.has_value(); },
                               std::chrono::seconds(30)),
                "loading the recent conversations") &&
           demo.settle();
}

}  // namespace panel_states
