#include <gdkmm/clipboard.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>
#include <cmath>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"
#include "shell_views.hpp"

namespace parvex_client::ui::shell {

void ToastBox::set_max_width(double width) {
    const int w = std::max(1, static_cast<int>(std::floor(width)));
    if (w != max_width_) {
        max_width_ = w;
        queue_resize();
    }
}

void ToastBox::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                             int& minimum_baseline, int& natural_baseline) const {
    if (orientation == Gtk::Orientation::VERTICAL && for_size > max_width_)
        for_size = max_width_;
    Gtk::Box::measure_vfunc(orientation, for_size, minimum, natural, minimum_baseline,
                            natural_baseline);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = std::min(minimum, max_width_);
        natural = std::min(natural, max_width_);
    }
}

ToastView::ToastView(app::MailApp& app) : app_(app) {
    root_.set_name("mail-toast");
    root_.add_css_class("mail-toast");
    root_.set_halign(Gtk::Align::START);
    root_.set_valign(Gtk::Align::END);
    root_.set_size_request(-1, static_cast<int>(toast::kMinHeight));
    root_.set_visible(false);

    icon_box_.set_margin_end(12);
    icon_box_.set_valign(Gtk::Align::CENTER);
    icon_ = make_icon(icons::IconName::kDone, 14);
    icon_box_.append(*icon_);
    root_.append(icon_box_);

    text_.add_css_class("toast-text");
    text_.set_wrap(true);
    text_.set_xalign(0);
    text_.set_hexpand(true);
    text_.set_margin_bottom(1);  // nudged up a little
    root_.append(text_);

    count_.add_css_class("toast-count");
    count_.set_margin_start(7);
    count_.set_valign(Gtk::Align::CENTER);
    count_.set_size_request(18, 18);
    root_.append(count_);

    actions_.set_spacing(2);
    actions_.set_valign(Gtk::Align::CENTER);
    root_.append(actions_);

    // The pointer resting on the toast pauses its timers; presses and scrolls stop here.
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        if (!interactive_)
            return;
        app_.notices.hovered = app_.window_active;
        app_.sync_toast_pause();
    });
    motion->signal_leave().connect([this] {
        if (!app_.notices.hovered)
            return;
        app_.notices.hovered = false;
        app_.sync_toast_pause();
    });
    root_.add_controller(motion);
    auto press = Gtk::GestureClick::create();
    press->set_button(0);
    press->signal_pressed().connect(
        [press](int, double, double) { press->set_state(Gtk::EventSequenceState::CLAIMED); });
    root_.add_controller(press);
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    scroll->signal_scroll().connect([](double, double) { return true; }, false);
    root_.add_controller(scroll);
}

double ToastView::height() const {
    return root_.get_height();
}

void ToastView::rebuild_actions(const toast::ToastModel& model, bool interactive) {
    while (auto* child = actions_.get_first_child())
        actions_.remove(*child);
    actions_.set_visible(!model.actions.empty());
    actions_.set_margin_start(model.show_count ? 8 : 9);
    for (const auto& action : model.actions) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name(toast::toast_button_id(model.key, action.kind));
        button->add_css_class("toast-button");
        button->set_focus_on_click(false);
        if (action.icon_only) {
            button->set_child(*make_icon(icons::IconName::kClose, 14));
            button->set_size_request(26, 26);
        } else {
            button->set_label(action.label);
            button->set_size_request(-1, 26);
        }
        set_accessible_label(*button, action.accessible_label);
        if (action.tooltip)
            kit::attach_tooltip(*button, button->get_name(),
                                kit::hint(*action.tooltip, std::string("cmd-z")));
        if (interactive) {
            const auto key = model.key;
            const auto kind = action.kind;
            button->signal_clicked().connect([this, key, kind] {
                if (auto copied = app_.toast_action_for(key, kind))
                    root_.get_clipboard()->set_text(*copied);
            });
        }
        actions_.append(*button);
    }
}

void ToastView::sync(const toast::ToastFrame& frame, const toast::Placement& place) {
    if (!frame.model) {
        root_.set_visible(false);
        shown_.reset();
        return;
    }
    const auto& m = *frame.model;
    root_.set_visible(true);
    root_.set_max_width(place.max_width);
    root_.set_margin_start(static_cast<int>(std::lround(place.left)));
    root_.set_margin_bottom(static_cast<int>(std::lround(place.bottom)));
    root_.set_opacity(frame.opacity);
    root_.set_can_target(frame.interactive);
    set_class(root_, "with-actions", !m.actions.empty());
    if (shown_ && *shown_ == m && interactive_ == frame.interactive)
        return;
    text_.set_text(m.text);
    set_icon(*icon_, toast::tone_icon(m.tone));
    set_class(root_, "tone-progress", m.tone == toast::ToastTone::Progress);
    set_class(root_, "tone-error", m.tone == toast::ToastTone::Error);
    count_.set_visible(m.show_count);
    count_.set_text(std::to_string(m.count));
    rebuild_actions(m, frame.interactive);
    interactive_ = frame.interactive;
    shown_ = m;
}

ConnectionOverlayView::ConnectionOverlayView(app::MailApp& app)
    : app_(app),
      cancel_(kit::button("sign-in-cancel", "Cancel", std::nullopt, {})),
      restart_(
          kit::button("connection-restart-engine", screens::kRestartEngine, std::nullopt, {})) {
    root_.set_name("account-connection-progress");
    root_.add_css_class("connection-overlay");
    root_.set_halign(Gtk::Align::FILL);
    root_.set_valign(Gtk::Align::FILL);
    root_.set_spacing(16);
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    centre->set_spacing(16);
    centre->set_valign(Gtk::Align::CENTER);
    centre->set_halign(Gtk::Align::CENTER);
    centre->set_vexpand(true);
    status_.set_wrap(true);
    saved_.set_text(std::string(screens::kDraftSaved));
    cancel_.widget().set_halign(Gtk::Align::CENTER);
    cancel_.on_click([this] { app_.cancel_sign_in(); });
    restart_.widget().set_halign(Gtk::Align::CENTER);
    restart_.on_click([this] { app_.restart_engine(); });
    const std::vector<Gtk::Widget*> children{&status_, &saved_, &cancel_.widget(),
                                             &restart_.widget()};
    for (Gtk::Widget* w : children)
        centre->append(*w);
    root_.append(*centre);
    // Takes every press so nothing beneath can be clicked.
    auto press = Gtk::GestureClick::create();
    press->set_button(0);
    press->signal_pressed().connect(
        [press](int, double, double) { press->set_state(Gtk::EventSequenceState::CLAIMED); });
    root_.add_controller(press);
}

void ConnectionOverlayView::sync(const screens::ConnectionOverlay& overlay) {
    if (shown_ && *shown_ == overlay)
        return;
    status_.set_text(overlay.status);
    restart_.widget().set_visible(overlay.restart);
    shown_ = overlay;
}

}  // namespace parvex_client::ui::shell
