// The thread list's title bar contents and bands.
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/stack.h>
#include <pango/pango.h>

#include <cmath>

#include "chrome_widgets.hpp"
#include "parvex_client/kit/motion.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/kit/tooltip.hpp"
#include "parvex_client/ui/layers.hpp"

namespace parvex_client::ui::inbox_view {
namespace {

using icons::IconName;
using inbox::ListEvent;

ListEvent event_of(ListEvent::Kind kind) {
    ListEvent e;
    e.kind = kind;
    e.pointer = true;
    return e;
}

std::optional<std::string_view> keys_of(const std::optional<std::string>& keys) {
    return keys ? std::optional<std::string_view>(*keys) : std::nullopt;
}

// Brings an icon button made by `icon_button_hint` to a new label, keys, icon and look.
void update_icon_button(kit::ButtonFrame& frame, const std::string& label,
                        const std::optional<std::string>& keys, IconName icon,
                        const kit::ButtonLook& look) {
    frame.set_look(look);
    frame.accessibility_label(label);
    frame.tooltip(kit::hint(label, keys));
    if (auto* glyph = frame.content().get_first_child()) {
        set_icon(*glyph, icon);
        kit::set_fg(*glyph, parvex_client::kit::icon_role(look));
    }
}

bool animations_on() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

kit::ButtonFrame make_menu_row(const inbox::MenuRow& row) {
    kit::ButtonFrame frame(row.id, {});
    frame.accessibility_label(row.accessibility_label)
        .padding(12, 12)
        .gap(8)
        .height(34)
        .centred(false);
    frame.widget().add_css_class("menu-row");
    frame.widget().set_hexpand(true);
    frame.content().set_hexpand(true);
    frame.content().set_halign(Gtk::Align::FILL);
    if (row.icon) {
        auto* glyph = make_icon(*row.icon, 14);
        kit::set_fg(*glyph, Role::kControlText);
        frame.append(*glyph);
    }
    auto* label = kit::make_text(row.label, Role::kForeground, 13);
    label->set_hexpand(true);
    label->set_xalign(0);
    frame.append(*label);
    if (row.keys)
        frame.append(*kit::make_keycaps(*row.keys, parvex_client::kit::CapLook::kKeysOn));
    if (row.active) {
        auto* check = make_icon(IconName::kDone, 14);
        check->set_name("check");
        kit::set_fg(*check, Role::kForeground);
        frame.append(*check);
    }
    return frame;
}

// ---- filter control ----------------------------------------------------------------------------

struct FilterControl::State {
    EventSink sink;
    Gtk::Box box{Gtk::Orientation::HORIZONTAL, 0};
    kit::ButtonFrame trigger;
    kit::PopoverMenu menu;
    std::vector<kit::ButtonFrame> rows;
    kit::ButtonFrame clear;
    Gtk::Label* clear_text = nullptr;
    std::optional<inbox::FilterControlView> shown;

    State(EventSink s, LayerHost& layers)
        : sink(std::move(s)),
          trigger(kit::icon_button_hint("rapid-filters", "Filter", std::nullopt, IconName::kFilter,
                                        {})),
          menu("rapid-filter-menu", trigger, layers),
          clear("filter-clear", {}) {}
};

FilterControl::FilterControl(EventSink sink, LayerHost& layers)
    : state_(std::make_unique<State>(std::move(sink), layers)) {
    auto& s = *state_;
    s.box.set_name("filter-control");
    s.box.add_css_class("filter-control");
    s.box.set_valign(Gtk::Align::CENTER);
    s.trigger.title_bar_control();
    s.box.append(s.trigger.widget());
    s.menu.set_anchor(parvex_client::kit::PopoverAnchor::kTopRight);
    s.menu.panel().set_size_request(200, -1);
    State* raw = &s;
    s.menu.set_on_open_change([raw](bool open) {
        auto e = event_of(ListEvent::Kind::kFilterMenuChanged);
        e.open = open;
        raw->sink(std::move(e));
    });
    s.clear.title_bar_control();
    s.clear.height(28).padding(2, 6).gap(4);
    s.clear.tooltip(kit::hint("Clear Filter", std::nullopt));
    s.clear_text = kit::make_text("", Role::kForeground, 12, 500);
    s.clear.append(*s.clear_text);
    auto* close = make_icon(IconName::kClose, 12);
    kit::set_fg(*close, Role::kForeground);
    s.clear.append(*close);
    s.clear.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kFilterClear)); });
    s.box.append(s.clear.widget());
}

FilterControl::~FilterControl() = default;

Gtk::Widget& FilterControl::widget() {
    return state_->box;
}

