#include "parvex_client/ui/sidebar/sidebar_panel.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <map>
#include <optional>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/popover.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

using sidebar::SidebarEvent;

constexpr int kFlyoutPriority = 10;  // a menu over the window's content

void install_sidebar_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".sidebar-panel { padding: 0; }"
        ".sidebar-row { margin-left: 8px; margin-right: 8px; }"
        ".sidebar-hint { opacity: 0; }"
        ".sidebar-row:hover .sidebar-hint, .sidebar-row:focus-visible .sidebar-hint { opacity: 1; }"
        ".sidebar-row:hover .sidebar-count-hinted,"
        " .sidebar-row:focus-visible .sidebar-count-hinted { opacity: 0; }"
        ".sidebar-reveal { opacity: 0; }"
        ".sidebar-row:hover .sidebar-reveal, .sidebar-reveal:focus-visible,"
        " .sidebar-row:focus-visible .sidebar-reveal, .sidebar-header:hover .sidebar-reveal"
        " { opacity: 1; }"
        ".sidebar-ring { border: 1.5px solid @text_muted; border-radius: 9999px; }"
        ".more-flyout { min-width: 208px; padding: 6px; }"
        ".more-row-highlighted { background-color: @hover; border-radius: 12px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Label* text_in(std::string_view text, kit::Role role, float size, int weight) {
    auto* label = kit::make_text(text, role, size, weight);
    label->set_xalign(0);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    return label;
}

// Frames live as long as their buttons: each is kept by its button's data.
void keep_frame(std::shared_ptr<kit::ButtonFrame> frame) {
    auto& button = frame->widget();
    button.set_data("parvex-sidebar-frame", new std::shared_ptr<kit::ButtonFrame>(frame),
                    [](gpointer p) { delete static_cast<std::shared_ptr<kit::ButtonFrame>*>(p); });
}

void clear_box(Gtk::Box& box) {
    while (auto* child = box.get_first_child())
        box.remove(*child);
}

// Left presses with Control and right presses open a row's menu; `menu` gets the point.
void on_menu_press(Gtk::Widget& widget, std::function<void(double, double)> menu) {
    auto right = Gtk::GestureClick::create();
    right->set_button(0);
    right->signal_pressed().connect([right, menu, &widget](int, double x, double y) {
        const auto button = right->get_current_button();
        const auto state = right->get_current_event_state();
        const bool control =
            (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
        if (button == 3 || (button == 1 && control)) {
            right->set_state(Gtk::EventSequenceState::CLAIMED);
            widget.grab_focus();
            menu(x, y);
        }
    });
    right->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    widget.add_controller(right);
}

// The label's dot: filled with its mark, or a ring for a parent without a label.
Gtk::Widget* make_dot(const sidebar::LabelRowView& row) {
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(8);
    area->set_content_height(8);
    area->set_valign(Gtk::Align::CENTER);
    if (!row.row.label) {
        area->add_css_class("sidebar-ring");
        return area;
    }
    kit::set_fg(*area, row.current ? kit::Role::kForeground : kit::Role::kMutedText);
    const auto mark = row.mark;
    area->set_draw_func([area, mark](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        if (mark) {
            cr->set_source_rgb(((*mark >> 16) & 0xff) / 255.0, ((*mark >> 8) & 0xff) / 255.0,
                               (*mark & 0xff) / 255.0);
        } else {
            const auto c = area->get_style_context()->get_color();
            cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
        }
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
        cr->fill();
    });
    return area;
}

}  // namespace

