#include "parvex_client/ui/inbox/thread_list_view.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/root.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "chrome_widgets.hpp"
#include "inbox_widgets.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

namespace inbox = parvex_client::inbox;
using inbox::ListEvent;
using inbox_view::DraftRow;
using inbox_view::ListRow;

std::int64_t wall_ms() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

struct ThreadListView::State final : RowFactory {
    inbox::ListSource& source;
    LayerHost& layers;
    inbox_view::ListColours colours;
    inbox_view::EventSink sink;

    Gtk::Box root{Gtk::Orientation::VERTICAL, 0};
    Gtk::Box bar_content{Gtk::Orientation::HORIZONTAL, 0};
    std::unique_ptr<kit::TitleBar> title_bar;
    std::unique_ptr<inbox_view::NavigationRow> navigation;
    std::unique_ptr<inbox_view::BulkBar> bulk;
    std::unique_ptr<inbox_view::SearchToolbar> search;
    std::unique_ptr<inbox_view::Bands> bands;
    std::unique_ptr<inbox_view::EmptyStateView> empty;

    Gtk::Overlay body;  // "thread-list"
    Gtk::Box blocker;   // over a stale or preview list
    std::unique_ptr<VirtualList> list;
    Gtk::ScrolledWindow drafts_scroller;
    Gtk::Box drafts_box{Gtk::Orientation::VERTICAL, 0};
    std::map<std::string, DraftRow*> draft_rows;
    Subscription scrolled;

    inbox::ThreadListModel model;
    bool synced = false;
    inbox::RowMetrics metrics;
    app::SnapshotScope scope;
    std::int64_t now_ms = 0;
    std::optional<std::size_t> padded;  // the index carrying the bottom room
    std::set<std::uint64_t> exits_seen;
    std::pair<std::uint64_t, std::vector<std::string>> window;  // as last drawn

    Gtk::PopoverMenu* menu = nullptr;
    std::optional<inbox::RowMenuModel> menu_shown;
    bool menu_closing = false;

    State(inbox::ListSource& s, LayerHost& l) : source(s), layers(l) {}
    bool alive = true;  // false while the view is taken down: no more events
    sigc::connection placing;
    void tell(const ListEvent& e) {
        if (alive)
            source.handle(e);
    }

    // ---- RowFactory ----
    Gtk::Widget* create_row() override { return Gtk::make_managed<ListRow>(sink, colours); }
    void bind_row(Gtk::Widget& row, std::size_t index) override {
        auto& r = dynamic_cast<ListRow&>(row);
        r.set_ghost(false);
        const auto context = source.row_context(metrics, now_ms);
        r.bind(paced(index, source.item(index, context), r), metrics, scope);
        last_label = r.item().row.accessibility_label;
    }

    // Pacing: a row that starts showing a conversation it did not show lays out all its texts,
    // the costliest thing a frame of scrolling does. When a list window arrives while its rows
    // are on screen as placeholders, they all would in one frame, on top of the rows scrolling
    // in; so a frame shows at most `kFreshRowsPerFrame` new conversations and the rest keep their
    // placeholder until the next frames (a tick on the list's clock keeps them coming).
    static constexpr int kFreshRowsPerFrame = 12;
    std::int64_t paced_frame = -1;
    int fresh_left = kFreshRowsPerFrame;
    bool held_back = false;
    guint pacing_tick = 0;

    inbox::ListItem paced(std::size_t index, inbox::ListItem item, const ListRow& row) {
        if (item.kind != inbox::ListItem::Kind::kRow)
            return item;
        const auto& shown = row.item();
        if (shown.kind == inbox::ListItem::Kind::kRow && shown.row.id == item.row.id)
            return item;
        // Unrealized (no frames yet): nothing to spread.
        auto* clock = gtk_widget_get_frame_clock(list->list_widget().gobj());
        if (!clock)
            return item;
        const std::int64_t frame = gdk_frame_clock_get_frame_counter(clock);
        if (frame != paced_frame) {
            paced_frame = frame;
            fresh_left = kFreshRowsPerFrame;
        }
        if (fresh_left > 0) {
            --fresh_left;
            return item;
        }
        item.kind = inbox::ListItem::Kind::kPlaceholder;
        item.bars = inbox::skeleton_bars(index);
        item.row = {};
        hold_back();
        return item;
    }