void FilterControl::sync(const inbox::FilterControlView& v) {
    auto& s = *state_;
    if (s.shown && *s.shown == v)
        return;
    if (!s.shown || s.shown->rows != v.rows) {
        s.rows.clear();
        while (auto* child = s.menu.panel().get_first_child())
            s.menu.panel().remove(*child);
        State* raw = &s;
        for (const auto& row : v.rows) {
            auto frame = make_menu_row(row);
            const std::string command = row.command;
            frame.on_click([raw, command] {
                auto e = event_of(ListEvent::Kind::kCommand);
                e.action = command;
                raw->sink(std::move(e));
            });
            s.menu.panel().append(frame.widget());
            s.rows.push_back(std::move(frame));
        }
    }
    kit::ButtonLook look;
    look.selected = v.trigger_selected;
    look.disabled = v.trigger_disabled;
    update_icon_button(s.trigger, "Filter", std::nullopt, v.trigger_icon, look);
    if (v.active)
        s.trigger.hover_fill(Role::kActiveFilter);
    if (v.active)
        s.box.add_css_class("active");
    else
        s.box.remove_css_class("active");
    s.clear.widget().set_visible(v.active);
    s.clear_text->set_text(v.active_names);
    s.clear.accessibility_label(v.clear_label);
    s.menu.set_open(v.menu_open);
    s.shown = v;
}

// ---- split tabs --------------------------------------------------------------------------------

// The tabs with the selection pill drawn under the selected one.
class SplitStrip final : public Gtk::Widget {
  public:
    SplitStrip() {
        set_name("inbox-splits");
        set_overflow(Gtk::Overflow::HIDDEN);
        pill_.set_name("inbox-split-selection");
        pill_.add_css_class("split-pill");
        pill_.set_parent(*this);
        tabs_.set_parent(*this);
        tabs_.set_spacing(2);
        tabs_.set_valign(Gtk::Align::CENTER);
        signal_destroy().connect([this] { release(); });
    }
    ~SplitStrip() override { release(); }
    void release() {
        if (!gobj())
            return;
        if (pill_.get_parent())
            pill_.unparent();
        if (tabs_.get_parent())
            tabs_.unparent();
    }
    Gtk::Box& tabs() { return tabs_; }
    void select(std::optional<std::size_t> index, bool slide) {
        selected_ = index;
        slide_ = slide;
        queue_resize();
    }
    // Scrolls as little as needed to show the tab whole.
    void scroll_to(Gtk::Widget& tab) {
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(tab.gobj(), GTK_WIDGET(tabs_.gobj()), &r))
            return;
        if (r.origin.x < scroll_)
            scroll_ = r.origin.x;
        else if (r.origin.x + r.size.width > scroll_ + view_width_)
            scroll_ = r.origin.x + r.size.width - view_width_;
        queue_resize();
    }
    double scroll() const { return scroll_; }
    // One frame of the pill's slide; true while it still moves.
    bool step(double dt) {
        if (!target_)
            return false;
        const auto token = parvex_client::kit::motion_tokens().springs[0];
        const auto ms = parvex_client::kit::Millis(dt * 1000);
        const bool a = left_.step(target_->first, ms, token);
        const bool b = width_.step(target_->second, ms, token);
        queue_allocate();
        return a || b;
    }

  protected:
    // The strip scrolls its tabs by itself: it takes any width and shows a window of the tabs.
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        tabs_.measure(orientation, orientation == Gtk::Orientation::VERTICAL ? -1 : for_size,
                      minimum, natural, minimum_baseline, natural_baseline);
        if (orientation == Gtk::Orientation::HORIZONTAL)
            minimum = 0;
        minimum_baseline = natural_baseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        int min = 0, nat = 0, mb = 0, nb = 0;
        tabs_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
        const int content = std::max(width, nat);
        view_width_ = width;
        scroll_ = std::clamp(scroll_, 0.0, static_cast<double>(content - width));
        const int dx = static_cast<int>(std::lround(scroll_));
        tabs_.size_allocate(Gtk::Allocation(-dx, 0, content, height), -1);
        std::optional<std::pair<double, double>> target;
        if (selected_) {
            int i = 0;
            for (auto* tab = tabs_.get_first_child(); tab; tab = tab->get_next_sibling(), ++i) {
                if (static_cast<std::size_t>(i) != *selected_)
                    continue;
                graphene_rect_t r;
                if (gtk_widget_compute_bounds(tab->gobj(), GTK_WIDGET(tabs_.gobj()), &r))
                    target = std::pair<double, double>{r.origin.x, r.size.width};
            }
        }
        if (target && (!target_ || !slide_ || !animations_on() || width_.value <= 0)) {
            left_.value = target->first;
            width_.value = target->second;
            left_.velocity = width_.velocity = 0;
        }
        target_ = target;
        pill_.set_child_visible(target.has_value());
        if (target) {
            const int tab_h = 28;
            pill_.size_allocate(Gtk::Allocation(static_cast<int>(std::lround(left_.value)) - dx,
                                                (height - tab_h) / 2,
                                                static_cast<int>(std::lround(width_.value)), tab_h),
                                -1);
        }
    }

  private:
    Gtk::Box pill_;
    Gtk::Box tabs_{Gtk::Orientation::HORIZONTAL, 2};
    std::optional<std::size_t> selected_;
    std::optional<std::pair<double, double>> target_;
    parvex_client::kit::Spring left_;
    parvex_client::kit::Spring width_;
    bool slide_ = true;
    double scroll_ = 0;
    int view_width_ = 0;
};

