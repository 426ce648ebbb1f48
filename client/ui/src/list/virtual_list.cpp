#include "parvex_client/ui/list/virtual_list.hpp"

#include <gdkmm/frameclock.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scrollable.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "parvex_client/kit/motion.hpp"
#include "parvex_client/window.hpp"

namespace parvex_client::ui {
namespace {

using list::LogicalTop;

// One row: the factory's widget, clipped to the slot's height (a collapsing ghost is cut at the
// bottom while its content keeps its full height). Accessible role LIST_ITEM.
class RowSlot final : public Gtk::Widget {
  public:
    explicit RowSlot(Gtk::Widget* content) : content_(content) {
        // Settable until the widget's accessible context is realized, that is here.
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_LIST_ITEM, nullptr);
        set_overflow(Gtk::Overflow::HIDDEN);
        add_css_class("list-row");
        content_->set_parent(*this);
    }
    ~RowSlot() override { content_->unparent(); }

    Gtk::Widget& content() { return *content_; }
    void set_content_height(int height) { content_height_ = height; }

  protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
    }
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        content_->measure(orientation, for_size, minimum, natural, minimum_baseline,
                          natural_baseline);
    }
    void size_allocate_vfunc(int width, int height, int) override {
        content_->size_allocate(Gtk::Allocation(0, 0, width, std::max(height, content_height_)),
                                -1);
    }

  private:
    Gtk::Widget* content_;
    int content_height_ = 0;
};

struct Ghost {
    std::size_t slot = 0;
    double full_height = 0;
    std::chrono::steady_clock::time_point start{};
    bool started = false;
    std::chrono::milliseconds duration{120};
    RowSlot* row = nullptr;
};

}  // namespace

// The list widget: a scrollable canvas that places the rows of the items in view.
class ListCanvas final : public Gtk::Scrollable, public Gtk::Widget {
  public:
    explicit ListCanvas(VirtualList::State& state);
    ~ListCanvas() override;

    void adjustments_changed();

  protected:
    void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                       int& minimum_baseline, int& natural_baseline) const override {
        (void)orientation;
        minimum = natural = 0;
        minimum_baseline = natural_baseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int baseline) override;

  private:
    VirtualList::State& state_;
    sigc::connection vadjustment_watch_;
    sigc::connection hadjustment_watch_;
    sigc::connection vvalue_;
};

struct VirtualList::State {
    RowFactory& factory;
    Gtk::ScrolledWindow scrolled;
    ListCanvas* canvas = nullptr;
    list::ListHeights heights;              // by slot: items and ghosts
    std::vector<Ghost> ghosts;              // sorted by slot
    std::map<std::size_t, RowSlot*> bound;  // slot → row
    std::vector<RowSlot*> pool;             // unbound rows
    std::size_t created = 0;
    LogicalTop top;  // by slot
    double pixel = 0;
    bool configuring = false;
    std::optional<std::size_t> pinned;                  // data index
    std::pair<std::size_t, std::size_t> visible{0, 0};  // data indexes
    CallbackList<list::LogicalTop> scrolled_callbacks;
    const Clock* clock = nullptr;
    bool reduced_motion = false;
    guint tick_id = 0;

    explicit State(RowFactory& f) : factory(f) {}

    // Data index ↔ slot. Ghosts occupy slots of their own.
    std::size_t slot_of(std::size_t data) const {
        std::size_t slot = data;
        for (const auto& g : ghosts) {
            if (g.slot <= slot)
                ++slot;
            else
                break;
        }
        return slot;
    }
    std::optional<std::size_t> data_of(std::size_t slot) const {
        std::size_t before = 0;
        for (const auto& g : ghosts) {
            if (g.slot == slot)
                return std::nullopt;
            if (g.slot < slot)
                ++before;
        }
        return slot - before;
    }
    std::size_t data_count() const { return heights.size() - ghosts.size(); }
    // The first item at or after a slot.
    LogicalTop data_top(const LogicalTop& t) const {
        for (std::size_t s = t.index; s < heights.size(); ++s) {
            if (auto d = data_of(s))
                return {*d, s == t.index ? t.offset : 0};
        }
        return {data_count() == 0 ? 0 : data_count() - 1, 0};
    }

