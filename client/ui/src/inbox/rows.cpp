// The list's rows: a day heading over a thread row or a placeholder (`ListRow`), laid out by hand
// so that a row costs a few allocations per frame, and the draft rows of Drafts and Scheduled.
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/native.h>
#include <gtkmm/root.h>

#include <algorithm>
#include <cmath>

#include "inbox_widgets.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/style.hpp"

namespace parvex_client::ui::inbox_view {
namespace {

using icons::IconName;
using inbox::ListEvent;

int natural_width(Gtk::Widget& w) {
    int min = 0, nat = 0, mb = 0, nb = 0;
    w.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
    return nat;
}

// Places a child at (x, y) with its size, or hides it when `shown` is false.
void place(Gtk::Widget& w, double x, double y, double width, double height, bool shown = true) {
    w.set_child_visible(shown && width > 0 && height > 0);
    if (!w.get_child_visible())
        return;
    w.size_allocate(
        Gtk::Allocation(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                        static_cast<int>(std::lround(width)),
                        static_cast<int>(std::lround(height))),
        -1);
}

// A single-line label in a line from `top` of height `line`: it gets the whole line and centres
// its text itself (its vertical alignment), which spares measuring its height for the width,
// a second text layout per label each time a row is bound while scrolling.
void place_in_line(Gtk::Label& w, double x, double width, double top, double line,
                   bool shown = true) {
    place(w, x, top, width, line, shown);
}

Gdk::ModifierType modifiers_of(Gtk::EventController& controller) {
    return controller.get_current_event_state();
}

std::optional<Point> window_point(Gtk::Widget& widget, double x, double y) {
    auto* root = widget.get_root();
    if (!root)
        return std::nullopt;
    double wx = 0, wy = 0;
    if (!widget.translate_coordinates(*dynamic_cast<Gtk::Widget*>(root), x, y, wx, wy))
        return std::nullopt;
    return Point{wx, wy};
}

}  // namespace

// The thread row itself: the row fill with its content, laid out by the row's own rules.
class RowContent final : public Gtk::Widget {
  public:
    explicit RowContent(ListColours& colours) : colours_(colours) {
        set_name("row-fill");
        add_css_class("row-fill");
        set_focusable(true);
        set_overflow(Gtk::Overflow::HIDDEN);
        dot_ = adopt(Gtk::make_managed<Gtk::Box>());
        dot_->add_css_class("unread-dot");
        remind_ = adopt(make_icon(IconName::kRemind, 12));
        kit::set_fg(*remind_, kit::Role::kReminder);
        from_ = adopt(make_line(kit::Role::kForeground, {13, 400}));
        draft_word_ = adopt(make_line(kit::Role::kDone, {13, 400}));
        draft_word_->set_text("Draft");
        draft_word_->set_ellipsize(Pango::EllipsizeMode::NONE);
        draft_to_ = adopt(make_line(kit::Role::kForeground, {13, 400}));
        count_ = adopt(make_line(kit::Role::kRowSecondaryText, {13, 400, true}));
        subject_ = adopt(make_line(kit::Role::kForeground, {13, 500}));
        subject_->set_name("row-subject");
        for (auto& chip : chips_) {
            chip = adopt(make_line(kit::Role::kChipText, {11, 500}));
            chip->add_css_class("label-chip");
            chip->set_xalign(0.5f);
            chip->set_margin_start(7);
            chip->set_margin_end(7);
        }
        preview_ = adopt(make_line(kit::Role::kRowSecondaryText, {13, 400}));
        const std::array<std::pair<IconName, const char*>, 4> marks = {
            std::pair{IconName::kAttach, "row-attachment"}, std::pair{IconName::kDone, "row-done"},
            std::pair{IconName::kRemind, "row-reminder"},
            std::pair{IconName::kStarFill, "row-starred"}};
        const std::array<kit::Role, 4> mark_roles = {kit::Role::kRowSecondaryText, kit::Role::kDone,
                                                     kit::Role::kReminder, kit::Role::kStar};
        for (std::size_t i = 0; i < marks.size(); ++i) {
            marks_[i] = adopt(make_icon(marks[i].first, 14));
            marks_[i]->set_name(marks[i].second);
            kit::set_fg(*marks_[i], mark_roles[i]);
        }
        date_ = adopt(make_line(kit::Role::kRowSecondaryText, {12, 400, true}));
        date_->set_name("row-date");
        date_->set_xalign(1);
        date_->set_ellipsize(Pango::EllipsizeMode::NONE);
        actions_box_ = adopt(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 1));
        actions_box_->set_name("row-actions");
        actions_box_->set_halign(Gtk::Align::END);
        // A managed row goes when its parent disposes it: its children go with it then.
        signal_destroy().connect([this] { release(); });
    }
    ~RowContent() override { release(); }
    void release() {
        actions_.clear();
        if (released_ || !gobj())
            return;
        released_ = true;
        while (auto* child = get_first_child())
            child->unparent();
    }
    bool released_ = false;