// ---- navigation row ----------------------------------------------------------------------------

struct NavigationRow::State {
    EventSink sink;
    Gtk::Box row{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Stack heading;
    Gtk::Box title_box{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label* title = nullptr;
    Gtk::Label* count = nullptr;
    Gtk::Box strip_box{Gtk::Orientation::HORIZONTAL, 0};
    SplitStrip* strip = nullptr;
    std::vector<kit::ButtonFrame> tabs;
    std::vector<inbox::SplitTab> tab_views;
    std::optional<std::string> scrolled_to;
    sigc::connection scroll_idle;
    kit::ButtonFrame unmute;
    FilterControl filter;
    kit::ButtonFrame select;
    kit::ButtonFrame search;
    kit::ButtonFrame compose;
    std::optional<inbox::NavigationView> shown;

    State(EventSink s, LayerHost& layers)
        : sink(std::move(s)),
          unmute(kit::button("unmute", "Unmute", std::nullopt, {})),
          filter(sink, layers),
          select(kit::icon_button_hint("select-mode", "Select", "x", IconName::kSelect, {})),
          search(kit::icon_button_hint("search-open", "Search Mail", "/", IconName::kSearch, {})),
          compose(kit::icon_button_hint("inbox-compose", "Compose", "c", IconName::kCompose, {})) {}

    ~State() { scroll_idle.disconnect(); }
    void scroll_to_tab(std::size_t index) {
        if (index < tabs.size())
            strip->scroll_to(tabs[index].widget());
    }
};

NavigationRow::NavigationRow(EventSink sink, LayerHost& layers)
    : state_(std::make_unique<State>(std::move(sink), layers)) {
    auto& s = *state_;
    State* raw = &s;
    s.row.set_name("inbox-navigation");
    s.row.set_hexpand(true);
    s.heading.set_name("inbox-tabs");
    s.heading.set_hexpand(true);
    s.title = kit::make_text("", Role::kForeground, 15, 600);
    s.count = kit::make_text("", Role::kMutedText, 13);
    s.count->set_name("inbox-count");
    s.title->set_name("inbox-title");
    s.title_box.set_valign(Gtk::Align::CENTER);
    s.title_box.append(*s.title);
    s.title_box.append(*s.count);
    s.heading.set_hhomogeneous(false);
    s.heading.set_transition_type(Gtk::StackTransitionType::NONE);
    s.heading.add(s.title_box, "title");

    s.strip_box.set_name("inbox-split-tabs");
    s.strip_box.set_hexpand(true);
    s.strip = Gtk::make_managed<SplitStrip>();
    s.strip->set_hexpand(true);
    s.strip_box.append(*s.strip);
    // Presses and clicks on the strip never reach the title bar behind it.
    // (A tab claims its own presses as a title-bar control; a claim here would cost it its
    // click, so only presses beside the tabs are taken.)
    auto stop = Gtk::GestureClick::create();
    stop->set_button(GDK_BUTTON_PRIMARY);
    stop->signal_pressed().connect([raw, g = stop.get()](int, double x, double y) {
        for (auto* w = raw->strip_box.pick(x, y); w && w != &raw->strip_box; w = w->get_parent()) {
            if (dynamic_cast<Gtk::Button*>(w))
                return;
        }
        g->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    s.strip_box.add_controller(stop);
    s.heading.add(s.strip_box, "tabs");
    s.row.append(s.heading);

    s.unmute.title_bar_control();
    s.unmute.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kUnmute)); });
    s.row.append(s.unmute.widget());
    s.row.append(s.filter.widget());
    s.select.title_bar_control();
    s.select.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kSelectMode)); });
    s.row.append(s.select.widget());
    s.search.title_bar_control();
    s.search.on_click([raw] {
        auto e = event_of(ListEvent::Kind::kCommand);
        e.action = "search";
        raw->sink(std::move(e));
    });
    s.row.append(s.search.widget());
    s.compose.title_bar_control();
    s.compose.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kCompose)); });
    s.row.append(s.compose.widget());
}

NavigationRow::~NavigationRow() = default;

Gtk::Widget& NavigationRow::widget() {
    return state_->row;
}

Gtk::Widget& NavigationRow::tabs() {
    return state_->strip->tabs();
}

void NavigationRow::reveal_tab(std::size_t index) {
    state_->scroll_to_tab(index);
}