    RowSlot* take_row() {
        if (!pool.empty()) {
            auto* row = pool.back();
            pool.pop_back();
            return row;
        }
        auto* content = factory.create_row();
        auto* row = new RowSlot(content);
        row->set_parent(*canvas);
        ++created;
        return row;
    }
    void release(RowSlot* row) {
        factory.unbind_row(row->content());
        row->set_opacity(1);
        row->set_child_visible(false);
        pool.push_back(row);
    }
    void bind(RowSlot* row, std::size_t data) {
        factory.bind_row(row->content(), data);
        const auto label = factory.row_label(data);
        gtk_accessible_update_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       label.c_str(), -1);
    }
    void destroy(RowSlot* row) {
        row->unparent();
        delete row;
        --created;
    }

    bool layout_pending = false;
    std::uint64_t layouts = 0;

    void relayout() {
        layout_pending = true;
        if (canvas)
            canvas->queue_allocate();
    }

    // Slots [from, to) replaced by `inserted` new ones: ghosts and rows there go, those after
    // move, and the top stays on its item.
    void replace_slots(std::size_t from, std::size_t to, std::size_t inserted) {
        const std::size_t removed = to - from;
        for (auto it = ghosts.begin(); it != ghosts.end();) {
            if (it->slot >= from && it->slot < to) {
                if (it->row)
                    release(it->row);
                it = ghosts.erase(it);
                continue;
            }
            if (it->slot >= to)
                it->slot = it->slot - removed + inserted;
            ++it;
        }
        std::map<std::size_t, RowSlot*> moved;
        for (auto [slot, row] : bound) {
            if (slot < from)
                moved.emplace(slot, row);
            else if (slot >= to)
                moved.emplace(slot - removed + inserted, row);
            else
                release(row);
        }
        bound = std::move(moved);
        heights.splice(from, removed, inserted);
        if (top.index >= to)
            top.index = top.index - removed + inserted;
        else if (top.index >= from)
            top = {from, 0};
        clamp_top();
    }

    void clamp_top() {
        if (heights.size() == 0) {
            top = {};
            return;
        }
        if (top.index >= heights.size())
            top = {heights.size() - 1, 0};
        top.offset = std::clamp(top.offset, 0.0, heights.height(top.index));
    }

    std::chrono::steady_clock::time_point now() const {
        if (clock)
            return clock->now();
        if (canvas) {
            if (auto frame_clock = canvas->get_frame_clock())
                return std::chrono::steady_clock::time_point(
                    std::chrono::microseconds(frame_clock->get_frame_time()));
        }
        return std::chrono::steady_clock::now();
    }

    bool motion_allowed() const {
        if (reduced_motion)
            return false;
        auto settings = Gtk::Settings::get_default();
        return !settings || settings->property_gtk_enable_animations().get_value();
    }

    // Each frame while ghosts collapse: their heights shrink; finished ones leave.
    bool advance_ghosts() {
        const auto t = now();
        bool finished = false;
        for (auto& g : ghosts) {
            if (!g.started) {
                g.started = true;
                g.start = t;
            }
            const double total = static_cast<double>(g.duration.count());
            const double elapsed =
                std::max(0.0, std::chrono::duration<double, std::milli>(t - g.start).count());
            const double u = !motion_allowed() || total <= 0 ? 1.0 : std::min(elapsed / total, 1.0);
            const double left = 1 - parvex_client::kit::ease(u);
            heights.set_extra(g.slot, g.full_height * left - heights.base());
            // A leaving row fades as it collapses.
            if (g.row)
                g.row->set_opacity(left);
            if (u >= 1)
                finished = true;
        }
        if (finished) {
            // From the last, so earlier slots stay where they are.
            for (std::size_t i = ghosts.size(); i-- > 0;) {
                if (heights.height(ghosts[i].slot) > 0)
                    continue;
                const std::size_t slot = ghosts[i].slot;
                if (ghosts[i].row) {
                    release(ghosts[i].row);
                    ghosts[i].row = nullptr;
                }
                ghosts.erase(ghosts.begin() + static_cast<long>(i));
                replace_slots(slot, slot + 1, 0);
            }
        }
        relayout();
        return !ghosts.empty();
    }

    void ensure_ticking() {
        if (tick_id != 0 || !canvas)
            return;
        tick_id = gtk_widget_add_tick_callback(GTK_WIDGET(canvas->Gtk::Widget::gobj()),
                                               &State::on_tick, this, nullptr);
    }
    static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (self->advance_ghosts())
            return G_SOURCE_CONTINUE;
        self->tick_id = 0;
        return G_SOURCE_REMOVE;
    }

    void layout(int width, int height);
};