    // Shows a row; `sink` takes the action buttons' clicks.
    void show(const inbox::ThreadRowView& v, const std::function<void(const std::string&)>& act) {
        const bool first = !shown_;
        shown_ = true;
        if (!first && v == view_)
            return;
        const auto& old = view_;
        if (first || v.fill != old.fill || v.hover_fill != old.hover_fill) {
            for (const char* c :
                 {"fill-canvas", "fill-menu", "fill-cursor", "fill-checked", "fill-checked-cursor"})
                remove_css_class(c);
            switch (v.fill) {
                case inbox::RowFill::kNone:
                    break;
                case inbox::RowFill::kCanvas:
                    add_css_class("fill-canvas");
                    break;
                case inbox::RowFill::kMenuTarget:
                    add_css_class("fill-menu");
                    break;
                case inbox::RowFill::kCursor:
                    add_css_class("fill-cursor");
                    break;
                case inbox::RowFill::kChecked:
                    add_css_class("fill-checked");
                    break;
                case inbox::RowFill::kCheckedCursor:
                    add_css_class("fill-checked-cursor");
                    break;
            }
            if (v.hover_fill && v.live)
                add_css_class("hoverable");
            else
                remove_css_class("hoverable");
        }
        const TextStyle sender_style{13, v.unread ? 600 : 400};
        if (first || v.from != old.from || v.from_ranges != old.from_ranges ||
            v.unread != old.unread)
            set_line(*from_, v.from, sender_style, v.from_ranges, &colours_);
        if (first || v.draft_recipients != old.draft_recipients)
            draft_to_->set_text(v.draft_recipients && !v.draft_recipients->empty()
                                    ? " to " + *v.draft_recipients
                                    : std::string());
        count_->set_text(v.count.value_or(""));
        if (first || v.text_role != old.text_role) {
            kit::set_fg(*count_, v.text_role);
            kit::set_fg(*preview_, v.text_role);
            kit::set_fg(*marks_[0], v.text_role);
        }
        if (first || v.subject != old.subject || v.subject_ranges != old.subject_ranges ||
            v.unread != old.unread)
            set_line(*subject_, v.subject, {13, v.unread ? 600 : 500}, v.subject_ranges, &colours_);
        kit::set_fg(*subject_, v.subject_role);
        if (first || v.preview != old.preview || v.preview_ranges != old.preview_ranges)
            set_line(*preview_, v.preview.value_or(""), {13, 400}, v.preview_ranges, &colours_);
        if (first || v.chips != old.chips) {
            for (std::size_t i = 0; i < chips_.size(); ++i) {
                auto& chip = *chips_[i];
                for (const auto& c : chip.get_css_classes()) {
                    if (c.raw().starts_with("chip-tint-"))
                        chip.remove_css_class(c);
                }
                if (i < v.chips.size()) {
                    chip.set_text(v.chips[i].text);
                    if (const auto tint = colours_.chip_class(v.chips[i].color); !tint.empty())
                        chip.add_css_class(tint);
                }
            }
        }
        if (first || v.date != old.date)
            date_->set_text(v.date);
        kit::set_fg(*date_, v.date_role);
        dot_->set_opacity(v.unread ? 1 : 0);
        if (first || v.actions != old.actions || v.actions_shown != old.actions_shown)
            make_actions(v, act);
        if (v.accessibility_label != old.accessibility_label || first)
            gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           v.accessibility_label.c_str(), -1);
        view_ = v;
        queue_allocate();
    }
    const inbox::ThreadRowView& view() const { return view_; }
    kit::ButtonFrame* action(std::string_view id) {
        for (auto& a : actions_) {
            if (a.id() == id)
                return &a;
        }
        return nullptr;
    }
    void set_ghost(bool ghost) {
        if (ghost) {
            add_css_class("ghost");
            remove_css_class("hoverable");
        } else {
            remove_css_class("ghost");
        }
        set_focusable(!ghost);
    }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        minimum = natural = orientation == Gtk::Orientation::VERTICAL
                                ? static_cast<int>(std::lround(view_.height))
                                : 0;
        minimum_baseline = natural_baseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        const double pad = 8, gap = 8;
        const auto& v = view_;
        const double W = width, H = height;
        // The right group: the marks strip (68 px), the date (at least 44 px).
        const double date_w = std::max(44, natural_width(*date_));
        const double right_w = 68 + gap + date_w;
        const double right_x = W - pad - right_w;

        double line1_top = 0, line1_h = H, line2_top = 0, line2_h = H;
        if (v.narrow) {
            line1_h = 20;
            line2_h = 20;
            line1_top = std::floor((H - (line1_h + 2 + line2_h)) / 2);
            line2_top = line1_top + line1_h + 2;
        }

        // The unread dot.
        place(*dot_, pad + 5, line1_top + (line1_h - 6) / 2, 6, 6);

        // The sender group.
        const double sender_x = pad + 16 + gap;
        const double sender_w =
            v.narrow ? std::max(0.0, right_x - gap - sender_x) : static_cast<double>(v.date_width);
        layout_sender(sender_x, sender_w, line1_top, line1_h);

        // The subject group and the preview.
        double mid_x = sender_x + sender_w + gap;
        double mid_w = right_x - gap - mid_x;
        double mid_top = line1_top, mid_h = line1_h;
        if (v.narrow) {
            mid_x = pad + 24;
            mid_w = W - pad - mid_x;
            mid_top = line2_top;
            mid_h = line2_h;
        }
        layout_middle(std::max(0.0, mid_x), std::max(0.0, mid_w), mid_top, mid_h);

        // Marks and date, hidden (their room kept) under the actions.
        const bool hide = v.actions_shown;
        double mx = right_x + 68;
        const std::array<bool, 4> on = {v.attachment, v.done, v.reminder, v.starred};
        for (std::size_t i = on.size(); i-- > 0;) {
            if (!on[i]) {
                place(*marks_[i], 0, 0, 0, 0, false);
                continue;
            }
            mx -= 14;
            place(*marks_[i], mx, line1_top + (line1_h - 14) / 2, 14, 14, !hide);
            mx -= 4;
        }
        place_in_line(*date_, right_x + 68 + gap, date_w, line1_top, line1_h, !hide);

        if (hide && !actions_.empty()) {
            const double top = v.narrow ? line1_top + (line1_h - 28) / 2 : 3;
            const double h = v.narrow ? 28 : H - 6;
            place(*actions_box_, right_x, top, right_w, h);
        } else {
            place(*actions_box_, 0, 0, 0, 0, false);
        }
    }

  private:
    template <typename W>
    W* adopt(W* w) {
        w->set_parent(*this);
        return w;
    }

    void layout_sender(double x, double w, double top, double line) {
        const auto& v = view_;
        double at = x;
        const double end = x + w;
        if (v.returned_by_reminder) {
            place(*remind_, at, top + (line - 12) / 2, 12, 12);
            at += 12 + 4;
        } else {
            place(*remind_, 0, 0, 0, 0, false);
        }
        const bool count = v.count.has_value();
        const double count_w = count ? natural_width(*count_) : 0;
        const double room = std::max(0.0, end - at - (count ? count_w + 4 : 0));
        if (v.draft_recipients) {
            place(*from_, 0, 0, 0, 0, false);
            const double word = std::min<double>(natural_width(*draft_word_), room);
            place_in_line(*draft_word_, at, word, top, line);
            const double to_w = std::min<double>(natural_width(*draft_to_), room - word);
            place_in_line(*draft_to_, at + word, std::max(0.0, to_w), top, line,
                          !v.draft_recipients->empty());
            at += word + std::max(0.0, to_w);
        } else {
            place(*draft_word_, 0, 0, 0, 0, false);
            place(*draft_to_, 0, 0, 0, 0, false);
            // The sender's own width matters only to the count after it; without one the
            // left-aligned name takes the room and is not measured.
            const double from_w = count ? std::min<double>(natural_width(*from_), room) : room;
            place_in_line(*from_, at, from_w, top, line);
            at += from_w;
        }
        if (count)
            place_in_line(*count_, at + 4, count_w, top, line);
        else
            place(*count_, 0, 0, 0, 0, false);
    }

    void layout_middle(double x, double w, double top, double line) {
        const auto& v = view_;
        // Chips: each 40 to 120 px, 4 px apart, within the budget.
        std::array<double, 3> chip_w{};
        double chips = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < v.chips.size() && i < chips_.size(); ++i) {
            const double cw = std::clamp<double>(natural_width(*chips_[i]), 40, 120);
            const double next = chips + (count ? 4 : 0) + cw;
            if (next > std::max(0.0, v.chip_width) && count > 0)
                break;
            chip_w[i] = cw;
            chips = next;
            ++count;
        }
        const double chips_room = count ? std::min(chips, std::max(0.0, v.chip_width)) : 0;
        const double subject_nat = natural_width(*subject_);
        const double group_nat = subject_nat + (count ? 8 + chips_room : 0);
        const double cap = v.preview ? 0.62 * w : w;
        const double group = std::min(group_nat, cap);
        const double subject_w = std::max(0.0, group - (count ? 8 + chips_room : 0));
        place_in_line(*subject_, x, subject_w, top, line);
        double cx = x + subject_w + 8;
        for (std::size_t i = 0; i < chips_.size(); ++i) {
            if (i >= count) {
                place(*chips_[i], 0, 0, 0, 0, false);
                continue;
            }
            const double cw = std::min(chip_w[i], x + group - cx);
            place(*chips_[i], cx, top + (line - 18) / 2, std::max(0.0, cw), 18);
            cx += chip_w[i] + 4;
        }
        if (v.preview) {
            const double px = x + group + 8;
            place_in_line(*preview_, px, std::max(0.0, x + w - px), top, line);
        } else {
            place(*preview_, 0, 0, 0, 0, false);
        }
    }

    void make_actions(const inbox::ThreadRowView& v,
                      const std::function<void(const std::string&)>& act) {
        actions_.clear();
        while (auto* child = actions_box_->get_first_child())
            actions_box_->remove(*child);
        if (!v.actions_shown)
            return;
        for (const auto& a : v.actions) {
            kit::ButtonLook look;
            look.tint = a.tint;
            auto frame = kit::icon_button_hint(
                a.id, a.label, a.keys ? std::optional<std::string_view>(*a.keys) : std::nullopt,
                a.icon, look);
            frame.hover_fill(kit::Role::kControlHover);
            const std::string id = a.id;
            frame.on_click([act, id] { act(id); });
            actions_box_->append(frame.widget());
            actions_.push_back(std::move(frame));
        }
    }

    ListColours& colours_;
    inbox::ThreadRowView view_;
    bool shown_ = false;
    Gtk::Box* dot_ = nullptr;
    Gtk::Widget* remind_ = nullptr;
    Gtk::Label* from_ = nullptr;
    Gtk::Label* draft_word_ = nullptr;
    Gtk::Label* draft_to_ = nullptr;
    Gtk::Label* count_ = nullptr;
    Gtk::Label* subject_ = nullptr;
    std::array<Gtk::Label*, 3> chips_{};
    Gtk::Label* preview_ = nullptr;
    std::array<Gtk::Widget*, 4> marks_{};
    Gtk::Label* date_ = nullptr;
    Gtk::Box* actions_box_ = nullptr;
    std::vector<kit::ButtonFrame> actions_;
};

