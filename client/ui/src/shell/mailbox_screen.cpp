#include <gtk/gtk.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>

#include <cmath>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "shell_views.hpp"

namespace parvex_client::ui::shell {
namespace {

// Marks the next click of a button as coming from a pointer press; keyboard activation leaves
// no mark. `take_pointer_press` reads and clears it.
void watch_pointer(Gtk::Widget& widget) {
    auto gesture = Gtk::GestureClick::create();
    gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    GObject* object = G_OBJECT(widget.gobj());
    gesture->signal_pressed().connect([object](int, double, double) {
        g_object_set_data(object, "parvex-pointer-press", GINT_TO_POINTER(1));
    });
    widget.add_controller(gesture);
}

bool take_pointer_press(Gtk::Widget& widget) {
    GObject* object = G_OBJECT(widget.gobj());
    const bool pressed = g_object_get_data(object, "parvex-pointer-press") != nullptr;
    g_object_set_data(object, "parvex-pointer-press", nullptr);
    return pressed;
}

// A box with the accessible role of a live status region.
Gtk::Box* make_status_region() {
    auto* object =
        g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_STATUS, nullptr);
    return Gtk::manage(Glib::wrap(GTK_BOX(object)));
}

}  // namespace

MailboxScreen::MailboxScreen(WindowHost& host, app::MailApp& app) : host_(host), app_(app) {
    root_.set_name("mailbox-root");
    root_.add_css_class("mailbox-screen");
    root_.set_focusable(true);
    set_key_contexts(root_, {"Mailbox"});
    host_.bind_focus(app_.focus.main, root_);

    // Columns: the docked sidebar, the content card, the context panel's slot.
    sidebar_ = make_placeholder("navigation-sidebar");
    sidebar_column_.set_name("sidebar-column");
    sidebar_column_.add(*sidebar_);
    root_.add(sidebar_column_);

    card_.set_name("content-card");
    card_.add_css_class("shell-card");
    card_.set_overflow(Gtk::Overflow::HIDDEN);
    list_ = make_placeholder("inbox-view");
    composer_ = make_placeholder("composer-page");
    reader_ = make_placeholder("reader");
    card_content_.add(*list_, "list");
    card_content_.add(*composer_, "composer");
    card_content_.add(*reader_, "reader");
    card_content_.set_vexpand(true);
    card_.append(card_content_);
    root_.add(card_);

    context_slot_.set_name("context-panel-slot");
    context_outer_.set_margin_top(6);
    context_outer_.set_margin_end(6);
    context_outer_.set_margin_bottom(6);
    context_outer_.set_margin_start(2);  // 1.5 points
    context_card_.set_name("context-card");
    context_card_.add_css_class("shell-card");
    context_card_.set_overflow(Gtk::Overflow::HIDDEN);
    context_card_.set_size_request(static_cast<int>(layout::kContextCardWidth), -1);
    context_ = make_placeholder("context-panel");
    context_card_.append(*context_);
    context_outer_.append(context_card_);
    context_slot_.add(context_outer_);
    context_blocker_.set_name("context-panel-blocker");
    context_slot_.add(context_blocker_);
    root_.add(context_slot_);

    // The resize handle straddles the sidebar's edge; its hairline shows on hover.
    resize_.set_name("sidebar-resize");
    resize_.add_css_class("sidebar-resize");
    resize_.set_cursor(Gdk::Cursor::create("ew-resize"));
    hairline_.set_name("sidebar-resize-hairline");
    hairline_.add_css_class("sidebar-resize-hairline");
    hairline_.set_halign(Gtk::Align::CENTER);
    hairline_.set_margin_top(24);
    hairline_.set_margin_bottom(24);
    hairline_.set_hexpand(true);
    resize_.append(hairline_);
    root_.add(resize_);

    // Floating controls.
    drag_strip_.set_name("drag-strip");
    root_.add(drag_strip_);

    pill_shadow_.set_name("utility-controls-shadow");
    pill_shadow_.add_css_class("utility-pill-shadow");
    pill_shadow_.set_can_target(false);
    pill_fill_.set_name("utility-controls-fill");
    pill_fill_.add_css_class("utility-pill-fill");
    pill_fill_.set_can_target(false);
    pill_.set_name("utility-controls");
    pill_.add_css_class("utility-pill");
    pill_.set_spacing(2);
    for (const auto& b : layout::mailbox_layout({}).pill_buttons) {
        auto& frame = pill_buttons_.emplace_back(kit::icon_button_hint(
            b.id, b.label, b.shortcut ? std::optional<std::string_view>(*b.shortcut) : std::nullopt,
            b.icon, {}));
        Gtk::Button& button = frame.widget();
        Gtk::Widget* holder = &button;
        if (b.command == layout::PillCommand::ToggleContext) {
            // The sync dot sits on the button's top-right corner.
            auto* overlay = Gtk::make_managed<Gtk::Overlay>();
            overlay->set_child(button);
            sync_dot_.set_name("sync-notice-dot");
            sync_dot_.add_css_class("sync-notice-dot");
            sync_dot_.set_size_request(6, 6);
            sync_dot_.set_halign(Gtk::Align::END);
            sync_dot_.set_valign(Gtk::Align::START);
            sync_dot_.set_can_target(false);
            sync_dot_.set_visible(false);
            overlay->add_overlay(sync_dot_);
            holder = overlay;
        }
        watch_pointer(button);
        const auto command = b.command;
        frame.on_click([this, command, &button] {
            app_.run_pill_command(command, take_pointer_press(button));
        });
        pill_.append(*holder);
    }
    pill_models_ = layout::mailbox_layout({}).pill_buttons;
    root_.add(pill_shadow_);
    root_.add(pill_fill_);
    root_.add(pill_);

    toggle_.emplace(kit::icon_button_hint("sidebar-toggle", "Hide Sidebar", "ctrl-cmd-s",
                                          icons::IconName::kSidebar, {}));
    toggle_->title_bar_control();
    Gtk::Button& toggle = toggle_->widget();
    toggle.add_css_class("sidebar-toggle");
    watch_pointer(toggle);
    toggle_->on_click([this, &toggle] { app_.toggle_sidebar_with(take_pointer_press(toggle)); });
    toggle_row_.set_name("sidebar-toggle-row");
    toggle_row_.append(toggle);
    root_.add(toggle_row_);

    // The narrow window's drawer over a dimming backdrop.
    backdrop_.set_name("navigation-backdrop");
    backdrop_.add_css_class("navigation-backdrop");
    auto backdrop_click = Gtk::GestureClick::create();
    backdrop_click->signal_pressed().connect([this, backdrop_click](int, double, double) {
        if (!app_.drawer.open)
            return;
        backdrop_click->set_state(Gtk::EventSequenceState::CLAIMED);
        app_.close_drawer_with(true);
    });
    backdrop_.add_controller(backdrop_click);
    root_.add(backdrop_);
    drawer_surface_.set_name("navigation-drawer-surface");
    drawer_surface_.add_css_class("navigation-drawer-surface");
    drawer_surface_.set_focusable(true);
    drawer_ = make_placeholder("navigation-drawer");
    drawer_surface_.add(*drawer_);
    root_.add(drawer_surface_);
    host_.bind_focus(app_.drawer.focus, drawer_surface_);
    // The window's own buttons stay above everything, the drawer included.
    root_.add(controls_.widget());

    auto* region = make_status_region();
    region->set_name("mail-status-live-region");
    // Read by assistive technologies, never seen.
    region->set_opacity(0);
    region->set_can_target(false);
    region->append(live_);
    root_.add(*region);
    live_id_ = "mail-status-live-region";

    const std::vector<Gtk::Widget*> hidden_at_first{&sidebar_column_, &resize_,
                                                    &context_slot_,   &context_blocker_,
                                                    &backdrop_,       &drawer_surface_};
    for (auto* w : hidden_at_first)
        w->set_visible(false);
}

