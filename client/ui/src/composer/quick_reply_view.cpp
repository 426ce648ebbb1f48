#include "parvex_client/ui/composer/quick_reply_view.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/textview.h>

#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/composer/quick_reply.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/popover.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace quick_reply_parts {

using kit::Role;
using Model = composer::QuickReplyView;

constexpr const char* kQuickReplyCss = R"(
.quick-reply { background-color: @raised; border: 1px solid @line; border-radius: 18px; }
.quick-reply.card { padding: 4px 8px 8px 4px; }
.quick-reply.bar { padding: 4px 8px 4px 8px; min-height: 34px; }
.quick-reply-recipients { color: @text_muted; font-size: 12px; }
.quick-reply-status { color: @text_muted; font-size: 12px; }
.quick-reply-preview { color: @text_muted; font-size: 13px; }
.quick-reply-text, .quick-reply-text text { background: none; font-size: 14px; }
.quick-reply-menu-row { border-radius: 10px; }
)";

void ensure_quick_reply_style() {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider)
        return;
    provider = Gtk::CssProvider::create();
    provider->load_from_data(kQuickReplyCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

Gtk::Label* quick_label(const char* css, bool hexpand) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->add_css_class(css);
    label->set_xalign(0);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_hexpand(hexpand);
    label->set_size_request(0, -1);
    return label;
}