void NavigationRow::sync(const inbox::NavigationView& v, const inbox::FilterControlView& filter) {
    auto& s = *state_;
    s.filter.sync(filter);
    if (s.shown && *s.shown == v)
        return;
    State* raw = &s;
    s.heading.set_visible_child(v.tabs ? "tabs" : "title");
    s.title->set_text(v.title);
    s.count->set_text(v.count);
    s.title_box.set_margin_start(v.title_padding);

    const bool same_tabs =
        s.tab_views.size() == v.split_tabs.size() &&
        std::equal(s.tab_views.begin(), s.tab_views.end(), v.split_tabs.begin(),
                   [](const auto& a, const auto& b) {
                       return a.id == b.id && a.name == b.name && a.count == b.count;
                   });
    if (!same_tabs) {
        s.tabs.clear();
        auto& box = s.strip->tabs();
        while (auto* child = box.get_first_child())
            box.remove(*child);
        for (std::size_t i = 0; i < v.split_tabs.size(); ++i) {
            const auto& t = v.split_tabs[i];
            kit::ButtonFrame tab("inbox-split-" + std::to_string(i), {});
            tab.accessibility_label(t.name).height(28).padding(10, 10).gap(6).centred(true);
            tab.title_bar_control();
            tab.widget().add_css_class("split-tab");
            tab.widget().add_css_class("kit-focus-ring");
            auto* name = kit::make_text(t.name, Role::kControlText, 13);
            name->set_name("split-name");
            tab.append(*name);
            if (t.count) {
                auto* count = kit::make_text(*t.count, Role::kMutedText, 11);
                count->set_name("split-count");
                tab.append(*count);
            }
            const std::string id = t.id;
            tab.on_click([raw, id] {
                auto e = event_of(ListEvent::Kind::kSplit);
                e.id = id;
                raw->sink(std::move(e));
            });
            auto keys = Gtk::EventControllerKey::create();
            keys->signal_key_pressed().connect(
                [raw, i](guint keyval, guint, Gdk::ModifierType state) {
                    const char* key = keyval == GDK_KEY_Left    ? "left"
                                      : keyval == GDK_KEY_Right ? "right"
                                      : keyval == GDK_KEY_Home  ? "home"
                                      : keyval == GDK_KEY_End   ? "end"
                                                                : "";
                    const auto mods =
                        state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                 Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK);
                    const auto target = inbox::tab_key_target(key, i, raw->tabs.size(),
                                                              mods != Gdk::ModifierType{}, false);
                    if (!target)
                        return false;
                    raw->scroll_to_tab(*target);
                    return true;
                },
                false);
            tab.widget().add_controller(keys);
            box.append(tab.widget());
            s.tabs.push_back(std::move(tab));
        }
    }
    for (std::size_t i = 0; i < v.split_tabs.size() && i < s.tabs.size(); ++i) {
        const bool selected = v.split_tabs[i].selected;
        if (auto* name = dynamic_cast<Gtk::Label*>(s.tabs[i].content().get_first_child())) {
            kit::set_text_style(*name, 13, selected ? 500 : 400);
            kit::set_fg(*name, selected ? Role::kForeground : Role::kControlText);
        }
        gtk_accessible_update_state(GTK_ACCESSIBLE(s.tabs[i].widget().gobj()),
                                    GTK_ACCESSIBLE_STATE_SELECTED, selected ? TRUE : FALSE, -1);
    }
    s.tab_views = v.split_tabs;
    s.strip->select(v.selected_tab, s.shown.has_value());
    const std::optional<std::string> selected_id =
        v.selected_tab ? std::optional(v.split_tabs[*v.selected_tab].id) : std::nullopt;
    if (selected_id && selected_id != s.scrolled_to) {
        s.scrolled_to = selected_id;
        const std::size_t index = *v.selected_tab;
        raw->scroll_idle.disconnect();
        raw->scroll_idle = Glib::signal_idle().connect([raw, index] {
            raw->scroll_to_tab(index);
            return false;
        });
    }

    s.unmute.widget().set_visible(v.unmute);
    s.unmute.set_look(kit::ButtonLook{.disabled = v.unmute_disabled});
    s.filter.widget().set_visible(v.filter_and_select);
    s.select.widget().set_visible(v.filter_and_select);
    s.shown = v;
}

bool NavigationRow::animate(double dt) {
    return state_->strip->step(dt);
}

// ---- bulk bar ----------------------------------------------------------------------------------

struct BulkBar::State {
    EventSink sink;
    Gtk::Box bar{Gtk::Orientation::HORIZONTAL, 2};
    kit::ButtonFrame select;
    Gtk::Widget* select_icon = nullptr;
    kit::PopoverMenu select_menu;
    std::vector<kit::ButtonFrame> select_rows;
    std::vector<kit::ButtonFrame> buttons;
    kit::ButtonFrame more;
    kit::PopoverMenu more_menu;
    std::vector<kit::ButtonFrame> more_rows;
    Gtk::Label* count = nullptr;
    kit::ButtonFrame close;
    std::optional<inbox::BulkBarView> shown;