MailboxScreen::~MailboxScreen() = default;

Gtk::Box& MailboxScreen::area(MainView::Area which) {
    switch (which) {
        case MainView::Area::ThreadList:
            return *list_;
        case MainView::Area::Reader:
            return *reader_;
        case MainView::Area::Composer:
            return *composer_;
        case MainView::Area::Sidebar:
            return *sidebar_;
        case MainView::Area::DrawerSidebar:
            return *drawer_;
        case MainView::Area::ContextPanel:
            return *context_;
        case MainView::Area::WelcomeSettings:
            break;
    }
    return *list_;
}

void MailboxScreen::place_pill(const layout::MailboxLayout& l, double width, double height) {
    const auto [w, h] = AbsoluteBox::natural_size(pill_);
    const layout::Rect rect{width - l.pill_right - w, height - l.pill_bottom - h, w, h};
    root_.place(pill_, rect);
    root_.place(pill_fill_, rect);
    root_.place(pill_shadow_, rect);
}

void MailboxScreen::sync(const layout::WindowView& view, double width, double height) {
    const auto& l = view.mailbox;
    if (view.full_screen != full_screen_) {
        full_screen_ = view.full_screen;
        controls_.widget().set_visible(!full_screen_);
    }
    auto* region = live_.get_parent();
    if (view.live.id != live_id_ || live_.get_text().raw() != view.live.text) {
        live_id_ = view.live.id;
        region->set_name(live_id_);
        live_.set_text(view.live.text);
        set_accessible_label(*region, view.live.text);
    }
    if (shown_ && *shown_ == l)
        return;
    const double s = l.sidebar_width;

    sidebar_column_.set_visible(l.sidebar_docked);
    if (l.sidebar_docked) {
        root_.place(sidebar_column_, l.sidebar_column);
        sidebar_column_.set_clips(l.sidebar_clips);
        sidebar_column_.place(*sidebar_, {l.sidebar_inner_x, 0, s, height});
        sidebar_->set_opacity(l.sidebar_opacity);
    }
    resize_.set_visible(l.resize_handle);
    if (l.resize_handle) {
        root_.place(resize_, l.resize);
        hairline_.set_size_request(l.hairline_dragging ? 2 : 1, -1);
        set_class(resize_, "dragging", l.hairline_dragging);
    }

    root_.place(card_, l.card);
    switch (l.content) {
        case layout::CardContent::ThreadList:
            card_content_.set_visible_child("list");
            break;
        case layout::CardContent::Composer:
            card_content_.set_visible_child("composer");
            break;
        case layout::CardContent::Reader:
            card_content_.set_visible_child("reader");
            break;
    }

    context_slot_.set_visible(l.context_slot);
    if (l.context_slot) {
        root_.place(context_slot_, l.context_slot_rect);
        context_slot_.set_clips(l.context_openness < 1);
        context_slot_.place(context_outer_,
                            {l.context_card_dx, 0, layout::kContextSlotWidth, height});
        context_blocker_.set_visible(l.context_blocker);
        context_slot_.place(context_blocker_, {0, 0, l.context_slot_rect.width, height});
    }

    root_.place(drag_strip_, l.drag_strip);
    root_.place(controls_.widget(), {kControlsLeft, 7, 88.0 - kControlsLeft, 40});

    // The pill: its buttons at full strength, its fill, border and shadow fading with the panel.
    for (std::size_t i = 0; i < l.pill_buttons.size() && i < pill_buttons_.size(); ++i) {
        const auto& b = l.pill_buttons[i];
        if (i < pill_models_.size() && pill_models_[i] == b)
            continue;
        set_hint(pill_buttons_[i], b.label, b.shortcut);
        pill_buttons_[i].set_look({.disabled = !b.enabled});
    }
    pill_models_ = l.pill_buttons;
    pill_fill_.set_opacity(l.pill_opacity);
    pill_shadow_.set_opacity(l.pill_shadow);
    set_class(pill_, "on-card", l.pill_card_colours);
    sync_dot_.set_visible(l.sync_dot);
    place_pill(l, width, height);

    root_.place(toggle_row_, l.toggle);
    if (l.toggle_label != toggle_label_) {
        toggle_label_ = l.toggle_label;
        set_hint(*toggle_, toggle_label_, std::string("ctrl-cmd-s"));
    }
    set_class(toggle_->widget(), "on-frame", l.toggle_on_frame);

    backdrop_.set_visible(l.drawer);
    drawer_surface_.set_visible(l.drawer);
    if (l.drawer) {
        root_.place(backdrop_, {0, 0, width, height});
        backdrop_.set_opacity(l.backdrop_opacity / 0.16);
        backdrop_.set_can_target(l.backdrop_takes_pointer);
        root_.place(drawer_surface_, l.drawer_surface);
        drawer_surface_.place(*drawer_, {0, 0, s, height});
    }
    root_.place(*region, {0, 0, 0, 0});
    shown_ = l;
}

}  // namespace parvex_client::ui::shell