ListCanvas::ListCanvas(VirtualList::State& state)
    : Glib::ObjectBase("ParvexVirtualList"), Gtk::Scrollable(), Gtk::Widget(), state_(state) {
    g_object_set(Gtk::Widget::gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_LIST, nullptr);
    set_name("virtual-list");
    set_overflow(Gtk::Overflow::HIDDEN);
    set_focusable(false);
    vadjustment_watch_ =
        property_vadjustment().signal_changed().connect([this] { adjustments_changed(); });
    hadjustment_watch_ =
        property_hadjustment().signal_changed().connect([this] { adjustments_changed(); });
}

ListCanvas::~ListCanvas() {
    vvalue_.disconnect();
    vadjustment_watch_.disconnect();
    hadjustment_watch_.disconnect();
}

void ListCanvas::adjustments_changed() {
    vvalue_.disconnect();
    if (auto v = get_vadjustment()) {
        vvalue_ = v->signal_value_changed().connect([this] {
            if (state_.configuring)
                return;
            auto adj = get_vadjustment();
            state_.pixel = adj->get_value();
            state_.top = list::top_at(state_.heights, state_.pixel);
            state_.relayout();
            state_.scrolled_callbacks.run(state_.data_top(state_.top));
        });
    }
    queue_allocate();
}

void ListCanvas::size_allocate_vfunc(int width, int height, int) {
    state_.layout(width, height);
}

void VirtualList::State::layout(int width, int height) {
    layout_pending = false;
    ++layouts;
    clamp_top();
    const double total = heights.total();
    const double max_pixel = std::max(0.0, total - height);
    double p = list::pixel_of(heights, top);
    if (p > max_pixel) {
        p = max_pixel;
        top = list::top_at(heights, p);
    }
    pixel = p;
    configuring = true;
    if (auto v = canvas->get_vadjustment())
        v->configure(p, 0, total, std::max(1.0, heights.base()), height * 0.9, height);
    if (auto h = canvas->get_hadjustment())
        h->configure(0, 0, width, 1, width, width);
    configuring = false;

    // The slots in view.
    std::vector<std::size_t> wanted;
    if (heights.size() > 0 && height > 0) {
        for (std::size_t s = heights.index_at(p); s < heights.size(); ++s) {
            if (heights.offset_of(s) >= p + height)
                break;
            wanted.push_back(s);
        }
    }
    const std::optional<std::size_t> pinned_slot =
        pinned && *pinned < data_count() ? std::optional(slot_of(*pinned)) : std::nullopt;

    auto is_ghost_slot = [this](std::size_t s) { return !data_of(s).has_value(); };
    // Rows no longer in view go back to the pool first, so the new ones can reuse them.
    for (auto it = bound.begin(); it != bound.end();) {
        const bool keep =
            std::binary_search(wanted.begin(), wanted.end(), it->first) || it->first == pinned_slot;
        if (keep) {
            ++it;
            continue;
        }
        release(it->second);
        it = bound.erase(it);
    }
    visible = {0, 0};
    bool first = true;
    for (const auto s : wanted) {
        RowSlot* row = nullptr;
        const double h = heights.height(s);
        if (is_ghost_slot(s)) {
            double full = 0;
            for (auto& g : ghosts) {
                if (g.slot == s) {
                    row = g.row;
                    full = g.full_height;
                }
            }
            if (!row)
                continue;  // it left while off screen: nothing to draw
            row->set_content_height(static_cast<int>(std::lround(full)));
        } else {
            const std::size_t d = *data_of(s);
            if (first) {
                visible.first = d;
                first = false;
            }
            visible.second = d + 1;
            auto found = bound.find(s);
            if (found == bound.end()) {
                row = take_row();
                bind(row, d);
                bound.emplace(s, row);
            } else {
                row = found->second;
            }
            row->set_content_height(0);
        }
        row->set_child_visible(true);
        const int y = static_cast<int>(std::lround(heights.offset_of(s) - p));
        row->size_allocate(Gtk::Allocation(0, y, width, static_cast<int>(std::lround(h))), -1);
    }
    // The pinned row, out of view: kept (so keyboard focus stays in it) and placed above the view.
    if (pinned_slot && !std::binary_search(wanted.begin(), wanted.end(), *pinned_slot)) {
        auto found = bound.find(*pinned_slot);
        RowSlot* row = nullptr;
        if (found == bound.end()) {
            row = take_row();
            bind(row, *pinned);
            bound.emplace(*pinned_slot, row);
        } else {
            row = found->second;
        }
        const int h = static_cast<int>(std::lround(heights.height(*pinned_slot)));
        row->set_child_visible(true);
        row->size_allocate(Gtk::Allocation(0, -h - 1, width, h), -1);
    }
    // A small pool is enough: rows beyond what the view needs go.
    const std::size_t spare = 4;
    while (pool.size() > spare) {
        destroy(pool.back());
        pool.pop_back();
    }
}

