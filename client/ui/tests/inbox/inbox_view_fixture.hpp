// The thread list view on a window of its own, fed by a stand-in source: a whole view of rows of
// which one window is loaded, the list layout and day headings as the client keeps them, and the
// events the view reports.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "parvex_client/inbox/thread_list.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/kit/roles.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/inbox/thread_list_view.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/list/virtual_list.hpp"
#include "parvex_client/ui/palette.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace inbox_view_test {

using namespace std::chrono_literals;
namespace inbox = parvex_client::inbox;
namespace gui = parvex_client::ui::gui_testing;
using inbox::ListEvent;
using parvex_client::list::LogicalTop;
using parvex_protocol::snapshot::ThreadRow;

inline constexpr std::int64_t kNow = 1710417600000;  // 2024-03-14 12:00 UTC
inline constexpr std::int64_t kHour = 3600000;

inline const parvex_client::kit::dates::DateLabels& utc_labels() {
    namespace dates = parvex_client::kit::dates;
    static const dates::DateLabels labels({"en-US-u-hc-h23", "UTC"}, dates::named_zone("UTC"));
    return labels;
}

class FixedClock final : public parvex_client::Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    std::chrono::steady_clock::time_point now_{100s};
};

// A view of `count` rows, ten per hour going back from now (so a new day begins every 240
// rows), with one window of rows loaded.
class FakeSource final : public inbox::ListSource {
  public:
    explicit FakeSource(std::size_t count = 200) {
        for (std::size_t i = 0; i < count; ++i) {
            ThreadRow r;
            r.id = "t" + std::to_string(i);
            r.subject = "Subject " + std::to_string(i);
            r.snippet = "Snippet " + std::to_string(i);
            r.from = "Sender " + std::to_string(i);
            r.date = kNow - static_cast<std::int64_t>(i) * kHour / 10;
            r.message_count = 1;
            r.active_labels = {"INBOX"};
            r.unread = i % 3 == 0;
            all.push_back(std::move(r));
        }
        load(0);
    }

    // Loads the window at `start` (up to `window_rows` rows).
    void load(std::uint64_t at) {
        start = at;
        loaded.assign(
            all.begin() + static_cast<long>(std::min<std::size_t>(at, all.size())),
            all.begin() + static_cast<long>(std::min<std::size_t>(at + window_rows, all.size())));
        ++revision;
    }
    // The row leaves the view, as an optimistic triage makes it.
    void remove(const std::string& id, bool with_exit = true) {
        std::erase_if(all, [&](const ThreadRow& r) { return r.id == id; });
        load(start);
        if (with_exit)
            exit_list.push_back({id, std::nullopt, std::nullopt, ++serial});
    }

    inbox::ThreadListModel column(const inbox::ColumnFacts& facts) override {
        inbox::ThreadListModel m = base;
        m.metrics = inbox::row_metrics(false, facts.column_width, narrow, true);
        m.total = all.size();
        m.window_start = start;
        if (m.body == inbox::ListBody::kNothing)
            m.body = all.empty() ? inbox::ListBody::kEmpty : inbox::ListBody::kList;
        m.list_label = "Inbox conversations";
        return m;
    }
    inbox::SyncOps sync(std::size_t item_count, LogicalTop top,
                        const inbox::RowMetrics& metrics) override {
        inbox::SyncInputs in;
        in.view_key = key;
        in.item_count = item_count;
        in.top = top;
        in.total = all.size();
        in.rows = inbox::MeasuredKey{loaded.data(), revision, start, loaded.size()};
        in.metrics = metrics;
        in.scope = scope();
        const auto ops = inbox::sync_list_state(layout, in);
        if (ops.reset)
            heads.clear();
        inbox::update_groups(heads, start, loaded, all.size(), metrics.inbox, kNow, utc_labels());
        ++syncs;
        return ops;
    }
    inbox::RowContext row_context(const inbox::RowMetrics& metrics, std::int64_t) override {
        inbox::RowContext c;
        c.metrics = metrics;
        c.cursor = cursor;
        c.checked = &checked;
        c.select_mode = select_mode;
        c.hovered = hovered;
        c.folder = "Inbox";
        c.now_ms = kNow;
        c.dates = &utc_labels();
        return c;
    }
    inbox::ListItem item(std::size_t index, const inbox::RowContext& c) override {
        inbox::ListItem item;
        if (auto h = heads.find(index); h != heads.end())
            item.heading = h->second;
        item.last = index + 1 == all.size();
        if (index >= start && index < start + loaded.size()) {
            item.kind = inbox::ListItem::Kind::kRow;
            item.row = inbox::thread_row_view(loaded[index - start], c, true);
        } else {
            item.kind = inbox::ListItem::Kind::kPlaceholder;
            item.bars = inbox::skeleton_bars(index);
        }
        return item;
    }
    parvex_client::app::SnapshotScope scope() override {
        parvex_client::app::SnapshotScope s;
        s.offset = start;
        return s;
    }
    std::vector<inbox::RowExitView> exits() override { return exit_list; }
    std::optional<LogicalTop> take_scroll() override { return std::exchange(scroll, {}); }
    std::optional<std::size_t> take_reveal() override { return std::exchange(reveal, {}); }
    std::optional<std::size_t> take_split_tab_reveal() override {
        return std::exchange(split_tab_reveal, {});
    }
    const std::map<std::uint64_t, std::string>& headings() override { return heads; }
    std::pair<std::uint64_t, std::vector<std::string>> window() override {
        std::vector<std::string> ids;
        for (const auto& r : loaded)
            ids.push_back(r.id);
        return {start, ids};
    }
    std::optional<inbox::RowMenuModel> row_menu() override { return menu; }
    void place_rows(std::map<std::string, parvex_client::list::Rect> rows) override {
        placed = std::move(rows);
    }
    void handle(const ListEvent& event) override {
        if (event.kind == ListEvent::Kind::kScrolled) {
            last_top = event.top;
            return;
        }
        events.push_back(event);
    }