    State(EventSink s, LayerHost& layers)
        : sink(std::move(s)),
          select("select-menu", {}),
          select_menu("select-menu-popover", select, layers),
          more(kit::icon_button_hint("bulk-more", "More", std::nullopt, IconName::kMore, {})),
          more_menu("bulk-more-popover", more, layers),
          close(kit::icon_button_hint("bulk-close", "Close", "escape", IconName::kClose, {})) {}

    void fill_menu(kit::PopoverMenu& menu, std::vector<kit::ButtonFrame>& frames,
                   const std::vector<inbox::MenuRow>& rows, bool selection) {
        frames.clear();
        while (auto* child = menu.panel().get_first_child())
            menu.panel().remove(*child);
        State* raw = this;
        for (const auto& row : rows) {
            auto frame = make_menu_row(row);
            const std::string command = row.command;
            frame.on_click([raw, command, selection] {
                if (selection && command.empty()) {
                    raw->sink(event_of(ListEvent::Kind::kSelectNone));
                    return;
                }
                auto e = event_of(ListEvent::Kind::kCommand);
                e.action = command;
                e.bulk = true;
                raw->sink(std::move(e));
            });
            menu.panel().append(frame.widget());
            frames.push_back(std::move(frame));
        }
    }
};

BulkBar::BulkBar(EventSink sink, LayerHost& layers)
    : state_(std::make_unique<State>(std::move(sink), layers)) {
    auto& s = *state_;
    State* raw = &s;
    s.bar.set_name("bulk-bar");
    s.bar.set_hexpand(true);
    s.select.title_bar_control();
    s.select.accessibility_label("Select").height(28).padding(6, 6).gap(4);
    s.select.tooltip(kit::hint("Select", std::nullopt));
    s.select_icon = make_icon(IconName::kCheckbox, 16);
    s.select_icon->set_name("select-state");
    s.select.append(*s.select_icon);
    auto* chevron = make_icon(IconName::kChevronDown, 12);
    kit::set_fg(*chevron, Role::kMutedText);
    s.select.append(*chevron);
    s.select_menu.set_anchor(parvex_client::kit::PopoverAnchor::kTopLeft);
    s.select_menu.panel().set_size_request(200, -1);
    s.select_menu.set_on_open_change([raw](bool open) {
        auto e = event_of(ListEvent::Kind::kBulkMenuChanged);
        e.menu = inbox::BulkMenu::kSelect;
        e.open = open;
        raw->sink(std::move(e));
    });
    s.bar.append(s.select.widget());
    auto* separator = Gtk::make_managed<Gtk::Box>();
    separator->add_css_class("bulk-separator");
    separator->set_size_request(1, 16);
    separator->set_valign(Gtk::Align::CENTER);
    separator->set_margin_start(4);
    separator->set_margin_end(4);
    s.bar.append(*separator);
    // The seven actions are made on the first sync.
    s.more.title_bar_control();
    s.more_menu.set_anchor(parvex_client::kit::PopoverAnchor::kTopLeft);
    s.more_menu.panel().set_size_request(220, -1);
    s.more_menu.set_on_open_change([raw](bool open) {
        auto e = event_of(ListEvent::Kind::kBulkMenuChanged);
        e.menu = inbox::BulkMenu::kMore;
        e.open = open;
        raw->sink(std::move(e));
    });
    s.bar.append(s.more.widget());
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    s.bar.append(*spacer);
    s.count = make_line(Role::kForeground, {13, 400, true});
    s.count->set_name("bulk-count");
    s.count->set_ellipsize(Pango::EllipsizeMode::NONE);
    s.count->set_margin_end(4);
    s.bar.append(*s.count);
    s.close.title_bar_control();
    s.close.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kBulkClose)); });
    s.bar.append(s.close.widget());
}

BulkBar::~BulkBar() = default;

Gtk::Widget& BulkBar::widget() {
    return state_->bar;
}

void BulkBar::sync(const inbox::BulkBarView& v) {
    auto& s = *state_;
    if (s.shown && *s.shown == v)
        return;
    State* raw = &s;
    set_icon(*s.select_icon, v.select_icon);
    kit::set_fg(*s.select_icon, v.select_icon_role);
    if (s.buttons.empty()) {
        for (const auto& b : v.buttons) {
            auto frame = kit::icon_button_hint(b.id, b.label, keys_of(b.keys), b.icon, {});
            frame.title_bar_control();
            const std::string command = b.command;
            frame.on_click([raw, command] {
                auto e = event_of(ListEvent::Kind::kCommand);
                e.action = command;
                e.bulk = true;
                raw->sink(std::move(e));
            });
            gtk_box_insert_child_after(s.bar.gobj(), GTK_WIDGET(frame.widget().gobj()),
                                       s.more.widget().get_prev_sibling()
                                           ? s.more.widget().get_prev_sibling()->gobj()
                                           : nullptr);
            s.buttons.push_back(std::move(frame));
        }
    }
    for (std::size_t i = 0; i < v.buttons.size() && i < s.buttons.size(); ++i) {
        const auto& b = v.buttons[i];
        kit::ButtonLook look;
        look.disabled = b.disabled;
        if (b.danger)
            look.tint = Role::kDestructiveTint;
        update_icon_button(s.buttons[i], b.label, b.keys, b.icon, look);
    }
    kit::ButtonLook more_look;
    more_look.disabled = v.more_disabled;
    more_look.selected = v.more_menu_open;
    s.more.set_look(more_look);
    if (!s.shown || s.shown->select_rows != v.select_rows)
        s.fill_menu(s.select_menu, s.select_rows, v.select_rows, true);
    if (!s.shown || s.shown->more_rows != v.more_rows)
        s.fill_menu(s.more_menu, s.more_rows, v.more_rows, false);
    s.select_menu.set_open(v.select_menu_open);
    s.more_menu.set_open(v.more_menu_open);
    s.count->set_text(v.count);
    s.shown = v;
}

