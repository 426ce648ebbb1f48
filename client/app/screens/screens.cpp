// parvex-screens: pictures of the client's named states, for people to look at.
//
//   parvex-screens OUT_DIR        (run under scripts/with-display; see scripts/screens)
//
// Starts the real client on a demo engine in this process, drives it from one state to the next
// through the table below, writes OUT_DIR/<state>.png for each and OUT_DIR/contact-sheet.png with
// all of them. Exits with 1 when a state cannot be reached (the pictures taken so far are kept).
//
// Adding a state: one row in `states()`, whose `reach` brings the client from the state before it
// into the new one and returns false when it cannot.
#include <cairomm/context.h>
#include <unistd.h>
#include <cairomm/surface.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "composer_states.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "reader_states.hpp"
#include "settings_screens.hpp"
#include "share_states.hpp"

// After the includes it relies on.
#include "panel_states.hpp"
#include "picker_states.hpp"
#include "notice_states.hpp"

namespace {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;
using namespace std::chrono_literals;

struct State {
    std::string name;
    std::function<bool(DemoClient&)> reach;
    // What the picture shows: the main window unless given.
    std::function<Gtk::Widget*(DemoClient&)> subject = {};
};

// Says which step of a state failed.
bool step(bool done, const char* what) {
    if (!done)
        std::cerr << "screens: " << what << " did not happen\n";
    return done;
}

using parvex_client::inbox::ListEvent;

ListEvent event_of(ListEvent::Kind kind, std::string id = {}) {
    ListEvent e;
    e.kind = kind;
    e.id = std::move(id);
    e.pointer = true;
    return e;
}

// What a click in the thread list column sends, in the list scope shown.
void list_event(DemoClient& demo, ListEvent::Kind kind, std::string id = {}) {
    auto e = event_of(kind, std::move(id));
    e.scope = demo.mail().list_scope();
    demo.mail().handle_list_event(e);
}

bool shown(DemoClient& demo, std::string_view name) {
    return gt::pump_until([&] {
        auto* w = gt::find_by_name(demo.client().view().screen(), name);
        return w && w->get_mapped() && w->get_width() > 0;
    });
}

// The current list's rows are drawn.
bool list_drawn(DemoClient& demo) {
    return demo.mail().current_list_snapshot() != nullptr;
}

bool list_shows(DemoClient& demo, std::string_view split) {
    return demo.mail().list.split == split && list_drawn(demo);
}

// Checks the row at a list index as a Ctrl+click would.
void check_row(DemoClient& demo, std::size_t index) {
    const auto& rows = demo.mail().rows_shown();
    if (index >= rows.size())
        return;
    auto e = event_of(ListEvent::Kind::kRowClick, rows[index].id);
    e.command = true;
    e.scope = demo.mail().list_scope();
    demo.mail().handle_list_event(e);
}

bool mailbox_settled(DemoClient& demo) {
    return demo.wait_for_mailbox() && demo.settle();
}

bool dismiss_toast(DemoClient& demo) {
    auto& mail = demo.mail();
    const auto& view = demo.client().view().view();
    if (view.toast.model)
        mail.toast_action_for(view.toast.model->key,
                              parvex_client::toast::ToastActionKind::Dismiss);
    return step(gt::pump_until([&] { return !demo.client().view().view().toast.model; }),
                "dismissing the toast") &&
           demo.settle();
}

bool layer_shown(DemoClient& demo, std::string_view name) {
    const auto open = demo.client().host().layers().open_layers();
    return std::find(open.begin(), open.end(), name) != open.end();
}

// The light mailbox with no dialog, palette or help open, whatever the state before left.
bool back_to_mailbox(DemoClient& demo) {
    auto& mail = demo.mail();
    mail.apply_theme(parvex_client::model::ThemePreference::Light);
    if (mail.unsubscribe_dialog)
        mail.close_unsubscribe_dialog();
    mail.close_picker();
    mail.dismiss_time_picker();
    mail.help_open = false;
    mail.thread_list.row_menu.reset();  // a list row's menu left open by an earlier state
    mail.redraw();
    // MailApp learns which layers are open from the next frame's facts: ask for frames until it
    // sees none, so the next state's opening is not refused as "under a dialog".
    return step(gt::pump_until([&] {
                    mail.redraw();
                    const auto& seen = mail.window_facts.open_layers;
                    return !layer_shown(demo, "dialog") && !layer_shown(demo, "picker") &&
                           std::find(seen.begin(), seen.end(), "dialog") == seen.end() &&
                           !demo.client().view().view().dark;
                }),
                "closing what was open") &&
           demo.settle();
}

std::vector<State> reader_and_other_states();

std::vector<State> states() {
    auto all = reader_and_other_states();
    for (auto& state : reader_screens::reader_states<State>())
        all.push_back(std::move(state));
    all.push_back({"time-picker", picker_states::time_picker});
    all.push_back({"label-picker", picker_states::label_picker});
    all.push_back({"search-panel", picker_states::search_panel});
    return all;
}

std::vector<State> reader_and_other_states() {
    std::vector<State> list{
        {"startup",
         [](DemoClient& demo) {
             // The engine's events are held: the window as it opens, before the engine answers.
             return demo.wait_shown() &&
                    demo.client().view().view().screen == parvex_client::screens::Screen::Startup;
         }},
        {"inbox-wide",
         [](DemoClient& demo) {
             demo.client().release_engine_events();
             return mailbox_settled(demo);
         }},
        // A change the engine answers with an undoable notice.
        {"toast", [](DemoClient& demo) { return demo.archive_first_row() && demo.settle(); }},
        {"inbox-narrow-drawer",
         [](DemoClient& demo) {
             if (!dismiss_toast(demo) || !step(demo.resize(820, 900), "narrowing the window"))
                 return false;
             demo.mail().toggle_sidebar_with(false);
             return gt::pump_until([&] { return demo.client().view().view().mailbox.drawer; }) &&
                    demo.settle();
         }},
        {"inbox-dark",
         [](DemoClient& demo) {
             demo.mail().close_drawer_with(false);
             if (!step(demo.resize(1380, 900), "widening the window"))
                 return false;
             demo.mail().apply_theme(parvex_client::model::ThemePreference::Dark);
             return gt::pump_until([&] { return demo.client().view().view().dark; }) &&
                    demo.settle();
         }},
        // The engine's answer to an unsubscribe that needs the user: a page and an e-mail.
        {"unsubscribe-dialog",
         [](DemoClient& demo) {
             demo.mail().apply_theme(parvex_client::model::ThemePreference::Light);
             const nlohmann::json answer = {
                 {"accountId", demo.mail().account_id.value_or("")},
                 {"status", "fallback"},
                 {"message", "This sender needs you to finish unsubscribing."},
                 {"targets",
                  {{{"kind", "web"},
                    {"url", "https://news.example/leave"},
                    {"host", "news.example"}},
                   {{"kind", "mail"}, {"to", "leave@news.example"}}}}};
             if (!step(demo.mail().open_unsubscribe_dialog(answer).ok(), "opening the dialog"))
                 return false;
             return gt::pump_until([&] {
                        const auto open = demo.client().host().layers().open_layers();
                        return std::find(open.begin(), open.end(), "dialog") != open.end() &&
                               !demo.client().view().view().dark;
                    }) &&
                    demo.settle();
         }},
        // The thread list's states, back in the light appearance.
        {"inbox-splits",
         [](DemoClient& demo) {
             // Whatever earlier state left open closes first.
             demo.mail().close_unsubscribe_dialog();
             demo.mail().run_command(parvex_client::commands::CommandKind::Escape);
             if (!step(gt::pump_until([&] {
                           const auto open = demo.client().host().layers().open_layers();
                           return std::find(open.begin(), open.end(), "dialog") == open.end();
                       }),
                       "closing the dialog"))
                 return false;
             list_event(demo, ListEvent::Kind::kSplit, "Important");
             return step(gt::pump_until([&] { return list_shows(demo, "Important"); }),
                         "choosing the Important split") &&
                    demo.settle();
         }},
        {"inbox-select",
         [](DemoClient& demo) {
             list_event(demo, ListEvent::Kind::kSplit, "All");
             if (!step(gt::pump_until([&] { return list_shows(demo, "All"); }),
                       "choosing the All split"))
                 return false;
             list_event(demo, ListEvent::Kind::kSelectMode);
             for (std::size_t i : {1u, 2u, 4u})
                 check_row(demo, i);
             return step(shown(demo, "bulk-bar"), "showing the bulk bar") && demo.settle();
         }},
        {"inbox-filter",
         [](DemoClient& demo) {
             list_event(demo, ListEvent::Kind::kBulkClose);
             demo.mail().set_view_filters(true, false, false);
             list_event(demo, ListEvent::Kind::kFilterMenu);
             return step(gt::pump_until([&] {
                             return demo.mail().search.unread_only && list_drawn(demo) &&
                                    shown(demo, "filter-clear");
                         }),
                         "turning the unread filter on") &&
                    demo.settle();
         }},
        {"inbox-empty",
         [](DemoClient& demo) {
             list_event(demo, ListEvent::Kind::kFilterMenuChanged);
             demo.mail().set_view_filters(false, false, false);
             demo.mail().go_to_folder("Snoozed");
             return step(shown(demo, "inbox-empty"), "showing an empty folder") && demo.settle();
         }},
        {"search-toolbar",
         [](DemoClient& demo) {
             demo.mail().go_to_folder("Inbox");
             if (!step(gt::pump_until([&] { return list_drawn(demo); }), "showing the Inbox"))
                 return false;
             list_event(demo, ListEvent::Kind::kSearchOpen);
             auto typed = event_of(ListEvent::Kind::kSearchTyped);
             typed.action = "from:maya design";
             demo.mail().handle_list_event(typed);
             return step(shown(demo, "search-toolbar"), "opening the search field") &&
                    demo.settle();
         }},
        {"row-menu",
         [](DemoClient& demo) {
             list_event(demo, ListEvent::Kind::kSearchClose);
             if (!step(gt::pump_until(
                           [&] { return list_drawn(demo) && shown(demo, "inbox-navigation"); }),
                       "closing the search"))
                 return false;
             auto* row = demo.client().view().thread_list().list().row_widget(2);
             auto* root = demo.client().window().get_child();
             const auto at = row && root ? gt::bounds(*row, *root) : std::nullopt;
             if (!step(at.has_value(), "finding the third row"))
                 return false;
             auto menu = event_of(ListEvent::Kind::kRowMenu, row->get_name());
             menu.scope = demo.mail().list_scope();
             menu.point = parvex_client::Point{at->x + 420, at->y + at->height / 2};
             demo.mail().handle_list_event(menu);
             return step(gt::pump_until([&] {
                             return gt::find_by_name(*root, "row-menu") &&
                                    gt::find_by_name(*root, "row-menu")->get_mapped();
                         }),
                         "opening the row menu") &&
                    demo.settle();
         }},
        // The command palette with a typed query, over the plain light Inbox.
        {"palette",
         [](DemoClient& demo) {
             if (!back_to_mailbox(demo))
                 return false;
             demo.mail().show_commands();
             demo.mail().set_palette_query("go to");
             return step(gt::pump_until([&] { return layer_shown(demo, "picker"); }),
                         "opening the palette") &&
                    demo.settle();
         }},
        {"keyboard-help",
         [](DemoClient& demo) {
             if (!back_to_mailbox(demo))
                 return false;
             demo.mail().run_command(parvex_client::commands::CommandKind::Help);
             return step(gt::pump_until([&] { return layer_shown(demo, "dialog"); }),
                         "opening the keyboard help") &&
                    demo.settle();
         }},
        {"sidebar-labels", panel_states::sidebar_labels},
        {"sidebar-more", panel_states::sidebar_more},
        {"label-dialog", panel_states::label_dialog},
        {"context-panel", panel_states::context_panel},
        {"sync-problem", notice_states::sync_problem},
        {"toast-undo", notice_states::toast_undo},
    };
    for (auto& [name, reach] : composer_screens::composer_states())
        list.push_back({name, reach});
    for (auto& [name, reach] : share_screens::share_states())
        list.push_back({name, reach});
    return list;
}

// All pictures in a grid, half size, each under its name.
bool write_contact_sheet(const std::filesystem::path& out, const std::vector<std::string>& names) {
    constexpr double kScale = 0.5;
    constexpr int kColumns = 2;
    constexpr int kGap = 24;
    constexpr int kLabel = 28;
    std::vector<Cairo::RefPtr<Cairo::ImageSurface>> pictures;
    int cell_w = 0;
    int cell_h = 0;
    for (const auto& name : names) {
        auto picture = Cairo::ImageSurface::create_from_png((out / (name + ".png")).string());
        cell_w = std::max(cell_w, static_cast<int>(picture->get_width() * kScale));
        cell_h = std::max(cell_h, static_cast<int>(picture->get_height() * kScale));
        pictures.push_back(picture);
    }
    if (pictures.empty())
        return false;
    const int rows = (static_cast<int>(pictures.size()) + kColumns - 1) / kColumns;
    const int width = kGap + kColumns * (cell_w + kGap);
    const int height = kGap + rows * (cell_h + kLabel + kGap);
    auto sheet = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    auto cr = Cairo::Context::create(sheet);
    cr->set_source_rgb(0.93, 0.93, 0.94);
    cr->paint();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const int x = kGap + static_cast<int>(i % kColumns) * (cell_w + kGap);
        const int y = kGap + static_cast<int>(i / kColumns) * (cell_h + kLabel + kGap);
        cr->set_source_rgb(0.1, 0.1, 0.12);
        cr->select_font_face("sans-serif", Cairo::ToyFontFace::Slant::NORMAL,
                             Cairo::ToyFontFace::Weight::BOLD);
        cr->set_font_size(16);
        cr->move_to(x, y + 18);
        cr->show_text(names[i]);
        cr->save();
        cr->translate(x, y + kLabel);
        cr->scale(kScale, kScale);
        cr->set_source(pictures[i], 0, 0);
        cr->paint();
        cr->restore();
    }
    sheet->write_to_png((out / "contact-sheet.png").string());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: parvex-screens OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    auto& app = parvex_client::shell::testing::test_application();
    (void)app;