// The placeholder row: bars standing where the row's texts will be.
class SkeletonContent final : public Gtk::Widget {
  public:
    SkeletonContent() {
        set_name("row-placeholder");
        for (auto*& bar : bars_) {
            bar = Gtk::make_managed<Gtk::Box>();
            bar->add_css_class("skeleton-bar");
            bar->set_parent(*this);
        }
        bars_[0]->add_css_class("fill-a");  // sender
        bars_[1]->add_css_class("fill-b");  // date
        bars_[2]->add_css_class("fill-a");  // subject
        bars_[3]->add_css_class("fill-b");  // excerpt (one line) or second line
        signal_destroy().connect([this] { release(); });
    }
    ~SkeletonContent() override { release(); }
    void release() {
        if (released_ || !gobj())
            return;
        released_ = true;
        while (auto* child = get_first_child())
            child->unparent();
    }
    bool released_ = false;
    void show(const inbox::SkeletonBars& bars, const inbox::RowMetrics& metrics) {
        bars_now_ = bars;
        metrics_ = metrics;
        queue_allocate();
    }

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        minimum = natural = orientation == Gtk::Orientation::VERTICAL
                                ? static_cast<int>(std::lround(metrics_.item_height()))
                                : 0;
        minimum_baseline = natural_baseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        const double W = width, H = height;
        const double x0 = 16 + 16 + 8;  // padding, the check box's room, the gap
        const double date_x = W - 16 - 34;
        if (metrics_.narrow) {
            const double col_w = std::max(0.0, W - 16 - x0);
            const double top = (H - (8 + 8 + 8)) / 2;
            place(*bars_[0], x0, top, bars_now_.sender_width, 8);
            place(*bars_[1], date_x, top, 34, 8);
            place(*bars_[3], x0, top + 16, col_w * bars_now_.second_line, 8);
            place(*bars_[2], 0, 0, 0, 0, false);
            return;
        }
        const double y = (H - 8) / 2;
        place(*bars_[0], x0, y, bars_now_.sender_width, 8);
        const double mid_x = x0 + metrics_.date_width + 8;
        const double mid_w = std::max(0.0, W - 16 - 120 - 8 - mid_x);
        const double subject_w = mid_w * bars_now_.subject;
        place(*bars_[2], mid_x, y, subject_w, 8);
        place(*bars_[3], mid_x + subject_w + 8, y, mid_w * bars_now_.excerpt, 8);
        place(*bars_[1], date_x, y, 34, 8);
    }

  private:
    std::array<Gtk::Box*, 4> bars_{};
    inbox::SkeletonBars bars_now_;
    inbox::RowMetrics metrics_;
};