// ---- search toolbar ----------------------------------------------------------------------------

struct SearchToolbar::State {
    EventSink sink;
    ListColours& colours;
    Gtk::Box toolbar{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Box field{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Overlay area;
    Gtk::Entry* input = nullptr;
    Gtk::Label* tinted = nullptr;
    kit::ButtonFrame close;
    kit::ButtonFrame compose;
    bool setting = false;
    sigc::connection retry;
    ~State() { retry.disconnect(); }

    State(EventSink s, ListColours& c)
        : sink(std::move(s)),
          colours(c),
          close("search-close", {}),
          compose(kit::icon_button_hint("inbox-compose", "Compose", "c", IconName::kCompose, {})) {}
};

SearchToolbar::SearchToolbar(EventSink sink, ListColours& colours)
    : state_(std::make_unique<State>(std::move(sink), colours)) {
    auto& s = *state_;
    State* raw = &s;
    s.toolbar.set_name("search-toolbar");
    s.toolbar.set_hexpand(true);
    s.field.set_name("search-field");
    s.field.add_css_class("search-field");
    s.field.set_hexpand(true);
    s.field.set_size_request(-1, 28);
    s.field.set_valign(Gtk::Align::CENTER);
    s.field.set_margin_start(0);
    auto* glyph = make_icon(IconName::kSearch, 14);
    kit::set_fg(*glyph, Role::kMutedText);
    glyph->set_margin_start(14);
    s.field.append(*glyph);
    s.input = kit::make_input();
    s.input->set_name("mail-search");
    s.input->set_placeholder_text("Search mail");
    s.input->set_hexpand(true);
    s.input->set_valign(Gtk::Align::CENTER);
    s.area.set_child(*s.input);
    s.area.set_hexpand(true);
    s.tinted = make_line(Role::kForeground, {13, 400});
    s.tinted->set_name("search-tint");
    s.tinted->set_halign(Gtk::Align::START);
    s.tinted->set_valign(Gtk::Align::CENTER);
    s.tinted->set_can_target(false);
    s.tinted->set_visible(false);
    s.area.add_overlay(*s.tinted);
    s.field.append(s.area);
    s.close.title_bar_control();
    s.close.accessibility_label("Close Search");
    s.close.tooltip(kit::hint("Close Search", std::string("escape")));
    s.close.append(*kit::make_keycaps("escape", parvex_client::kit::CapLook::kCapsule));
    s.close.padding(0, 8);
    s.close.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kSearchClose)); });
    s.field.append(s.close.widget());
    s.toolbar.append(s.field);
    s.compose.title_bar_control();
    s.compose.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kCompose)); });
    s.toolbar.append(s.compose.widget());

    s.input->signal_changed().connect([raw] {
        if (raw->setting)
            return;
        auto e = event_of(ListEvent::Kind::kSearchTyped);
        e.action = raw->input->get_text();
        raw->sink(std::move(e));
    });
    s.input->signal_activate().connect(
        [raw] { raw->sink(event_of(ListEvent::Kind::kSearchSubmit)); });
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([raw] { raw->field.add_css_class("focused"); });
    focus->signal_leave().connect([raw] { raw->field.remove_css_class("focused"); });
    s.input->add_controller(focus);
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [raw](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape)
                return false;
            auto e = event_of(ListEvent::Kind::kSearchClose);
            e.pointer = false;
            raw->sink(std::move(e));
            return true;
        },
        false);
    s.field.add_controller(keys);
}

SearchToolbar::~SearchToolbar() = default;

Gtk::Widget& SearchToolbar::widget() {
    return state_->toolbar;
}

Gtk::Entry& SearchToolbar::input() {
    return *state_->input;
}