    std::vector<ThreadRow> all;
    std::vector<ThreadRow> loaded;
    std::uint64_t start = 0;
    std::size_t window_rows = 50;
    std::uint64_t revision = 0;
    std::string key = "inbox";
    bool narrow = false;
    inbox::ListLayoutState layout;
    std::map<std::uint64_t, std::string> heads;
    inbox::ThreadListModel base;
    std::optional<std::string> cursor;
    std::optional<std::string> hovered;
    std::set<std::string> checked;
    bool select_mode = false;
    std::vector<inbox::RowExitView> exit_list;
    std::uint64_t serial = 0;
    std::optional<LogicalTop> scroll;
    std::optional<std::size_t> reveal;
    std::optional<std::size_t> split_tab_reveal;
    std::optional<inbox::RowMenuModel> menu;
    std::vector<ListEvent> events;
    std::optional<LogicalTop> last_top;
    std::map<std::string, parvex_client::list::Rect> placed;
    int syncs = 0;
};

class InboxViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui::init()) << "no display: run under scripts/with-display";
        colors_ = parvex_theme::colors::MailColors::current(nullptr, false);
        palette_ = std::make_unique<parvex_client::ui::PaletteStyle>();
        palette_->apply(colors_);
        window_ = std::make_unique<Gtk::Window>();
        window_->add_css_class("parvex");
        window_->set_decorated(false);
        window_->set_default_size(900, 600);
        host_ = std::make_unique<parvex_client::ui::WindowHost>(*window_);
    }
    void TearDown() override {
        view_.reset();
        host_.reset();
        window_.reset();
        palette_.reset();
    }

    void make(std::size_t rows = 200, parvex_client::FocusHandle split_tabs = {}) {
        source_ = std::make_unique<FakeSource>(rows);
        view_ = std::make_unique<parvex_client::ui::ThreadListView>(
            *source_, *host_, parvex_client::FocusHandle{}, split_tabs);
        view_->set_colors(colors_);
        view_->set_clock(&clock_);
        host_->layers().set_screen(&view_->widget());
        sync();
        ASSERT_TRUE(gui::show(*window_));
        ASSERT_TRUE(settled());
    }
    void sync() {
        inbox::ColumnFacts facts;
        facts.window_width = 900;
        facts.column_width = 900;
        facts.docked_openness = 0;
        facts.now_ms = kNow;
        view_->sync(facts);
    }
    // Syncs and waits for the list's next layout.
    bool frame() {
        sync();
        return settled();
    }
    bool settled() {
        auto& list = view_->list();
        return gui::pump_until([&] {
            return !list.widget().get_mapped() ||
                   (!list.layout_pending() && list.list_widget().get_height() > 0);
        });
    }
    Gtk::Widget& root() { return view_->widget(); }
    Gtk::Widget* named(std::string_view name) { return gui::find_by_name(root(), name); }
    Gtk::Widget* row(std::size_t index) { return view_->list().row_widget(index); }
    std::string id_at(std::size_t index) {
        auto* w = row(index);
        return w ? std::string(w->get_name()) : std::string("<none>");
    }
    double y_of(Gtk::Widget* w) {
        const auto b = w ? gui::bounds(*w, view_->list().list_widget()) : std::nullopt;
        return b ? b->y : -1e9;
    }
    gui::Rgba8 colour_of(parvex_client::kit::Role role) const {
        const auto c =
            parvex_theme::colors::to_rgba(parvex_client::kit::role_colour(colors_, role));
        auto ch = [](float v) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        };
        return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
    }
    std::size_t count(ListEvent::Kind kind) const {
        return static_cast<std::size_t>(
            std::count_if(source_->events.begin(), source_->events.end(),
                          [&](const ListEvent& e) { return e.kind == kind; }));
    }
    // The last event of a kind (a default one when there is none).
    ListEvent last(ListEvent::Kind kind) const {
        for (auto it = source_->events.rbegin(); it != source_->events.rend(); ++it) {
            if (it->kind == kind)
                return *it;
        }
        return ListEvent{};
    }

    parvex_theme::colors::MailColors colors_;
    std::unique_ptr<parvex_client::ui::PaletteStyle> palette_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<parvex_client::ui::WindowHost> host_;
    std::unique_ptr<FakeSource> source_;
    std::unique_ptr<parvex_client::ui::ThreadListView> view_;
    FixedClock clock_;
};

// Exits animate only while the desktop allows animations; the GUI tests turn them off.
class AnimationsOn {
  public:
    AnimationsOn() { Gtk::Settings::get_default()->property_gtk_enable_animations() = true; }
    ~AnimationsOn() { Gtk::Settings::get_default()->property_gtk_enable_animations() = false; }
};

}  // namespace inbox_view_test