    void hold_back() {
        held_back = true;
        if (pacing_tick != 0)
            return;
        pacing_tick = gtk_widget_add_tick_callback(
            list->list_widget().gobj(),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                auto* self = static_cast<State*>(data);
                if (self->bind_held_back())
                    return G_SOURCE_CONTINUE;
                self->pacing_tick = 0;
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    // Each frame while rows were held back: the rows in view that still wait get their
    // conversation, as many as the frame allows. False once none waits.
    bool bind_held_back() {
        held_back = false;
        const auto [first, end] = list->visible_range();
        if (end <= first)
            return false;
        const auto context = source.row_context(metrics, now_ms);
        for (std::size_t i = first; i < end; ++i) {
            auto* row = bound(i);
            if (!row || row->item().kind != inbox::ListItem::Kind::kPlaceholder)
                continue;
            auto item = source.item(i, context);
            if (item.kind != inbox::ListItem::Kind::kRow)
                continue;
            list->rebind(i);
        }
        return held_back;
    }
    void unbind_row(Gtk::Widget& row) override { row.set_opacity(1); }
    // Asked right after `bind_row` of the same index.
    std::string row_label(std::size_t) override { return last_label; }
    std::string last_label;
    bool moving = false;
    std::optional<std::chrono::steady_clock::time_point> last_sync;

    double extra_of(std::size_t index, const std::map<std::uint64_t, std::string>& headings) const {
        double extra = headings.contains(index) ? metrics.heading_height : 0;
        if (model.total > 0 && index + 1 == model.total)
            extra += inbox::kListBottomPadding;
        return extra;
    }

    void measure(std::size_t from, std::size_t to) {
        const auto& headings = source.headings();
        to = std::min(to, list->size());
        for (std::size_t i = from; i < to; ++i)
            list->set_extra(i, extra_of(i, headings));
        if (from < to)
            list->rebind(from, to - from);
    }

    void measure_all() {
        const auto& headings = source.headings();
        for (const auto& [index, text] : headings) {
            if (index < list->size())
                list->set_extra(index, extra_of(index, headings));
        }
        if (model.total > 0 && model.total <= list->size())
            list->set_extra(model.total - 1, extra_of(model.total - 1, headings));
        list->rebind_all();
    }

    ListRow* bound(std::size_t index) const {
        return dynamic_cast<ListRow*>(list->row_widget(index));
    }

    // Rows that left since the last frame: a visible one collapses as a ghost; one out of view is
    // taken out where it was, so what the user looks at stays put.
    void follow_exits() {
        for (const auto& exit : source.exits()) {
            if (!exits_seen.insert(exit.serial).second)
                continue;
            auto& ids = window.second;
            const auto at = std::find(ids.begin(), ids.end(), exit.id);
            if (at == ids.end())
                continue;
            const std::size_t index =
                static_cast<std::size_t>(window.first) + static_cast<std::size_t>(at - ids.begin());
            ids.erase(at);
            if (index >= list->size())
                continue;
            ListRow* row = bound(index);
            const auto [first, last] = list->visible_range();
            const bool in_view = row && row->item().kind == inbox::ListItem::Kind::kRow &&
                                 row->item().row.id == exit.id && index >= first && index < last;
            if (!in_view) {
                list->splice(index, 1, 0);
                continue;
            }
            const auto& headings = source.headings();
            double extra = headings.contains(index) ? metrics.heading_height : 0;
            if (!exit.heading && row->item().heading) {
                row->drop_heading();
                extra = 0;
            }
            if (exit.following_heading) {
                row->set_following_heading(exit.following_heading, metrics);
                extra += metrics.heading_height;
            }
            list->set_extra(index, extra);
            row->set_ghost(true);
            list->remove_with_exit(index, inbox::kExitTime);
        }
    }

    void sync_list() {
        follow_exits();
        const auto ops = source.sync(list->size(), list->top(), metrics);
        if (ops.reset) {
            list->reset(ops.reset->count, ops.reset->height);
            padded.reset();
            measure_all();
            list->set_top(ops.reset->top);
        } else if (ops.splice) {
            list->splice(ops.splice->index, ops.splice->removed, ops.splice->inserted);
        }
        if (ops.remeasure_all && !ops.reset) {
            const auto top = list->top();
            list->reset(static_cast<std::size_t>(model.total), metrics.item_height());
            padded.reset();
            measure_all();
            list->set_top(top);
        }
        if (ops.remeasure)
            measure(ops.remeasure->first, ops.remeasure->second);
        // The bottom room follows the last index.
        const std::optional<std::size_t> last =
            model.total > 0 ? std::optional<std::size_t>(model.total - 1) : std::nullopt;
        if (padded != last) {
            const auto& headings = source.headings();
            if (padded && *padded < list->size())
                list->set_extra(*padded, extra_of(*padded, headings));
            if (last && *last < list->size())
                list->set_extra(*last, extra_of(*last, headings));
            padded = last;
        }
        if (ops.scroll)
            list->set_top(*ops.scroll);
        if (auto top = source.take_scroll())
            list->set_top(*top);
        if (auto reveal = source.take_reveal())
            list->reveal(*reveal);
        // Rows in view follow the state around them (cursor, hover, checks, dates); a row whose
        // item is unchanged keeps its widgets as they are.
        const auto [first, end] = list->visible_range();
        if (end > first) {
            const auto context = source.row_context(metrics, now_ms);
            for (std::size_t i = first; i < end; ++i) {
                if (auto* row = bound(i))
                    row->bind(paced(i, source.item(i, context), *row), metrics, scope);
            }
        }
        window = source.window();
        place_rows();
    }

    // Where the rows in view are, in window points, for the hover that follows the list moving
    // under a still pointer: the list's place once, and each row's from the list's own heights.
    void place_rows() {
        std::map<std::string, list::Rect> placed;
        auto* root_widget = dynamic_cast<Gtk::Widget*>(body.get_root());
        graphene_rect_t canvas;
        if (!root_widget ||
            !gtk_widget_compute_bounds(list->list_widget().gobj(), root_widget->gobj(), &canvas)) {
            source.place_rows(std::move(placed));
            return;
        }
        const auto top = list->top();
        const double pixel = top.index < list->size() ? list->item_top(top.index) + top.offset : 0;
        const auto [first, end] = list->visible_range();
        for (std::size_t i = first; i < end; ++i) {
            auto* row = bound(i);
            if (!row || row->item().kind != inbox::ListItem::Kind::kRow)
                continue;
            const double heading = row->item().heading ? metrics.heading_height : 0;
            const double y = canvas.origin.y + list->item_top(i) - pixel + heading;
            placed.emplace(
                row->item().row.id,
                list::Rect{canvas.origin.x + inbox::kRowSideInset, y,
                           canvas.size.width - 2 * inbox::kRowSideInset, metrics.item_height()});
        }
        source.place_rows(std::move(placed));
    }

    void sync_drafts() {
        std::set<std::string> keep;
        Gtk::Widget* previous = nullptr;
        for (const auto& view : model.drafts) {
            keep.insert(view.id);
            auto found = draft_rows.find(view.id);
            DraftRow* row = nullptr;
            if (found == draft_rows.end()) {
                row = Gtk::make_managed<DraftRow>(sink, colours);
                draft_rows.emplace(view.id, row);
                gtk_box_insert_child_after(drafts_box.gobj(), row->Gtk::Widget::gobj(),
                                           previous ? previous->gobj() : nullptr);
            } else {
                row = found->second;
                gtk_box_reorder_child_after(drafts_box.gobj(), row->Gtk::Widget::gobj(),
                                            previous ? previous->gobj() : nullptr);
            }
            row->bind(view, model.metrics, scope);
            previous = row;
        }
        for (auto it = draft_rows.begin(); it != draft_rows.end();) {
            if (keep.contains(it->first)) {
                ++it;
                continue;
            }
            drafts_box.remove(*it->second);
            it = draft_rows.erase(it);
        }
    }

    void sync_menu() {
        auto wanted = source.row_menu();
        if (wanted == menu_shown)
            return;
        if (menu) {
            menu_closing = true;
            menu->popdown();
            menu->unparent();
            menu = nullptr;
            menu_closing = false;
        }
        menu_shown = wanted;
        if (!wanted)
            return;
        auto model_menu = Gio::Menu::create();
        auto actions = Gio::SimpleActionGroup::create();
        for (const auto& row : wanted->rows) {
            model_menu->append(row.label, "rowmenu." + row.id);
            const std::string command = row.command;
            const std::string id = wanted->id;
            actions->add_action(row.id, [this, command, id] {
                ListEvent e;
                e.kind = ListEvent::Kind::kRowMenuCommand;
                e.id = id;
                e.action = command;
                e.pointer = true;
                sink(std::move(e));
            });
        }
        body.insert_action_group("rowmenu", actions);
        menu = Gtk::make_managed<Gtk::PopoverMenu>(model_menu);
        menu->set_name("row-menu");
        menu->set_has_arrow(false);
        menu->set_parent(body);
        menu->set_position(Gtk::PositionType::BOTTOM);
        double x = wanted->point.x, y = wanted->point.y;
        if (auto* root_widget = dynamic_cast<Gtk::Widget*>(body.get_root()))
            root_widget->translate_coordinates(body, wanted->point.x, wanted->point.y, x, y);
        const Gdk::Rectangle at(static_cast<int>(x), static_cast<int>(y), 1, 1);
        menu->set_pointing_to(at);
        menu->signal_closed().connect([this] {
            if (menu_closing)
                return;
            ListEvent e;
            e.kind = ListEvent::Kind::kRowMenuClosed;
            sink(std::move(e));
        });
        menu->popup();
    }
};

ThreadListView::ThreadListView(inbox::ListSource& source, WindowHost& host,
                               FocusHandle search_focus, FocusHandle split_tabs_focus)
    : state_(std::make_unique<State>(source, host.layers())) {
    LayerHost& layers = host.layers();
    auto& s = *state_;
    inbox_view::ensure_inbox_style();
    State* raw = &s;
    s.sink = [raw](ListEvent e) { raw->tell(e); };

    s.root.set_name("inbox-view");
    s.root.add_css_class("inbox-view");
    s.root.set_hexpand(true);
    s.root.set_vexpand(true);

    s.navigation = std::make_unique<inbox_view::NavigationRow>(s.sink, layers);
    s.bulk = std::make_unique<inbox_view::BulkBar>(s.sink, layers);
    s.search = std::make_unique<inbox_view::SearchToolbar>(s.sink, s.colours);
    if (search_focus)
        host.bind_focus(search_focus, s.search->input());
    if (split_tabs_focus)
        host.bind_focus(split_tabs_focus, s.navigation->tabs());
    s.bar_content.append(s.navigation->widget());
    s.bar_content.append(s.bulk->widget());
    s.bar_content.append(s.search->widget());
    s.bulk->widget().set_visible(false);
    s.search->widget().set_visible(false);
    s.title_bar = std::make_unique<kit::TitleBar>(s.bar_content);
    s.root.append(s.title_bar->widget());

    s.bands = std::make_unique<inbox_view::Bands>(s.sink);
    s.root.append(s.bands->banner());

    s.list = std::make_unique<VirtualList>(s);
    s.list->list_widget().set_name("thread-list-rows");
    s.body.set_name("thread-list");
    s.body.set_child(s.list->widget());
    s.body.set_vexpand(true);
    s.blocker.set_name("stale-list");
    s.blocker.set_can_target(true);
    s.blocker.set_visible(false);
    {
        auto swallow = Gtk::GestureClick::create();
        swallow->set_button(0);
        swallow->signal_pressed().connect([g = swallow.get()](int, double, double) {
            g->set_state(Gtk::EventSequenceState::CLAIMED);
        });
        s.blocker.add_controller(swallow);
    }
    s.body.add_overlay(s.blocker);
    s.root.append(s.body);
    s.scrolled = s.list->on_scrolled([raw](list::LogicalTop top) {
        ListEvent e;
        e.kind = ListEvent::Kind::kScrolled;
        e.top = top;
        e.viewport = raw->list->list_widget().get_height();
        raw->tell(e);
        // The rows' places once the list has been laid out at its new position.
        if (!raw->placing.connected()) {
            raw->placing = Glib::signal_idle().connect([raw] {
                raw->place_rows();
                return false;
            });
        }
    });
    // Keys that scroll the list: the pointer's row stops being hovered until the pointer moves.
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [raw](guint keyval, guint, Gdk::ModifierType) {
            switch (keyval) {
                case GDK_KEY_Home:
                case GDK_KEY_End:
                case GDK_KEY_space:
                case GDK_KEY_Page_Up:
                case GDK_KEY_Page_Down: {
                    ListEvent e;
                    e.kind = ListEvent::Kind::kScrollKey;
                    raw->tell(e);
                    break;
                }
                default:
                    break;
            }
            return false;
        },
        false);
    s.body.add_controller(keys);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_leave().connect([raw] {
        ListEvent e;
        e.kind = ListEvent::Kind::kPointerLeft;
        raw->tell(e);
    });
    s.body.add_controller(motion);

    s.drafts_scroller.set_name("draft-list");
    s.drafts_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    s.drafts_scroller.set_vexpand(true);
    s.drafts_box.set_margin_bottom(56);
    s.drafts_scroller.set_child(s.drafts_box);
    s.root.append(s.drafts_scroller);

    s.empty = std::make_unique<inbox_view::EmptyStateView>(s.sink);
    s.root.append(s.empty->widget());
    s.root.append(s.bands->footer());
    s.root.append(s.bands->strip());
    s.drafts_scroller.set_visible(false);
    s.empty->widget().set_visible(false);
    s.bands->sync(false, {}, std::nullopt);
}

ThreadListView::~ThreadListView() {
    auto& s = *state_;
    s.alive = false;
    s.placing.disconnect();
    if (s.pacing_tick != 0)
        gtk_widget_remove_tick_callback(s.list->list_widget().gobj(), s.pacing_tick);
    s.scrolled = {};
    if (s.menu) {
        s.menu_closing = true;
        s.menu->unparent();
    }
}

Gtk::Widget& ThreadListView::widget() {
    return state_->root;
}

void ThreadListView::set_colors(const parvex_theme::colors::MailColors& colors) {
    state_->colours.apply(colors);
}

void ThreadListView::sync(const inbox::ColumnFacts& facts) {
    auto& s = *state_;
    s.now_ms = facts.now_ms > 0 ? facts.now_ms : wall_ms();
    inbox::ThreadListModel m = s.source.column(facts);
    s.metrics = m.metrics;
    s.scope = s.source.scope();
    const bool changed = !s.synced || !(m == s.model);
    s.model = std::move(m);
    const auto& model = s.model;
    if (changed) {
        // The title bar: one content of three, inset by the sidebar's share.
        const bool nav = model.title_bar == inbox::TitleBarContent::kNavigation;
        const bool bulk = model.title_bar == inbox::TitleBarContent::kBulkBar;
        const bool search = model.title_bar == inbox::TitleBarContent::kSearchToolbar;
        s.navigation->widget().set_visible(nav);
        s.bulk->widget().set_visible(bulk);
        s.search->widget().set_visible(search);
        if (nav)
            s.navigation->sync(model.navigation, model.filter);
        if (bulk)
            s.bulk->sync(model.bulk);

        const double folded = model.full_screen ? 45 : 125;
        const double inset = (1 - model.sidebar_fraction) * folded + model.sidebar_fraction * 24 -
                             (nav ? 0 : 14 * model.sidebar_fraction);
        s.title_bar->set_left_inset(static_cast<int>(std::lround(std::max(0.0, inset))));
        s.title_bar->sync(model.full_screen, 1);

        const bool list_body = model.list_body_shown;
        const bool is_list = model.body == inbox::ListBody::kList ||
                             model.body == inbox::ListBody::kStale ||
                             model.body == inbox::ListBody::kSwitchPreview;
        s.body.set_visible(list_body && is_list);
        s.blocker.set_visible(model.body == inbox::ListBody::kStale ||
                              model.body == inbox::ListBody::kSwitchPreview);
        s.blocker.set_name(model.body == inbox::ListBody::kSwitchPreview ? "switch-preview-list"
                                                                         : "stale-list");
        if (model.body == inbox::ListBody::kStale)
            s.list->widget().add_css_class("stale-list");
        else
            s.list->widget().remove_css_class("stale-list");
        s.list->set_accessible_label(model.list_label);
        s.drafts_scroller.set_visible(list_body && model.body == inbox::ListBody::kDrafts);
        s.empty->widget().set_visible(list_body && model.body == inbox::ListBody::kEmpty);
        if (model.body == inbox::ListBody::kEmpty)
            s.empty->sync(model.empty);
        if (model.body == inbox::ListBody::kDrafts)
            s.sync_drafts();
        s.bands->sync(model.banner, model.footer, model.sync_problem);
    }
    // The search field follows its text every frame (whether the tint fits depends on its width).
    if (model.title_bar == inbox::TitleBarContent::kSearchToolbar)
        s.search->sync(model.search_query, model.tint_search);
    if (model.body == inbox::ListBody::kList || model.body == inbox::ListBody::kStale ||
        model.body == inbox::ListBody::kSwitchPreview)
        s.sync_list();
    s.sync_menu();
    // The keyboard brought the focus to the split tabs: the current one scrolls into view.
    if (auto tab = s.source.take_split_tab_reveal())
        s.navigation->reveal_tab(*tab);
    // The split pill slides on the frames' time.
    const auto now = std::chrono::steady_clock::now();
    const double dt = s.last_sync ? std::chrono::duration<double>(now - *s.last_sync).count() : 0;
    s.last_sync = now;
    s.moving = s.navigation->animate(std::clamp(dt, 0.0, 0.1));
    s.synced = true;
}

bool ThreadListView::animating() const {
    return state_->moving;
}

void ThreadListView::animate(double dt_seconds) {
    state_->moving = state_->navigation->animate(dt_seconds);
}

const inbox::ThreadListModel& ThreadListView::model() const {
    return state_->model;
}

VirtualList& ThreadListView::list() {
    return *state_->list;
}

Gtk::Widget& ThreadListView::search_input() {
    return state_->search->input();
}

void ThreadListView::set_clock(const Clock* clock) {
    state_->list->set_clock(clock);
}

void ThreadListView::set_reduced_motion(bool reduced) {
    state_->list->set_reduced_motion(reduced);
}

}  // namespace parvex_client::ui
