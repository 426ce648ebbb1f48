#include "parvex_client/ui/shell/main_view.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "mailbox_dispatch.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/app/thread_list_source.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/palette.hpp"
#include "parvex_client/ui/resources.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "shell_views.hpp"

namespace parvex_client::ui {

// Above the screen: the connection overlay, then (later issues) dialogs, tooltips; the toast on
// top of everything.
constexpr int kConnectionOverlayPriority = 30;
constexpr int kToastPriority = 1000;

struct MainView::State {
    WindowHost& host;
    app::MailApp& app;
    PaletteStyle palette;
    kit::TooltipHost tooltips;
    Glib::RefPtr<Gtk::CssProvider> shell_css;
    shell::StartupScreen startup;
    shell::MailboxScreen mailbox;
    shell::MailboxDispatch dispatch;  // the mailbox's actions to MailApp
    shell::ConnectionOverlayView overlay;
    shell::ToastView toast;
    app::ThreadListSource list_source;
    std::unique_ptr<ThreadListView> thread_list;
    layout::WindowView view;
    std::optional<screens::Screen> screen;
    std::optional<LayerId> overlay_layer;
    std::optional<LayerId> toast_layer;
    std::optional<std::uint64_t> colours;
    std::uint64_t frames = 0;
    Subscription upkeep;
    Subscription sync;

    State(WindowHost& h, app::MailApp& a)
        : host(h),
          app(a),
          tooltips(h),
          startup(a),
          mailbox(h, a),
          dispatch(h, a, mailbox.widget()),
          overlay(a),
          toast(a),
          list_source(a) {
        thread_list = std::make_unique<ThreadListView>(list_source, h, a.search.input_focus,
                                                       a.focus.split_tabs);
        mailbox.area(Area::ThreadList).append(thread_list->widget());
    }

    // The thread list column, while the card shows it.
    void sync_thread_list(const WindowFacts& facts) {
        const auto& layout = view.mailbox;
        if (layout.content != layout::CardContent::ThreadList)
            return;
        inbox::ColumnFacts column;
        column.full_screen = view.full_screen;
        column.window_width = layout.width;
        column.column_width = layout.card.width;
        column.sidebar_width = layout.sidebar_width;
        column.docked_openness = layout.docked_openness;
        column.now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            app.ports().clock.wall_now().time_since_epoch())
                            .count();
        (void)facts;
        thread_list->set_reduced_motion(view.reduce_motion);
        thread_list->sync(column);
        if (thread_list->animating())
            host.frames().request_animation_frame();
    }

    void apply_colours() {
        if (colours == view.colours)
            return;
        colours = view.colours;
        palette.apply(app.appearance.colors);
        thread_list->set_colors(app.appearance.colors);
        if (auto settings = Gtk::Settings::get_default())
            settings->property_gtk_application_prefer_dark_theme() = view.dark;
    }

    void show_screen(screens::Screen which) {
        if (screen == which)
            return;
        const bool first = !screen;
        screen = which;
        Gtk::Widget& widget =
            which == screens::Screen::Mailbox ? mailbox.widget() : startup.widget();
        host.layers().set_screen(&widget);
        // The main focus target is whichever root is shown.
        widget.set_focusable(true);
        host.bind_focus(app.focus.main, widget);
        if (!first || !widget.has_focus())
            host.focus(app.focus.main);
    }

    void sync_layers() {
        const bool mailbox_shown = view.screen == screens::Screen::Mailbox;
        if (mailbox_shown && view.overlay.shown) {
            overlay.sync(view.overlay);
            if (!overlay_layer)
                overlay_layer = host.layers().open(
                    overlay.widget(),
                    {.name = "connection-overlay", .priority = kConnectionOverlayPriority});
        } else if (overlay_layer) {
            host.layers().close(*overlay_layer);
            overlay_layer.reset();
        }
        toast.sync(view.toast, view.toast_place);
        if (!toast_layer)
            toast_layer =
                host.layers().open(toast.widget(), {.name = "toast", .priority = kToastPriority});
    }

    void on_sync(const WindowFacts& facts) {
        ++frames;
        apply_colours();
        show_screen(view.screen);
        if (view.screen == screens::Screen::Mailbox) {
            mailbox.sync(view, facts.width, facts.height);
            sync_thread_list(facts);
        } else
            startup.sync(view);
        sync_layers();
        if (view.animating)
            host.frames().request_animation_frame();
    }
};

MainView::MainView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    ensure_resources();
    s->shell_css = Gtk::CssProvider::create();
    s->shell_css->load_from_resource("/parvex/style/shell.css");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), s->shell_css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    s->upkeep =
        host.frames().on_upkeep([s](const WindowFacts& facts) { s->view = s->app.frame(facts); });
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
    host.notify();
}

MainView::~MainView() {
    auto& s = *state_;
    s.upkeep.reset();
    s.sync.reset();
    s.thread_list.reset();
    if (s.toast_layer)
        s.host.layers().close(*s.toast_layer);
    if (s.overlay_layer)
        s.host.layers().close(*s.overlay_layer);
    s.host.layers().set_screen(nullptr);
    Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), s.shell_css);
}

const layout::WindowView& MainView::view() const {
    return state_->view;
}

std::uint64_t MainView::frames() const {
    return state_->frames;
}

Gtk::Widget& MainView::screen() {
    return state_->screen == screens::Screen::Mailbox ? state_->mailbox.widget()
                                                      : state_->startup.widget();
}

ThreadListView& MainView::thread_list() {
    return *state_->thread_list;
}

Gtk::Box& MainView::area(Area which) {
    if (which == Area::WelcomeSettings)
        return state_->startup.settings_area();
    return state_->mailbox.area(which);
}

}  // namespace parvex_client::ui