namespace {

Gtk::Box* make_heading(Gtk::Label*& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    box->set_name("day-heading");
    box->set_valign(Gtk::Align::START);
    text = make_line(kit::Role::kDayHeading, {12, 500});
    text->set_valign(Gtk::Align::END);
    text->set_margin_start(40);
    text->set_margin_bottom(4);
    box->append(*text);
    return box;
}

}  // namespace

ListRow::ListRow(EventSink sink, ListColours& colours)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), sink_(std::move(sink)), colours_(colours) {
    ensure_inbox_style();
    add_css_class("thread-item");
    heading_ = make_heading(heading_text_);
    append(*heading_);
    inset_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    inset_->set_margin_start(static_cast<int>(inbox::kRowSideInset));
    inset_->set_margin_end(static_cast<int>(inbox::kRowSideInset));
    append(*inset_);
    content_ = Gtk::make_managed<RowContent>(colours_);
    skeleton_ = Gtk::make_managed<SkeletonContent>();
    inset_->append(*content_);
    inset_->append(*skeleton_);
    following_ = make_heading(following_text_);
    append(*following_);
    heading_->set_visible(false);
    following_->set_visible(false);
    skeleton_->set_visible(false);

    // Pointer and keys on the row.
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this, c = click.get()](int, double, double) {
        if (ghost_ || item_.kind != inbox::ListItem::Kind::kRow)
            return;
        const auto state = modifiers_of(*c);
        ListEvent e;
        e.kind = ListEvent::Kind::kRowClick;
        e.pointer = true;
        e.shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        e.command = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
        send(std::move(e));
    });
    content_->add_controller(click);

    // The row menu: a secondary press, or a primary press with the Parts' Control key (Alt here)
    // and neither Shift nor Command (Ctrl).
    auto menu = Gtk::GestureClick::create();
    menu->set_button(0);
    menu->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    menu->signal_pressed().connect([this, m = menu.get()](int, double x, double y) {
        if (ghost_ || item_.kind != inbox::ListItem::Kind::kRow)
            return;
        const auto state = modifiers_of(*m);
        const auto has = [&](Gdk::ModifierType t) { return (state & t) == t; };
        const unsigned button = m->get_current_button();
        const bool secondary = button == GDK_BUTTON_SECONDARY;
        const bool alt_click = button == GDK_BUTTON_PRIMARY && has(Gdk::ModifierType::ALT_MASK) &&
                               !has(Gdk::ModifierType::SHIFT_MASK) &&
                               !has(Gdk::ModifierType::CONTROL_MASK);
        if (!secondary && !alt_click)
            return;
        m->set_state(Gtk::EventSequenceState::CLAIMED);
        ListEvent e;
        e.kind = ListEvent::Kind::kRowMenu;
        e.pointer = true;
        if (auto p = window_point(*content_, x, y))
            e.point = *p;
        send(std::move(e));
    });
    content_->add_controller(menu);

    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) {
        ListEvent e;
        e.kind = ListEvent::Kind::kRowHover;
        e.open = true;
        send(std::move(e));
    });
    motion->signal_leave().connect([this] {
        ListEvent e;
        e.kind = ListEvent::Kind::kRowHover;
        e.open = false;
        send(std::move(e));
    });
    motion->signal_motion().connect([this](double x, double y) {
        ListEvent e;
        e.kind = ListEvent::Kind::kRowPointer;
        if (auto p = window_point(*content_, x, y))
            e.point = *p;
        send(std::move(e));
    });
    content_->add_controller(motion);

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_space)
                return false;
            if (ghost_ || item_.kind != inbox::ListItem::Kind::kRow)
                return false;
            ListEvent e;
            e.kind = ListEvent::Kind::kRowClick;
            e.pointer = false;
            send(std::move(e));
            return true;
        },
        false);
    content_->add_controller(keys);
}