    // Shares arrive in a folder of their own for this run.
    char shares[] = "/tmp/parvex-screens-shares-XXXXXX";
    if (!::mkdtemp(shares)) {
        std::cerr << "screens: no temporary folder\n";
        return 1;
    }
    parvex_client::shell::testing::DemoOptions options;
    options.hold_engine_events = true;
    options.mail.share_folders = parvex_client::share_in::ShareFolders::from(
        std::string(shares) + "/data", std::string(shares) + "/tmp");
    auto opened = DemoClient::open(std::move(options));
    if (!opened.ok()) {
        std::cerr << "screens: the client did not start: " << opened.error() << "\n";
        return 1;
    }
    auto demo = std::move(opened).value();
    std::vector<std::string> taken;
    int status = 0;
    auto all = states();
    for (auto& screen : parvex_screens::settings_screens())
        all.push_back({screen.name, screen.reach, parvex_screens::settings_picture_root});
    for (const auto& state : all) {
        if (!state.reach(*demo)) {
            std::cerr << "screens: state \"" << state.name << "\" was not reached\n";
            status = 1;
            break;
        }
        std::optional<gt::Picture> picture;
        if (state.subject) {
            if (auto* subject = state.subject(*demo))
                picture = gt::snapshot(*subject);
        } else {
            picture = demo->picture();
        }
        const auto file = out / (state.name + ".png");
        if (!picture || !picture->save_png(file.string())) {
            std::cerr << "screens: no picture of \"" << state.name << "\"\n";
            status = 1;
            break;
        }
        taken.push_back(state.name);
        std::cout << file.string() << "\n";
    }
    if (!taken.empty() && write_contact_sheet(out, taken))
        std::cout << (out / "contact-sheet.png").string() << "\n";
    demo->close();
    std::error_code ignored;
    std::filesystem::remove_all(shares, ignored);
    return status;
}