struct SidebarPanel::State {
    WindowHost& host;
    app::MailApp& app;
    Gtk::Box& area;
    bool drawer;
    Gtk::Box root{Gtk::Orientation::VERTICAL};
    Gtk::ScrolledWindow scroll;
    Gtk::Box rows{Gtk::Orientation::VERTICAL};
    Gtk::Box folders{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box more{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box labels{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box footer{Gtk::Orientation::VERTICAL, 0};
    std::optional<sidebar::SidebarView> shown;
    Subscription sync;

    // The More flyout.
    std::shared_ptr<kit::ButtonFrame> more_row;
    Gtk::Box* flyout_panel = nullptr;
    std::optional<LayerId> flyout_layer;
    bool flyout_keyboard = false;
    std::size_t flyout_selected = 0;
    std::vector<Gtk::Widget*> flyout_rows;
    sigc::connection flyout_timer;
    bool hover_more = false;
    bool hover_flyout = false;

    sidebar::SidebarViewCache view_cache;
    std::vector<Gtk::Label*> folder_counts;  // the folder rows' counts, in order

    // The label menu.
    Gtk::PopoverMenu* menu = nullptr;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;

    State(WindowHost& h, app::MailApp& a, Gtk::Box& box, bool d)
        : host(h), app(a), area(box), drawer(d) {}

    void send(SidebarEvent event) {
        app.sidebar_event(std::move(event));
        host.notify();
    }

    void build() {
        install_sidebar_style();
        root.add_css_class("sidebar-panel");
        root.set_vexpand(true);
        root.set_hexpand(true);
        auto* top = Gtk::make_managed<Gtk::Box>();
        top->set_size_request(-1, 47);
        root.append(*top);
        scroll.set_name("navigation-folders");
        scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll.set_vexpand(true);
        rows.set_margin_bottom(12);
        rows.append(folders);
        rows.append(more);
        rows.append(labels);
        scroll.set_child(rows);
        root.append(scroll);
        footer.set_margin_start(8);
        footer.set_margin_end(8);
        root.append(footer);
        area.append(root);

        actions = Gio::SimpleActionGroup::create();
        root.insert_action_group("sidebar", actions);
        sync = host.frames().on_sync([this](const WindowFacts&) { on_sync(); });
        host.notify();
    }

    void on_sync() {
        // While nothing the view is made of changed (most frames: the list scrolling beside it),
        // only the flyout's highlight can move.
        if (!view_cache.update(app.sidebar_inputs(), app.snapshot) && shown) {
            sync_flyout_highlight();
            return;
        }
        auto view = view_cache.view();
        if (shown && *shown == view) {
            sync_flyout_highlight();
            return;
        }
        const bool folders_changed = !shown || shown->folders != view.folders;
        // A count alone changing (a conversation archived, read or arriving) updates the count
        // where it stands instead of making the folder rows anew.
        const bool only_counts =
            folders_changed && shown && only_counts_differ(shown->folders, view.folders);
        const bool more_changed =
            !shown || shown->more != view.more || shown->flyout != view.flyout;
        const bool labels_changed = !shown || shown->labels != view.labels ||
                                    shown->labels_section != view.labels_section ||
                                    shown->labels_folded != view.labels_folded ||
                                    shown->new_label_enabled != view.new_label_enabled;
        const bool account_changed =
            !shown || shown->account != view.account || shown->sync_problem != view.sync_problem;
        shown = std::move(view);
        // Keyboard focus inside a rebuilt section goes back to the control of the same name.
        std::string focused;
        if (auto* f = host.window().get_focus(); f && f->is_ancestor(root))
            focused = f->get_name();
        if (only_counts)
            update_folder_counts();
        else if (folders_changed)
            build_folders();
        if (more_changed)
            build_more();
        if (labels_changed)
            build_labels();
        if (account_changed)
            build_footer();
        if (!focused.empty() && !host.window().get_focus())
            refocus(root, focused);
    }

    static bool only_counts_differ(const std::vector<sidebar::FolderRowView>& a,
                                   const std::vector<sidebar::FolderRowView>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto row = b[i];
            row.count = a[i].count;
            if (row != a[i])
                return false;
        }
        return true;
    }

    static std::string count_text(std::uint64_t count) {
        return count > 0 ? std::to_string(count) : std::string();
    }

    void update_folder_counts() {
        for (std::size_t i = 0; i < folder_counts.size() && i < shown->folders.size(); ++i)
            folder_counts[i]->set_text(count_text(shown->folders[i].count));
    }

    static bool refocus(Gtk::Widget& w, const std::string& name) {
        if (std::string(w.get_name()) == name && w.get_focusable())
            return w.grab_focus();
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) {
            if (refocus(*c, name))
                return true;
        }
        return false;
    }

    std::shared_ptr<kit::ButtonFrame> folder_frame(const sidebar::FolderRowView& row,
                                                   Gtk::Label** count_label = nullptr) {
        kit::ButtonLook look;
        look.selected = row.current;
        auto frame = std::make_shared<kit::ButtonFrame>("folder-" + row.name, look);
        frame->height(28).padding(12, 12).gap(12);
        frame->content().set_hexpand(true);
        frame->content().set_halign(Gtk::Align::FILL);
        frame->widget().add_css_class("sidebar-row");
        frame->widget().set_name("folder-" + row.name);
        auto* icon = make_icon(row.icon, 16);
        kit::set_fg(*icon, row.current ? kit::Role::kForeground : kit::Role::kMutedText);
        frame->append(*icon);
        auto* name = text_in(row.shown, kit::Role::kForeground, 13, row.current ? 500 : 400);
        name->set_hexpand(true);
        frame->append(*name);
        // The trailing box: the count, and the go-to hint drawn over it on hover or focus.
        auto* trailing = Gtk::make_managed<Gtk::Overlay>();
        auto* count =
            kit::make_text(count_text(row.count),
                           row.current ? kit::Role::kForeground : kit::Role::kMutedText, 11, 500);
        if (count_label)
            *count_label = count;
        count->set_halign(Gtk::Align::END);
        if (!row.hint.empty())
            count->add_css_class("sidebar-count-hinted");
        trailing->set_child(*count);
        if (!row.hint.empty()) {
            auto* hint = kit::make_keycaps(row.hint, kit::CapLook::kKeysOn);
            hint->add_css_class("sidebar-hint");
            hint->set_halign(Gtk::Align::END);
            hint->set_valign(Gtk::Align::CENTER);
            trailing->add_overlay(*hint);
            trailing->set_measure_overlay(*hint, true);
        }
        frame->append(*trailing);
        frame->accessibility_label(row.shown);
        return frame;
    }

    void build_folders() {
        clear_box(folders);
        folder_counts.clear();
        for (const auto& row : shown->folders) {
            Gtk::Label* count = nullptr;
            auto frame = folder_frame(row, &count);
            folder_counts.push_back(count);
            const std::string name = row.name;
            frame->on_click([this, name] { send({SidebarEvent::GoTo{name}}); });
            if (name != "Inbox") {
                on_menu_press(frame->widget(), [this, name](double x, double y) {
                    show_menu(frame_for("folder-" + name), x, y, {{"Move to More", 1, true}},
                              [this, name](int action) {
                                  if (action == 1)
                                      app.move_folder_to_more(name);
                                  host.notify();
                              });
                });
            }
            folders.append(frame->widget());
            keep_frame(frame);
        }
    }

    Gtk::Widget* frame_for(const std::string& name) {
        std::function<Gtk::Widget*(Gtk::Widget&)> find = [&](Gtk::Widget& w) -> Gtk::Widget* {
            if (std::string(w.get_name()) == name)
                return &w;
            for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) {
                if (auto* f = find(*c))
                    return f;
            }
            return nullptr;
        };
        return find(root);
    }