void set_quick_accessible_label(Gtk::Widget& w, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

struct ViewState {
    WindowHost& host;
    app::MailApp& app;
    Gtk::Box root{Gtk::Orientation::VERTICAL, 4};
    // The card.
    Gtk::Box card{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box header{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label* recipients = nullptr;
    Gtk::ScrolledWindow text_scroll;
    Gtk::TextView* textarea = nullptr;
    Gtk::Box footer{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label* status = nullptr;
    // The bar.
    Gtk::Box bar{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Label* preview = nullptr;
    Gtk::Widget* preview_icon = nullptr;
    // Buttons: the card's and the bar's mode buttons share one menu each.
    std::optional<kit::ButtonFrame> card_mode, bar_mode, expand, close, card_send, bar_send, open;
    std::unique_ptr<kit::PopoverMenu> card_menu, bar_menu;
    std::vector<kit::ButtonFrame> menu_rows;
    Gtk::Widget* card_mode_icon = nullptr;
    Gtk::Widget* bar_mode_icon = nullptr;
    std::optional<composer::QuickReplyKey> key;  // the quick reply the text area shows
    std::uint64_t applied_text = 0;
    bool applying = false;
    bool pointer_open = false;
    Model shown;
    bool first = true;
    FocusHandle bound_focus;
    std::uint64_t reveals = 0;
    Subscription upkeep;
    Subscription sync_step;

    ViewState(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    kit::ButtonFrame make_mode_button(Gtk::Widget*& icon_out) {
        kit::ButtonFrame frame("quick-reply-mode", kit::ButtonLook{});
        frame.accessibility_label("Reply Options").height(32).padding(8, 8).gap(2);
        frame.tooltip(kit::hint("Reply Options", std::nullopt));
        icon_out = make_icon(icons::IconName::kReply, 16);
        frame.append(*icon_out);
        frame.append(*make_icon(icons::IconName::kChevronDown, 12));
        return frame;
    }

    std::unique_ptr<kit::PopoverMenu> make_menu(kit::ButtonFrame& trigger) {
        auto menu = std::make_unique<kit::PopoverMenu>("quick-reply-menu", trigger, host.layers());
        menu->set_anchor(parvex_client::kit::PopoverAnchor::kBottomLeft);
        menu->panel().set_size_request(200, -1);
        auto* raw = menu.get();
        menu->set_on_open_change([this, raw](bool opening) {
            if (opening)
                fill_menu(*raw);
            raw->set_open(opening);
        });
        return menu;
    }

    void fill_menu(kit::PopoverMenu& menu) {
        auto& panel = menu.panel();
        while (auto* child = panel.get_first_child())
            panel.remove(*child);
        menu_rows.clear();
        for (const auto& row : app.quick_reply_menu_rows()) {
            kit::ButtonFrame frame("quick-reply-menu-" + std::to_string(row.action),
                                   kit::ButtonLook{.disabled = !row.enabled});
            frame.accessibility_label(row.label).height(32).padding(10, 10).gap(8);
            auto* check = make_icon(icons::IconName::kDone, 14);
            check->set_opacity(row.checked ? 1 : 0);
            frame.append(*check);
            auto* label = kit::make_text(row.label, Role::kForeground, 13);
            label->set_xalign(0);
            label->set_hexpand(true);
            frame.append(*label);
            frame.widget().add_css_class("quick-reply-menu-row");
            const int action = row.action;
            frame.on_click([this, action, raw = &menu] {
                raw->set_open(false);
                app.choose_quick_reply_menu_with(action, true);
            });
            panel.append(frame.widget());
            menu_rows.push_back(std::move(frame));
        }
    }

    // The primary button's label takes its colour when made: a change of enabled makes it anew.
    void set_send(std::optional<kit::ButtonFrame>& send, Gtk::Box& parent, bool enabled) {
        if (send && send->look().disabled == !enabled)
            return;
        if (send)
            parent.remove(send->widget());
        send.emplace(kit::primary_button("quick-reply-send", "Send", "cmd-enter", !enabled));
        send->on_click([this] { app.submit_quick_reply(true); });
        send->widget().set_hexpand(&parent == &footer && !status->get_visible());
        send->widget().set_halign(Gtk::Align::END);
        parent.append(send->widget());
    }

    void build() {
        ensure_quick_reply_style();
        kit::ensure_kit_style();
        root.set_name("quick-reply");
        root.add_css_class("quick-reply");
        root.set_hexpand(true);
        root.set_margin_top(8);

        // Card header.
        header.set_valign(Gtk::Align::CENTER);
        card_mode.emplace(make_mode_button(card_mode_icon));
        header.append(card_mode->widget());
        card_menu = make_menu(*card_mode);
        recipients = quick_label("quick-reply-recipients", true);
        recipients->set_name("quick-reply-recipients");
        header.append(*recipients);
        expand.emplace(kit::icon_button_hint("quick-reply-expand", "Open in Composer", std::nullopt,
                                             icons::IconName::kExpand, {}));
        expand->on_click([this] { app.submit_quick_reply(false); });
        header.append(expand->widget());
        close.emplace(kit::icon_button_hint("quick-reply-close", "Close", std::nullopt,
                                            icons::IconName::kClose, {}));
        close->on_click([this] { app.close_quick_reply(); });
        header.append(close->widget());
        card.append(header);

        // The text area.
        textarea = kit::make_textarea();
        textarea->set_name("quick-reply-text");
        textarea->add_css_class("quick-reply-text");
        textarea->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
        textarea->set_accepts_tab(false);
        set_quick_accessible_label(*textarea, "Quick reply");
        textarea->get_buffer()->signal_changed().connect([this] {
            if (applying || !key)
                return;
            app.quick_reply_text_changed(*key, textarea->get_buffer()->get_text().raw());
        });
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_enter().connect([this] {
            if (key)
                app.quick_reply_focus_changed(*key, true);
        });
        focus->signal_leave().connect([this] {
            if (key)
                app.quick_reply_focus_changed(*key, false);
        });
        textarea->add_controller(focus);
        text_scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        text_scroll.set_child(*textarea);
        text_scroll.set_margin_start(8);
        text_scroll.set_margin_end(8);
        card.append(text_scroll);

        // Footer.
        footer.set_margin_start(8);
        status = quick_label("quick-reply-status", true);
        status->set_name("quick-reply-status");
        footer.append(*status);
        set_send(card_send, footer, false);
        card.append(footer);
        root.append(card);

        // Keys in the card: Ctrl+Return sends, Escape closes (before the text area sees them).
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                const bool ctrl =
                    (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
                const bool shift =
                    (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
                if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && ctrl && !shift) {
                    app.submit_quick_reply(true);
                    return true;
                }
                if (keyval == GDK_KEY_Escape) {
                    app.close_quick_reply();
                    return true;
                }
                return false;
            },
            false);
        card.add_controller(keys);
        // A left press on the card's empty space puts the caret in the text area.
        auto press = Gtk::GestureClick::create();
        press->set_button(GDK_BUTTON_PRIMARY);
        press->signal_pressed().connect([this](int, double, double) {
            if (textarea && !textarea->has_focus())
                textarea->grab_focus();
        });
        card.add_controller(press);

        // The bar.
        bar.set_valign(Gtk::Align::CENTER);
        bar_mode.emplace(make_mode_button(bar_mode_icon));
        bar.append(bar_mode->widget());
        bar_menu = make_menu(*bar_mode);
        open.emplace("quick-reply-open", kit::ButtonLook{});
        open->height(36).padding(8, 8).gap(8);
        preview_icon = make_icon(icons::IconName::kReply, 14);
        open->append(*preview_icon);
        preview = quick_label("quick-reply-preview", true);
        open->append(*preview);
        open->widget().set_hexpand(true);
        open->on_click([this] {
            if (shown.continue_mode) {
                if (auto row = app.quick_reply_resumes())
                    app.open_draft(row->id);
                return;
            }
            app.open_quick_reply_with(true);
        });
        bar.append(open->widget());
        set_send(bar_send, bar, false);
        root.append(bar);
        root.set_visible(false);
    }

    void upkeep_frame() { app.prepare_quick_reply(); }

    void sync_frame() {
        const auto now_key = app.quick_reply_key();
        auto model = app.quick_reply_view();
        const bool key_changed = now_key != key;
        key = now_key;
        if (!first && !key_changed && model == shown)
            return;
        apply(model, key_changed);
        shown = std::move(model);
        first = false;
    }

    void apply(const Model& m, bool key_changed) {
        root.set_visible(m.shown);
        if (!m.shown)
            return;
        const bool new_entry = m.focus != bound_focus;
        if (new_entry) {
            host.bind_focus(m.focus, *textarea);
            bound_focus = m.focus;
        }
        if (key_changed || new_entry || m.text_revision != applied_text ||
            (!textarea->has_focus() && textarea->get_buffer()->get_text().raw() != m.text)) {
            applying = true;
            textarea->get_buffer()->set_text(m.text);
            applying = false;
            applied_text = m.text_revision;
        }
        root.remove_css_class(m.card ? "bar" : "card");
        root.add_css_class(m.card ? "card" : "bar");
        card.set_visible(m.card);
        bar.set_visible(!m.card);
        const auto mode_icon = m.reply_all ? icons::IconName::kReplyAll : icons::IconName::kReply;
        set_icon(*card_mode_icon, mode_icon);
        set_icon(*bar_mode_icon, mode_icon);
        if (m.card) {
            card_mode->set_look({.disabled = m.mode_disabled});
            recipients->set_text(m.recipients);
            expand->set_look({.disabled = m.expand_disabled});
            close->set_look({.disabled = m.close_disabled});
            textarea->set_editable(!m.read_only);
            text_scroll.set_size_request(-1, m.text_height);
            status->set_visible(m.status.has_value());
            status->set_text(m.status.value_or(""));
            set_send(card_send, footer, m.send_enabled);
            card_send->widget().set_hexpand(!m.status.has_value());
            if (app.quick_reply_reveals != reveals) {
                reveals = app.quick_reply_reveals;
                if (!textarea->has_focus())
                    textarea->grab_focus();
            }
        } else {
            bar_mode->set_look({.disabled = m.mode_disabled});
            set_icon(*preview_icon, m.continue_mode ? icons::IconName::kDrafts : mode_icon);
            preview->set_text(m.preview);
            open->accessibility_label(m.open_label);
            open->set_look({.disabled = m.open_disabled});
            set_send(bar_send, bar, m.send_enabled);
        }
    }
};

}  // namespace quick_reply_parts

struct QuickReplyView::State : quick_reply_parts::ViewState {
    using ViewState::ViewState;
};

QuickReplyView::QuickReplyView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    state_->build();
    state_->upkeep =
        host.frames().on_upkeep([s = state_.get()](const WindowFacts&) { s->upkeep_frame(); });
    state_->sync_step =
        host.frames().on_sync([s = state_.get()](const WindowFacts&) { s->sync_frame(); });
}

QuickReplyView::~QuickReplyView() = default;

Gtk::Widget& QuickReplyView::widget() {
    return state_->root;
}

}  // namespace parvex_client::ui