void SearchToolbar::sync(const std::string& query, bool tint) {
    auto& s = *state_;
    if (std::string(s.input->get_text()) != query) {
        s.setting = true;
        s.input->set_text(query);
        s.input->set_position(-1);
        s.setting = false;
    }
    // The tinted copy, when the query has operators and fits the field (once it has a width).
    s.retry.disconnect();
    if (tint && s.input->get_width() <= 0) {
        const std::string text = query;
        s.retry = Glib::signal_timeout().connect(
            [this, text, tint] {
                sync(text, tint);
                return false;
            },
            50);
    }
    bool use = false;
    if (tint) {
        auto layout = s.tinted->create_pango_layout(query);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        use = inbox::tint_query(query, w, s.input->get_width());
    }
    if (use) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_size_new_absolute(13 * PANGO_SCALE));
        const auto accent = parvex_theme::colors::to_rgba(
            parvex_client::kit::role_colour(s.colours.colors(), Role::kAccent));
        const auto to16 = [](float v) {
            return static_cast<guint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535));
        };
        for (const auto& r : inbox::operator_ranges(query)) {
            PangoAttribute* ink =
                pango_attr_foreground_new(to16(accent.r), to16(accent.g), to16(accent.b));
            ink->start_index = static_cast<guint>(r.start);
            ink->end_index = static_cast<guint>(r.end);
            pango_attr_list_insert(attrs, ink);
        }
        s.tinted->set_text(query);
        gtk_label_set_attributes(s.tinted->gobj(), attrs);
        pango_attr_list_unref(attrs);
        kit::set_fg(*s.tinted, Role::kForeground);
        s.input->add_css_class("transparent-text");
    } else {
        s.input->remove_css_class("transparent-text");
    }
    s.tinted->set_visible(use);
}

// ---- empty state -------------------------------------------------------------------------------

struct EmptyStateView::State {
    EventSink sink;
    Gtk::Box box{Gtk::Orientation::VERTICAL, 16};
    Gtk::Label* title = nullptr;
    Gtk::Label* hint = nullptr;
    kit::ButtonFrame more;
    explicit State(EventSink s)
        : sink(std::move(s)),
          more(kit::button("search-more", "More Results from Gmail", std::nullopt, {})) {}
};

EmptyStateView::EmptyStateView(EventSink sink) : state_(std::make_unique<State>(std::move(sink))) {
    auto& s = *state_;
    State* raw = &s;
    s.box.set_name("inbox-empty");
    s.box.set_vexpand(true);
    s.box.set_valign(Gtk::Align::CENTER);
    s.box.set_halign(Gtk::Align::CENTER);
    for (auto m : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end,
                   &Gtk::Widget::set_margin_top, &Gtk::Widget::set_margin_bottom})
        (s.box.*m)(32);
    auto* disc = Gtk::make_managed<Gtk::Box>();
    disc->add_css_class("empty-disc");
    disc->set_size_request(56, 56);
    disc->set_halign(Gtk::Align::CENTER);
    auto* glyph = make_icon(IconName::kDone, 24);
    kit::set_fg(*glyph, Role::kControlText);
    glyph->set_hexpand(true);
    glyph->set_halign(Gtk::Align::CENTER);
    glyph->set_valign(Gtk::Align::CENTER);
    glyph->set_vexpand(true);
    disc->append(*glyph);
    s.box.append(*disc);
    s.title = kit::make_text("", Role::kForeground, 20, 600);
    s.title->set_name("empty-title");
    s.box.append(*s.title);
    s.hint = kit::make_text("", Role::kHintText, 12);
    s.hint->set_name("empty-hint");
    s.hint->set_wrap(true);
    s.hint->set_justify(Gtk::Justification::CENTER);
    s.hint->set_max_width_chars(60);
    s.box.append(*s.hint);
    s.more.widget().set_halign(Gtk::Align::CENTER);
    s.more.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kSearchMore)); });
    s.box.append(s.more.widget());
}

EmptyStateView::~EmptyStateView() = default;

Gtk::Widget& EmptyStateView::widget() {
    return state_->box;
}

void EmptyStateView::sync(const inbox::EmptyState& e) {
    auto& s = *state_;
    s.title->set_text(e.title);
    s.hint->set_visible(e.hint.has_value());
    s.hint->set_text(e.hint.value_or(""));
    s.more.widget().set_visible(e.more_results);
}

// ---- bands -------------------------------------------------------------------------------------