VirtualList::VirtualList(RowFactory& factory) : state_(std::make_unique<State>(factory)) {
    auto& s = *state_;
    s.canvas = Gtk::make_managed<ListCanvas>(s);
    s.scrolled.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    s.scrolled.set_child(*s.canvas);
    s.scrolled.set_name("virtual-list-scroller");
    s.scrolled.set_vexpand(true);
    s.scrolled.set_hexpand(true);
}

VirtualList::~VirtualList() {
    auto& s = *state_;
    if (s.tick_id != 0)
        gtk_widget_remove_tick_callback(GTK_WIDGET(s.canvas->Gtk::Widget::gobj()), s.tick_id);
    for (auto& [slot, row] : s.bound)
        s.destroy(row);
    for (auto* row : s.pool)
        s.destroy(row);
    for (auto& g : s.ghosts) {
        if (g.row)
            s.destroy(g.row);
    }
    s.bound.clear();
    s.pool.clear();
    s.ghosts.clear();
    s.scrolled.unset_child();
}

Gtk::Widget& VirtualList::widget() {
    return state_->scrolled;
}

Gtk::Widget& VirtualList::list_widget() {
    return *state_->canvas;
}

void VirtualList::set_accessible_label(const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(state_->canvas->Gtk::Widget::gobj()),
                                   GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void VirtualList::reset(std::size_t count, double row_height) {
    auto& s = *state_;
    for (auto& [slot, row] : s.bound)
        s.release(row);
    s.bound.clear();
    for (auto& g : s.ghosts) {
        if (g.row)
            s.release(g.row);
    }
    s.ghosts.clear();
    s.heights.reset(count, row_height);
    s.top = {};
    s.relayout();
}

std::size_t VirtualList::size() const {
    return state_->data_count();
}

void VirtualList::set_extra(std::size_t index, double extra) {
    auto& s = *state_;
    if (index >= s.data_count())
        return;
    // Views measure every frame; an unchanged height must not cost a layout.
    const std::size_t slot = s.slot_of(index);
    if (s.heights.extra(slot) == extra)
        return;
    s.heights.set_extra(slot, extra);
    s.relayout();
}

double VirtualList::item_top(std::size_t index) const {
    return state_->heights.offset_of(state_->slot_of(index));
}

void VirtualList::splice(std::size_t index, std::size_t removed, std::size_t inserted) {
    auto& s = *state_;
    index = std::min(index, s.data_count());
    removed = std::min(removed, s.data_count() - index);
    const std::size_t from = s.slot_of(index);
    const std::size_t to = removed == 0 ? from : s.slot_of(index + removed - 1) + 1;
    s.replace_slots(from, to, inserted);
    s.relayout();
}

void VirtualList::remove_with_exit(std::size_t index, std::chrono::milliseconds duration) {
    auto& s = *state_;
    if (index >= s.data_count())
        return;
    const std::size_t slot = s.slot_of(index);
    Ghost ghost;
    ghost.slot = slot;
    ghost.full_height = s.heights.height(slot);
    ghost.duration = duration;
    if (auto found = s.bound.find(slot); found != s.bound.end()) {
        ghost.row = found->second;
        s.bound.erase(found);
    }
    const auto at = std::lower_bound(s.ghosts.begin(), s.ghosts.end(), slot,
                                     [](const Ghost& g, std::size_t v) { return g.slot < v; });
    s.ghosts.insert(at, ghost);
    if (s.pinned && *s.pinned == index)
        s.pinned.reset();
    else if (s.pinned && *s.pinned > index)
        --*s.pinned;
    s.ensure_ticking();
    s.relayout();
}

void VirtualList::rebind(std::size_t index, std::size_t count) {
    auto& s = *state_;
    for (std::size_t d = index; d < index + count && d < s.data_count(); ++d) {
        if (auto found = s.bound.find(s.slot_of(d)); found != s.bound.end())
            s.bind(found->second, d);
    }
}

void VirtualList::rebind_all() {
    auto& s = *state_;
    for (auto& [slot, row] : s.bound) {
        if (auto d = s.data_of(slot))
            s.bind(row, *d);
    }
}

list::LogicalTop VirtualList::top() const {
    return state_->data_top(state_->top);
}

void VirtualList::set_top(list::LogicalTop top) {
    auto& s = *state_;
    if (s.data_count() == 0)
        return;
    top.index = std::min(top.index, s.data_count() - 1);
    s.top = {s.slot_of(top.index), top.offset};
    s.clamp_top();
    s.relayout();
}

void VirtualList::reveal(std::size_t index) {
    auto& s = *state_;
    if (index >= s.data_count())
        return;
    const std::size_t slot = s.slot_of(index);
    const double item_top_px = s.heights.offset_of(slot);
    const double item_bottom = item_top_px + s.heights.height(slot);
    const double view = s.canvas->get_height();
    const double pixel = list::pixel_of(s.heights, s.top);
    if (item_top_px < pixel)
        s.top = {slot, 0};
    else if (item_bottom > pixel + view)
        s.top = list::top_at(s.heights, std::max(0.0, item_bottom - view));
    s.relayout();
}

std::pair<std::size_t, std::size_t> VirtualList::visible_range() const {
    return state_->visible;
}

Subscription VirtualList::on_scrolled(std::function<void(list::LogicalTop)> callback) {
    return state_->scrolled_callbacks.add(std::move(callback));
}

void VirtualList::set_pinned(std::optional<std::size_t> index) {
    if (state_->pinned == index)
        return;
    state_->pinned = index;
    state_->relayout();
}

Gtk::Widget* VirtualList::row_widget(std::size_t index) const {
    auto& s = *state_;
    if (index >= s.data_count())
        return nullptr;
    const auto found = s.bound.find(s.slot_of(index));
    return found == s.bound.end() ? nullptr : &found->second->content();
}

std::size_t VirtualList::live_rows() const {
    return state_->created;
}

bool VirtualList::layout_pending() const {
    return state_->layout_pending;
}

std::uint64_t VirtualList::layouts() const {
    return state_->layouts;
}

std::size_t VirtualList::ghosts() const {
    return state_->ghosts.size();
}

void VirtualList::set_clock(const Clock* clock) {
    state_->clock = clock;
}

void VirtualList::set_reduced_motion(bool reduced) {
    state_->reduced_motion = reduced;
}

}  // namespace parvex_client::ui