ListRow::~ListRow() = default;

void ListRow::send(ListEvent event) {
    if (!sink_ || item_.kind != inbox::ListItem::Kind::kRow)
        return;
    // Hover and pointer moves of ghosts never reach the list.
    if (ghost_)
        return;
    event.id = item_.row.id;
    event.scope = scope_;
    sink_(std::move(event));
}

void ListRow::bind(const inbox::ListItem& item, const inbox::RowMetrics& metrics,
                   const app::SnapshotScope& scope) {
    scope_ = scope;
    // A frame that draws the row as it stands changes no widget.
    if (bound_ && !ghost_ && !following_->get_visible() && item == item_ && metrics == metrics_)
        return;
    const bool heading = item.heading.has_value();
    if (!bound_ || item.heading != item_.heading || metrics.heading_height != 0) {
        heading_->set_visible(heading);
        if (heading) {
            heading_text_->set_text(*item.heading);
            heading_->set_size_request(-1, static_cast<int>(std::lround(metrics.heading_height)));
        }
    }
    following_->set_visible(false);
    inset_->set_margin_bottom(item.last ? static_cast<int>(inbox::kListBottomPadding) : 0);
    switch (item.kind) {
        case inbox::ListItem::Kind::kRow:
            content_->set_visible(true);
            skeleton_->set_visible(false);
            set_name(item.row.id);
            content_->show(item.row, [this](const std::string& action) {
                ListEvent e;
                e.kind = ListEvent::Kind::kRowAction;
                e.action = action;
                e.pointer = true;
                send(std::move(e));
            });
            gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_SELECTED,
                                        item.row.selected ? TRUE : FALSE, -1);
            break;
        case inbox::ListItem::Kind::kPlaceholder:
            content_->set_visible(false);
            skeleton_->set_visible(true);
            skeleton_->show(item.bars, metrics);
            set_name("row-placeholder");
            break;
        case inbox::ListItem::Kind::kEmpty:
            content_->set_visible(false);
            skeleton_->set_visible(false);
            set_name("row-empty");
            break;
    }
    item_ = item;
    metrics_ = metrics;
    bound_ = true;
}