struct Bands::State {
    EventSink sink;
    Gtk::Box banner{Gtk::Orientation::HORIZONTAL, 12};
    kit::ButtonFrame read_again;
    Gtk::Box footer{Gtk::Orientation::HORIZONTAL, 8};
    kit::ButtonFrame previous;
    kit::ButtonFrame next;
    Gtk::Box strip{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box strip_lines{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label* strip_text = nullptr;   // the first line in the regular text colour
    Gtk::Label* strip_muted = nullptr;  // the first line in the muted colour
    Gtk::Label* strip_second = nullptr;
    kit::ButtonFrame strip_sign_in;
    kit::ButtonFrame strip_retry;
    kit::ButtonFrame strip_restart;
    explicit State(EventSink s)
        : sink(std::move(s)),
          read_again(kit::button("read-again", "Read Again", std::nullopt, {})),
          previous(kit::button("previous-page", "Previous", std::nullopt, {})),
          next(kit::button("next-page", "Load More", std::nullopt, {})),
          strip_sign_in(
              kit::button("sync-sign-in-again", "Sign In Again", icons::IconName::kKey, {})),
          strip_retry(kit::button("sync-retry", "Retry", icons::IconName::kRefresh, {})),
          strip_restart(
              kit::button("sync-restart-engine", "Restart Engine", icons::IconName::kPower, {})) {}
};

Bands::Bands(EventSink sink) : state_(std::make_unique<State>(std::move(sink))) {
    auto& s = *state_;
    State* raw = &s;
    s.banner.set_name("triage-complete");
    s.banner.set_size_request(-1, 42);
    s.banner.set_margin_start(44);
    s.banner.set_margin_end(25);
    auto* text = kit::make_text("Reading session complete. Your view is preserved below.",
                                Role::kForeground, 12);
    text->set_hexpand(true);
    text->set_xalign(0);
    s.banner.append(*text);
    s.read_again.on_click([raw] { raw->sink(event_of(ListEvent::Kind::kReadAgain)); });
    s.banner.append(s.read_again.widget());

    s.footer.set_name("paging-footer");
    s.footer.set_halign(Gtk::Align::CENTER);
    for (auto m : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end,
                   &Gtk::Widget::set_margin_top, &Gtk::Widget::set_margin_bottom})
        (s.footer.*m)(8);
    s.previous.on_click([raw] {
        auto e = event_of(ListEvent::Kind::kPage);
        e.next = false;
        raw->sink(std::move(e));
    });
    s.next.on_click([raw] {
        auto e = event_of(ListEvent::Kind::kPage);
        e.next = true;
        raw->sink(std::move(e));
    });
    s.footer.append(s.previous.widget());
    s.footer.append(s.next.widget());

    // One line 32 px high: the reason (and the reassurance, which gives up its width first),
    // then the button that fixes or retries the problem.
    s.strip.set_name("sync-status");
    s.strip.set_margin_start(42);
    s.strip.set_margin_end(16);
    s.strip.set_size_request(-1, 32);
    s.strip.set_valign(Gtk::Align::END);
    s.strip_lines.set_hexpand(true);
    s.strip_lines.set_valign(Gtk::Align::CENTER);
    s.strip_text = kit::make_text("", Role::kForeground, 12);
    s.strip_muted = kit::make_text("", Role::kMutedText, 12);
    s.strip_second = kit::make_text("", Role::kMutedText, 12);
    for (Gtk::Label* line : {s.strip_text, s.strip_muted, s.strip_second}) {
        line->set_xalign(0);
        line->set_single_line_mode(true);
        line->set_ellipsize(Pango::EllipsizeMode::END);
        s.strip_lines.append(*line);
    }
    s.strip_second->set_hexpand(true);
    s.strip.append(s.strip_lines);
    kit::attach_tooltip(s.strip_sign_in.widget(), "sync-sign-in-again",
                        kit::hint("Opens Google sign-in in your browser.", std::nullopt));
    for (kit::ButtonFrame* b : {&s.strip_sign_in, &s.strip_retry, &s.strip_restart}) {
        b->on_click([raw] { raw->sink(event_of(ListEvent::Kind::kSyncProblem)); });
        b->widget().set_valign(Gtk::Align::CENTER);
        s.strip.append(b->widget());
    }
}

Bands::~Bands() = default;

Gtk::Widget& Bands::banner() {
    return state_->banner;
}
Gtk::Widget& Bands::footer() {
    return state_->footer;
}
Gtk::Widget& Bands::strip() {
    return state_->strip;
}

void Bands::sync(bool banner, const inbox::PagingFooter& footer,
                 const std::optional<inbox::SyncProblem>& problem) {
    auto& s = *state_;
    s.banner.set_visible(banner);
    s.footer.set_visible(footer.shown);
    s.previous.set_look(kit::ButtonLook{.disabled = footer.previous_disabled});
    s.next.set_look(kit::ButtonLook{.disabled = footer.next_disabled});
    s.strip.set_visible(problem.has_value());
    if (problem) {
        s.strip_text->set_visible(!problem->muted);
        s.strip_muted->set_visible(problem->muted);
        (problem->muted ? s.strip_muted : s.strip_text)->set_text(problem->message);
        s.strip_second->set_visible(problem->second.has_value());
        s.strip_second->set_text(problem->second.value_or(""));
        s.strip_sign_in.widget().set_visible(problem->button_id == "sync-sign-in-again");
        s.strip_retry.widget().set_visible(problem->button_id == "sync-retry");
        s.strip_restart.widget().set_visible(problem->button_id == "sync-restart-engine");
    }
}

}  // namespace parvex_client::ui::inbox_view