    // ---- the More row and its flyout ----
    void build_more() {
        close_flyout(false);
        clear_box(more);
        more_row.reset();
        if (!shown->more)
            return;
        more_row = folder_frame(*shown->more);
        more_row->on_click([this] {
            if (flyout_layer) {
                close_flyout(false);
                return;
            }
            open_flyout(host.collect_facts().focus_visible);
        });
        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([this](double, double) { more_hover(&hover_more, true); });
        motion->signal_leave().connect([this] { more_hover(&hover_more, false); });
        more_row->widget().add_controller(motion);
        more.append(more_row->widget());
        keep_frame(more_row);
    }

    void more_hover(bool* flag, bool hovered) {
        *flag = hovered;
        if (flyout_layer && flyout_keyboard)
            return;
        flyout_timer.disconnect();
        const bool over = hover_more || hover_flyout;
        if (over && !flyout_layer) {
            flyout_timer = Glib::signal_timeout().connect(
                [this] {
                    open_flyout(false);
                    return false;
                },
                150);
        } else if (!over && flyout_layer) {
            flyout_timer = Glib::signal_timeout().connect(
                [this] {
                    close_flyout(false);
                    return false;
                },
                300);
        }
    }

    void open_flyout(bool keyboard) {
        flyout_timer.disconnect();
        if (!shown || shown->flyout.empty() || !more_row)
            return;
        flyout_keyboard = keyboard;
        flyout_selected = 0;
        for (std::size_t i = 0; i < shown->flyout.size(); ++i) {
            if (shown->flyout[i].name == app.list.folder)
                flyout_selected = i;
        }
        if (flyout_layer) {
            sync_flyout_highlight();
            if (keyboard)
                flyout_panel->grab_focus();
            return;
        }
        auto* panel = kit::make_panel();
        panel->set_name("more-flyout");
        panel->add_css_class("more-flyout");
        panel->set_halign(Gtk::Align::START);
        panel->set_valign(Gtk::Align::START);
        panel->set_size_request(208, -1);
        panel->set_focusable(true);
        flyout_panel = panel;
        flyout_rows.clear();
        for (std::size_t i = 0; i < shown->flyout.size(); ++i) {
            const auto& row = shown->flyout[i];
            auto frame = std::make_shared<kit::ButtonFrame>("more-" + row.name, kit::ButtonLook{});
            frame->height(28).padding(8, 4).gap(8);
            frame->content().set_hexpand(true);
            frame->content().set_halign(Gtk::Align::FILL);
            frame->widget().set_focusable(false);
            frame->widget().set_hexpand(true);
            auto* icon = make_icon(row.icon, 16);
            kit::set_fg(*icon, row.current ? kit::Role::kForeground : kit::Role::kMutedText);
            frame->append(*icon);
            auto* name = text_in(row.shown, kit::Role::kForeground, 13, row.current ? 500 : 400);
            name->set_hexpand(true);
            frame->append(*name);
            if (row.count > 0) {
                auto* count =
                    kit::make_text(std::to_string(row.count), kit::Role::kMutedText, 11, 500);
                count->add_css_class("sidebar-count-hinted");
                frame->append(*count);
            }
            auto pin =
                std::make_shared<kit::ButtonFrame>("more-pin-" + row.name, kit::ButtonLook{});
            pin->width(22).height(22).centred(true);
            pin->widget().set_focusable(false);
            pin->widget().add_css_class("sidebar-reveal");
            pin->append(*make_icon(icons::IconName::kPin, 14));
            pin->accessibility_label("Pin " + row.shown + " to Sidebar");
            pin->tooltip(kit::hint("Pin to Sidebar", std::nullopt));
            const std::string folder = row.name;
            pin->on_click([this, folder] {
                app.pin_folder(folder);
                host.notify();
            });
            frame->append(pin->widget());
            keep_frame(pin);
            frame->widget().add_css_class("sidebar-row");
            frame->on_click([this, i] { choose_flyout(i); });
            auto enter = Gtk::EventControllerMotion::create();
            enter->signal_enter().connect([this, i](double, double) {
                if (flyout_keyboard) {
                    flyout_selected = i;
                    sync_flyout_highlight();
                }
            });
            frame->widget().add_controller(enter);
            panel->append(frame->widget());
            flyout_rows.push_back(&frame->widget());
            keep_frame(frame);
        }
        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([this](double, double) { more_hover(&hover_flyout, true); });
        motion->signal_leave().connect([this] { more_hover(&hover_flyout, false); });
        panel->add_controller(motion);
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                return flyout_key(keyval, state);
            },
            false);
        panel->add_controller(keys);
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_leave().connect([this] {
            if (flyout_keyboard)
                Glib::signal_idle().connect_once([this] { close_flyout(false); });
        });
        panel->add_controller(focus);
        LayerOptions options;
        options.name = "more-flyout";
        options.priority = kFlyoutPriority;
        options.key_context = "MoreFlyout Input";
        options.anchor = &more_row->widget();
        options.anchor_point = AnchorPoint::kLeftCentre;
        options.gap = 4;
        options.on_outside_press = [this] {
            Glib::signal_idle().connect_once([this] { close_flyout(false); });
        };
        if (!keyboard)
            options.entrance = anchored_entrance(AnchorPoint::kLeftCentre);
        flyout_layer = host.layers().open(*panel, std::move(options));
        more_row->set_selected(true);
        sync_flyout_highlight();
        if (keyboard)
            panel->grab_focus();
    }

    bool flyout_key(guint keyval, Gdk::ModifierType state) {
        const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        const auto n = flyout_rows.size();
        switch (keyval) {
            case GDK_KEY_Escape:
            case GDK_KEY_Left:
                close_flyout(true);
                return true;
            case GDK_KEY_Down:
            case GDK_KEY_Up:
            case GDK_KEY_Tab:
            case GDK_KEY_ISO_Left_Tab: {
                if (!flyout_keyboard || n == 0)
                    return true;
                const bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_ISO_Left_Tab ||
                                (keyval == GDK_KEY_Tab && shift);
                flyout_selected = up ? (flyout_selected + n - 1) % n : (flyout_selected + 1) % n;
                sync_flyout_highlight();
                return true;
            }
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_space:
                if (flyout_keyboard)
                    choose_flyout(flyout_selected);
                return true;
            default:
                return false;
        }
    }

    void sync_flyout_highlight() {
        for (std::size_t i = 0; i < flyout_rows.size(); ++i) {
            const bool on = flyout_keyboard && i == flyout_selected;
            if (on)
                flyout_rows[i]->add_css_class("more-row-highlighted");
            else
                flyout_rows[i]->remove_css_class("more-row-highlighted");
        }
    }

    void choose_flyout(std::size_t index) {
        if (!shown || index >= shown->flyout.size())
            return;
        const std::string name = shown->flyout[index].name;
        close_flyout(true);
        send({SidebarEvent::GoTo{name}});
    }

    void close_flyout(bool focus_more_row) {
        flyout_timer.disconnect();
        hover_more = hover_flyout = false;
        if (!flyout_layer)
            return;
        host.layers().close(*flyout_layer);
        flyout_layer.reset();
        flyout_panel = nullptr;
        flyout_rows.clear();
        if (more_row) {
            more_row->set_selected(false);
            if (focus_more_row)
                more_row->widget().grab_focus();
        }
    }

    // ---- the Labels section ----
    void build_labels() {
        clear_box(labels);
        if (!shown->labels_section)
            return;
        auto header =
            std::make_shared<kit::ButtonFrame>("sidebar-section-Labels", kit::ButtonLook{});
        header->height(28).padding(12, 4).gap(4);
        header->content().set_hexpand(true);
        header->content().set_halign(Gtk::Align::FILL);
        header->widget().set_margin_top(8);
        header->widget().add_css_class("sidebar-row");
        header->widget().add_css_class("sidebar-header");
        auto* title = text_in("Labels", kit::Role::kMutedText, 12, 500);
        title->set_hexpand(true);
        header->append(*title);
        auto add = std::make_shared<kit::ButtonFrame>("sidebar-new-label", kit::ButtonLook{});
        add->width(24).height(24).centred(true);
        add->widget().add_css_class("sidebar-reveal");
        add->append(*make_icon(icons::IconName::kAdd, 16));
        add->accessibility_label("New Label");
        add->widget().set_sensitive(shown->new_label_enabled);
        add->on_click([this] { send({SidebarEvent::NewLabel{}}); });
        header->append(add->widget());
        keep_frame(add);
        auto* chevron = make_icon(
            shown->labels_folded ? icons::IconName::kChevronRight : icons::IconName::kChevronDown,
            12);
        kit::set_fg(*chevron, kit::Role::kMutedText);
        chevron->set_size_request(24, 24);
        header->append(*chevron);
        header->accessibility_label(std::string("Labels, ") +
                                    (shown->labels_folded ? "collapsed" : "expanded"));
        header->on_click([this] {
            app.toggle_labels_section();
            host.notify();
        });
        labels.append(header->widget());
        keep_frame(header);

        for (const auto& row : shown->labels)
            labels.append(label_row(row));
    }

    Gtk::Widget& label_row(const sidebar::LabelRowView& row) {
        kit::ButtonLook look;
        look.selected = row.current;
        auto frame = std::make_shared<kit::ButtonFrame>(row.element_id, look);
        frame->height(28).padding(12, 4).gap(4);
        frame->content().set_hexpand(true);
        frame->content().set_halign(Gtk::Align::FILL);
        frame->widget().add_css_class("sidebar-row");
        auto* slot = Gtk::make_managed<Gtk::Box>();
        slot->set_size_request(16, -1);
        slot->set_margin_start(static_cast<int>(16 * row.indent));
        slot->set_margin_end(8);
        auto* dot = make_dot(row);
        dot->set_halign(Gtk::Align::CENTER);
        slot->set_hexpand(false);
        slot->set_halign(Gtk::Align::START);
        slot->append(*dot);
        frame->append(*slot);
        auto* name =
            text_in(row.row.name, row.row.label ? kit::Role::kForeground : kit::Role::kMutedText,
                    13, row.current ? 500 : 400);
        name->set_hexpand(true);
        frame->append(*name);
        frame->accessibility_label(row.row.path);

        const auto tree_row = row.row;
        auto actions_button =
            std::make_shared<kit::ButtonFrame>("label-actions-" + row.row.key, kit::ButtonLook{});
        actions_button->width(24).height(24).centred(true);
        actions_button->widget().add_css_class("sidebar-reveal");
        actions_button->append(*make_icon(icons::IconName::kMoreInline, 16));
        actions_button->accessibility_label("Label Actions");
        auto* actions_widget = &actions_button->widget();
        actions_button->on_click(
            [this, tree_row, actions_widget] { label_menu(tree_row, actions_widget, 12, 24); });
        frame->append(actions_button->widget());
        keep_frame(actions_button);

        if (row.row.has_children()) {
            auto toggle = std::make_shared<kit::ButtonFrame>("label-toggle-" + row.row.key,
                                                             kit::ButtonLook{});
            toggle->width(24).height(24).centred(true);
            auto* chevron = make_icon(
                row.collapsed ? icons::IconName::kChevronRight : icons::IconName::kChevronDown, 12);
            kit::set_fg(*chevron, kit::Role::kMutedText);
            toggle->append(*chevron);
            toggle->accessibility_label("Labels in " + row.row.path + ", " +
                                        (row.collapsed ? "collapsed" : "expanded"));
            const std::string key = row.row.key;
            toggle->on_click([this, key] {
                app.toggle_label_fold(key);
                host.notify();
            });
            frame->append(toggle->widget());
            keep_frame(toggle);
        } else {
            auto* spacer = Gtk::make_managed<Gtk::Box>();
            spacer->set_size_request(24, -1);
            frame->append(*spacer);
        }

        if (row.row.label) {
            const std::string destination = "label:" + row.row.label->id;
            frame->on_click([this, destination] { send({SidebarEvent::GoTo{destination}}); });
        } else {
            const std::string key = row.row.key;
            frame->on_click([this, key] {
                app.toggle_label_fold(key);
                host.notify();
            });
        }
        auto* widget = &frame->widget();
        on_menu_press(frame->widget(), [this, tree_row, widget](double x, double y) {
            label_menu(tree_row, widget, x, y);
        });
        keep_frame(frame);
        return frame->widget();
    }

    void label_menu(const sidebar::LabelTreeRow& row, Gtk::Widget* at, double x, double y) {
        send({SidebarEvent::LabelMenu{row}});
        if (!app.label_menu_request)
            return;
        auto request = *app.label_menu_request;
        show_menu(at, x, y, request.rows, [this, request](int action) {
            app.label_menu_chosen(request, action);
            host.notify();
        });
    }

    // A native menu of `rows` at a point of `at`; `chosen` hears the action (-1: dismissed).
    void show_menu(Gtk::Widget* at, double x, double y,
                   const std::vector<sidebar::MenuRow>& menu_rows,
                   std::function<void(int)> chosen) {
        if (!at)
            return;
        if (menu) {
            menu->unparent();
            menu = nullptr;
        }
        auto model = Gio::Menu::create();
        auto section = Gio::Menu::create();
        for (const auto& r : actions->list_actions())
            actions->remove_action(r);
        auto picked = std::make_shared<bool>(false);
        for (const auto& r : menu_rows) {
            if (r.label.empty()) {
                model->append_section(section);
                section = Gio::Menu::create();
                continue;
            }
            const std::string name = "row-" + std::to_string(r.action);
            auto action = actions->add_action(name, [chosen, picked, a = r.action] {
                *picked = true;
                chosen(a);
            });
            action->set_enabled(r.enabled);
            section->append(r.label, "sidebar." + name);
        }
        model->append_section(section);
        // The menu hangs on the panel's root, which outlives the rows it is opened from.
        double rx = x;
        double ry = y;
        at->translate_coordinates(root, x, y, rx, ry);
        menu = Gtk::make_managed<Gtk::PopoverMenu>(model);
        menu->set_name("sidebar-menu");
        menu->set_parent(root);
        menu->set_has_arrow(false);
        Gdk::Rectangle point(static_cast<int>(rx), static_cast<int>(ry), 1, 1);
        menu->set_pointing_to(point);
        menu->signal_closed().connect([chosen, picked] {
            // The chosen action runs after the menu closed; a dismissal reports -1.
            Glib::signal_idle().connect_once([chosen, picked] {
                if (!*picked)
                    chosen(-1);
            });
        });
        menu->popup();
    }

    // ---- the footer ----
    // The sync problem: its button, then its lines wrapped below it.
    void build_sync_problem(const sidebar::SyncFooterView& problem) {
        auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        block->set_name("sync-status");
        block->set_halign(Gtk::Align::START);
        block->set_margin_start(4);
        block->set_margin_end(4);
        block->set_margin_top(12);
        auto frame = std::make_shared<kit::ButtonFrame>(
            kit::button(problem.button_id, problem.label, problem.icon, {}));
        frame->on_click([this] { send({SidebarEvent::ResolveSyncProblem{}}); });
        if (problem.tooltip)
            kit::attach_tooltip(frame->widget(), problem.button_id,
                                kit::hint(*problem.tooltip, std::nullopt));
        block->append(frame->widget());
        keep_frame(frame);
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        lines->set_margin_start(8);
        lines->set_margin_end(8);
        auto* first = text_in(
            problem.first, problem.muted ? kit::Role::kMutedText : kit::Role::kForeground, 11, 400);
        first->set_wrap(true);
        first->set_xalign(0);
        lines->append(*first);
        if (problem.second) {
            auto* second = text_in(*problem.second, kit::Role::kMutedText, 11, 400);
            second->set_wrap(true);
            second->set_xalign(0);
            lines->append(*second);
        }
        block->append(*lines);
        footer.append(*block);
    }

    void build_footer() {
        clear_box(footer);
        if (shown->sync_problem)
            build_sync_problem(*shown->sync_problem);
        const auto& a = shown->account;
        auto frame = std::make_shared<kit::ButtonFrame>("sidebar-account", kit::ButtonLook{});
        frame->height(36).padding(8, 8).gap(8);
        frame->widget().set_margin_top(8);
        frame->widget().set_margin_bottom(8);
        auto* avatar_box = Gtk::make_managed<Gtk::Overlay>();
        avatar_box->set_child(*kit::make_avatar(a.name, a.address, std::nullopt, 22));
        if (a.warning_dot) {
            auto* dot = Gtk::make_managed<Gtk::Box>();
            dot->set_name("sidebar-sync-dot");
            dot->add_css_class("sync-notice-dot");
            dot->set_size_request(6, 6);
            dot->set_halign(Gtk::Align::END);
            dot->set_valign(Gtk::Align::START);
            avatar_box->add_overlay(*dot);
        }
        frame->append(*avatar_box);
        auto* name = text_in(a.label, kit::Role::kForeground, 13, 500);
        name->set_hexpand(true);
        frame->append(*name);
        frame->accessibility_label(a.label + " \u2014 Switch Account");
        frame->on_click(
            [this] { send({SidebarEvent::SwitchAccount{!host.collect_facts().focus_visible}}); });
        footer.append(frame->widget());
        keep_frame(frame);
    }
};

SidebarPanel::SidebarPanel(WindowHost& host, app::MailApp& app, Gtk::Box& area, bool drawer)
    : state_(std::make_unique<State>(host, app, area, drawer)) {
    state_->build();
}

SidebarPanel::~SidebarPanel() {
    auto& s = *state_;
    s.sync.reset();
    s.close_flyout(false);
    if (s.menu)
        s.menu->unparent();
    s.area.remove(s.root);
}

}  // namespace parvex_client::ui