void ListRow::set_following_heading(const std::optional<std::string>& heading,
                                    const inbox::RowMetrics& metrics) {
    following_->set_visible(heading.has_value());
    if (heading) {
        following_text_->set_text(*heading);
        following_->set_size_request(-1, static_cast<int>(std::lround(metrics.heading_height)));
    }
}

void ListRow::drop_heading() {
    heading_->set_visible(false);
    item_.heading.reset();
}

void ListRow::set_ghost(bool ghost) {
    ghost_ = ghost;
    content_->set_ghost(ghost);
    set_can_target(!ghost);
}

Gtk::Widget& ListRow::fill() {
    return *content_;
}

kit::ButtonFrame* ListRow::action(std::string_view id) {
    return content_->action(id);
}

// ---- draft rows --------------------------------------------------------------------------------

struct DraftRow::State {
    EventSink sink;
    ListColours& colours;
    app::SnapshotScope scope;
    bool scheduled = false;
    bool built = false;
    // Drafts row.
    Gtk::Box* fill = nullptr;
    Gtk::Label* word = nullptr;
    Gtk::Label* to = nullptr;
    Gtk::Box* sender = nullptr;
    Gtk::Label* subject = nullptr;
    Gtk::Label* preview = nullptr;
    Gtk::Label* date = nullptr;
    std::optional<kit::ButtonFrame> discard;
    // Scheduled card.
    Gtk::Label* recipients = nullptr;
    Gtk::Label* status = nullptr;
    Gtk::Label* error = nullptr;
    std::optional<kit::ButtonFrame> edit;
    std::optional<kit::ButtonFrame> cancel;

    State(EventSink s, ListColours& c) : sink(std::move(s)), colours(c) {}
};

DraftRow::DraftRow(EventSink sink, ListColours& colours)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      state_(std::make_unique<State>(std::move(sink), colours)) {
    ensure_inbox_style();
    set_focusable(true);
    set_vexpand(false);
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int, double, double) {
        if (state_->scheduled || !state_->sink)
            return;
        inbox::ListEvent e;
        e.kind = inbox::ListEvent::Kind::kDraftOpen;
        e.id = view_.id;
        e.scope = state_->scope;
        e.pointer = true;
        state_->sink(std::move(e));
    });
    add_controller(click);
}

DraftRow::~DraftRow() = default;

void DraftRow::bind(const inbox::DraftRowView& v, const inbox::RowMetrics& metrics,
                    const app::SnapshotScope& scope) {
    auto& s = *state_;
    s.scope = scope;
    if (s.built && v == view_)
        return;
    const auto send = [this](std::string action) {
        if (!state_->sink)
            return;
        inbox::ListEvent e;
        e.kind = inbox::ListEvent::Kind::kDraftAction;
        e.id = view_.id;
        e.action = std::move(action);
        e.scope = state_->scope;
        e.pointer = true;
        state_->sink(std::move(e));
    };
    if (!s.built || s.scheduled != v.scheduled_view) {
        while (auto* child = get_first_child())
            remove(*child);
        s.scheduled = v.scheduled_view;
        s.built = true;
        if (v.scheduled_view) {
            add_css_class("draft-card");
            remove_css_class("draft-row");
            set_spacing(8);
            set_margin_start(24);
            set_margin_end(24);
            set_margin_top(24);
            set_margin_bottom(24);
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            texts->set_hexpand(true);
            s.subject = make_line(kit::Role::kForeground, {13, 500});
            s.recipients = make_line(kit::Role::kRowSecondaryText, {11, 400});
            s.status = make_line(kit::Role::kAttention, {11, 400});
            texts->append(*s.subject);
            texts->append(*s.recipients);
            texts->append(*s.status);
            line->append(*texts);
            s.edit.emplace(kit::button("edit-scheduled", "Edit", std::nullopt, {}));
            s.cancel.emplace(kit::button("cancel-schedule", "Cancel", std::nullopt, {}));
            s.edit->on_click([send] { send("edit"); });
            s.cancel->on_click([send] { send("cancel"); });
            line->append(s.edit->widget());
            line->append(s.cancel->widget());
            append(*line);
            s.error = make_line(kit::Role::kAttention, {11, 400});
            s.error->set_name("schedule-error");
            append(*s.error);
        } else {
            add_css_class("draft-row");
            remove_css_class("draft-card");
            set_margin_start(8);
            set_margin_end(8);
            s.fill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            s.fill->add_css_class("row-fill");
            s.fill->set_name("row-fill");
            s.fill->set_margin_start(0);
            auto* spacer = Gtk::make_managed<Gtk::Box>();
            spacer->set_size_request(16, -1);
            spacer->set_margin_start(8);
            s.fill->append(*spacer);
            s.sender = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
            s.word = make_line(kit::Role::kDone, {13, 400});
            s.word->set_text("Draft");
            s.word->set_ellipsize(Pango::EllipsizeMode::NONE);
            s.to = make_line(kit::Role::kForeground, {13, 400});
            s.sender->append(*s.word);
            s.sender->append(*s.to);
            s.fill->append(*s.sender);
            auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            group->set_hexpand(true);
            s.subject = make_line(kit::Role::kForeground, {13, 500});
            s.preview = make_line(kit::Role::kRowSecondaryText, {13, 400});
            s.preview->set_hexpand(true);
            group->append(*s.subject);
            group->append(*s.preview);
            s.fill->append(*group);
            auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
            actions->set_size_request(68, -1);
            actions->set_halign(Gtk::Align::END);
            s.discard.emplace(kit::icon_button_hint("discard", "Discard Draft", std::nullopt,
                                                    IconName::kTrash, {}));
            s.discard->hover_fill(kit::Role::kControlHover);
            s.discard->on_click([send] { send("discard"); });
            s.discard->widget().set_hexpand(true);
            s.discard->widget().set_halign(Gtk::Align::END);
            actions->append(s.discard->widget());
            s.fill->append(*actions);
            s.date = make_line(kit::Role::kRowSecondaryText, {12, 400, true});
            s.date->set_xalign(1);
            s.date->set_size_request(44, -1);
            s.date->set_margin_end(8);
            s.date->set_ellipsize(Pango::EllipsizeMode::NONE);
            s.fill->append(*s.date);
            append(*s.fill);
        }
    }
    set_name(v.id);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   v.accessible_name.c_str(), -1);
    if (v.scheduled_view) {
        set_line(*s.subject, v.subject, {13, 500}, {}, nullptr);
        s.recipients->set_text(v.recipient_line);
        s.status->set_text(v.status);
        kit::set_fg(*s.status, v.status_role);
        s.edit->set_look(kit::ButtonLook{.disabled = v.edit_disabled});
        s.edit->accessibility_label(v.edit_label);
        if (auto* label = dynamic_cast<Gtk::Label*>(s.edit->content().get_last_child()))
            label->set_text(v.edit_label);
        s.cancel->set_look(kit::ButtonLook{.disabled = v.cancel_disabled});
        s.error->set_visible(v.error.has_value());
        s.error->set_text(v.error.value_or(""));
        kit::set_fg(*s.error, v.error_role);
    } else {
        set_size_request(-1, static_cast<int>(std::lround(metrics.row_height)));
        s.fill->set_size_request(-1, static_cast<int>(std::lround(metrics.row_height)));
        s.sender->set_size_request(static_cast<int>(std::lround(metrics.date_width)), -1);
        s.to->set_text(v.recipients.empty() ? std::string() : " to " + v.recipients);
        set_line(*s.subject, v.subject, {13, 500}, {}, nullptr);
        kit::set_fg(*s.subject,
                    v.subject_muted ? kit::Role::kRowSecondaryText : kit::Role::kForeground);
        s.subject->set_hexpand(!v.preview.has_value());
        s.preview->set_visible(v.preview.has_value());
        s.preview->set_text(v.preview.value_or(""));
        s.date->set_text(v.date);
    }
    view_ = v;
}

}  // namespace parvex_client::ui::inbox_view
