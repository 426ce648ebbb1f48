#include "parvex_client/ui/search/search_panel_view.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/search/search_panel_view.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

// Above the screen and the reader menu, below the pickers and dialogs.
constexpr int kSearchPanelPriority = 20;
constexpr int kSearchPanelMaxHeight = 420;

using search::SearchPanelModel;
using search::SuggestionItem;

void install_search_panel_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".search-panel { background-color: @raised; border: 1px solid @line;"
        " border-radius: 18px; padding: 4px 0; }"
        ".search-row { border-radius: 10px; padding: 0 8px; margin: 0 8px; }"
        ".search-chip { border-radius: 9999px; }"
        ".search-chip-off { border: 1px solid @line; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void panel_accessible(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

Gtk::Widget* panel_find_named(Gtk::Widget& root, std::string_view name) {
    if (std::string(root.get_name()) == name)
        return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = panel_find_named(*child, name))
            return found;
    }
    return nullptr;
}

double wall_now_ms() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

struct SearchPanelView::State {
    WindowHost& host;
    app::MailApp& app;
    Subscription sync;
    SearchPanelModel shown;
    std::optional<LayerId> layer;
    Gtk::Box* card = nullptr;
    Gtk::ScrolledWindow* scroller = nullptr;
    Gtk::Box* content = nullptr;
    Gtk::Widget* anchor = nullptr;
    Gtk::Entry* field = nullptr;
    std::vector<std::unique_ptr<kit::ButtonFrame>> frames;

    State(WindowHost& h, app::MailApp& a) : host(h), app(a) {}

    // The field's Up, Down and Return move and choose the panel's rows while suggestions show.
    void watch_field(Gtk::Entry& entry) {
        if (field == &entry)
            return;
        field = &entry;
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType) {
                const int phase = app.search_phase();
                if ((phase != 1 && phase != 2) || app.input_preedit)
                    return false;
                switch (keyval) {
                    case GDK_KEY_Up:
                    case GDK_KEY_KP_Up:
                        return notify(app.move_search_highlight(-1));
                    case GDK_KEY_Down:
                    case GDK_KEY_KP_Down:
                        return notify(app.move_search_highlight(1));
                    case GDK_KEY_Return:
                    case GDK_KEY_KP_Enter:
                    case GDK_KEY_ISO_Enter:
                        app.activate_search_row(std::nullopt, false);
                        return notify(true);
                    default:
                        return false;
                }
            },
            false);
        entry.add_controller(keys);
    }

    bool notify(bool used) {
        if (used)
            host.notify();
        return used;
    }

    void on_sync(const WindowFacts&) {
        if (layer && !host.layers().is_open(*layer))
            forget();
        // The toolbar keeps its field for the window's life: looked up once, while searching.
        if (!anchor && app.search_phase() != 0) {
            anchor = panel_find_named(host.window(), "search-field");
            if (auto* entry = dynamic_cast<Gtk::Entry*>(
                    anchor ? panel_find_named(*anchor, "mail-search") : nullptr))
                watch_field(*entry);
        }
        auto model = search::search_panel_model(app, wall_now_ms());
        const bool wanted = model.face != SearchPanelModel::Face::None && anchor &&
                            anchor->get_mapped() && anchor->get_width() > 0;
        if (!wanted) {
            close_layer();
            shown = SearchPanelModel{};
            return;
        }
        if (!layer)
            open();
        card->set_size_request(std::max(anchor->get_width(), 360), -1);
        if (model == shown)
            return;
        fill(model);
        shown = std::move(model);
    }

    void forget() {
        layer.reset();
        card = nullptr;
        scroller = nullptr;
        content = nullptr;
        frames.clear();
        shown = SearchPanelModel{};
    }

    void close_layer() {
        if (!layer)
            return;
        const LayerId id = *layer;
        forget();
        host.layers().close(id);
    }

    void open() {
        kit::ensure_kit_style();
        install_search_panel_style();
        card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        card->set_name("search-panel");
        card->add_css_class("search-panel");
        // Its own size, placed under the field; never the whole window.
        card->set_halign(Gtk::Align::START);
        card->set_valign(Gtk::Align::START);
        card->set_hexpand(false);
        card->set_vexpand(false);
        scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller->set_propagate_natural_height(true);
        scroller->set_max_content_height(kSearchPanelMaxHeight);
        content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        scroller->set_child(*content);
        card->append(*scroller);
        layer = host.layers().open(*card, {.name = "search-panel",
                                           .priority = kSearchPanelPriority,
                                           .anchor = anchor,
                                           .anchor_point = AnchorPoint::kTopLeft,
                                           .gap = 6});
    }

    Gtk::Box* heading_row(const SuggestionItem& item) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        row->set_size_request(-1, 30);
        row->set_margin_start(44);
        row->set_margin_end(16);
        auto* text = kit::make_text(item.title, kit::Role::kMutedText, 12, 500);
        text->set_valign(Gtk::Align::END);
        text->set_margin_bottom(6);
        text->set_hexpand(true);
        text->set_xalign(0);
        row->append(*text);
        if (item.clear) {
            auto clear = std::make_unique<kit::ButtonFrame>(
                kit::button("search-clear-recents", "Clear", std::nullopt, {}));
            clear->accessibility_label("Clear").height(20).padding(4, 4);
            clear->widget().set_valign(Gtk::Align::END);
            clear->on_click([this] {
                search::PanelEvent e;
                e.kind = search::PanelEvent::Kind::ClearRecent;
                app.search_panel_event(e);
                host.notify();
            });
            row->append(clear->widget());
            frames.push_back(std::move(clear));
        }
        return row;
    }

    Gtk::Widget* suggestion_row(const SuggestionItem& item) {
        using Kind = SuggestionItem::Kind;
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_name(item.id);
        row->add_css_class("search-row");
        row->set_size_request(-1, item.kind == Kind::Recent ? 32 : 36);
        row->set_cursor(Gdk::Cursor::create("pointer"));
        panel_accessible(*row, item.label);
        if (item.highlighted)
            kit::set_bg(*row, kit::Role::kRowCursor);
        auto* lead = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
        lead->set_size_request(20, -1);
        lead->set_halign(Gtk::Align::CENTER);
        lead->set_valign(Gtk::Align::CENTER);
        if (item.kind == Kind::Person || (item.kind == Kind::Recent && item.sender)) {
            const std::string& address = item.detail.empty() ? item.title : item.detail;
            lead->append(*kit::make_avatar(item.detail.empty() ? "" : item.title, address,
                                           std::nullopt, 20));
        } else {
            auto* icon = make_icon(item.kind == Kind::Conversation ? icons::IconName::kMessage
                                                                   : icons::IconName::kSearch,
                                   14);
            kit::set_fg(*icon, kit::Role::kHintText);
            lead->append(*icon);
        }
        row->append(*lead);
        auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        body->set_hexpand(true);
        if (item.kind == Kind::Search) {
            auto* text = kit::make_text("Search all mail for \u201c" + item.title + "\u201d",
                                        kit::Role::kForeground, 13);
            text->set_ellipsize(Pango::EllipsizeMode::END);
            text->set_xalign(0);
            text->set_hexpand(true);
            body->append(*text);
        } else {
            auto* title = kit::make_text(item.title, kit::Role::kForeground, 13);
            title->set_ellipsize(Pango::EllipsizeMode::END);
            title->set_xalign(0);
            body->append(*title);
            if (!item.detail.empty()) {
                auto* detail = kit::make_text(item.detail, kit::Role::kHintText, 12);
                detail->set_ellipsize(Pango::EllipsizeMode::END);
                detail->set_xalign(0);
                detail->set_hexpand(true);
                body->append(*detail);
            } else {
                title->set_hexpand(true);
            }
        }
        row->append(*body);
        if (!item.count.empty())
            row->append(*kit::make_text(item.count, kit::Role::kHintText, 12));
        if (item.highlighted)
            row->append(*kit::make_text("\u21a9", kit::Role::kHintText, 12));
        auto click = Gtk::GestureClick::create();
        const std::size_t index = item.row;
        click->signal_released().connect([this, index](int, double, double) {
            app.activate_search_row(index, true);
            host.notify();
        });
        row->add_controller(click);
        return row;
    }

    Gtk::Widget* filters_bar(const SearchPanelModel& m) {
        auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        bar->set_name("search-filters");
        bar->set_size_request(-1, 40);
        bar->set_margin_start(16);
        bar->set_margin_end(16);
        for (const auto& chip : m.chips) {
            kit::ButtonLook look;
            look.selected = chip.active;
            auto frame = std::make_unique<kit::ButtonFrame>(chip.id, look);
            frame->accessibility_label(chip.accessible).height(24).padding(10, 10).gap(4);
            frame->widget().add_css_class("search-chip");
            if (!chip.active)
                frame->widget().add_css_class("search-chip-off");
            frame->widget().set_valign(Gtk::Align::CENTER);
            if (chip.filter == search::QuickFilter::Attachments) {
                auto* icon = make_icon(icons::IconName::kAttach, 12);
                kit::set_fg(*icon, kit::Role::kControlText);
                frame->append(*icon);
            }
            frame->append(
                *kit::make_text(chip.label, kit::Role::kControlText, 12, chip.active ? 500 : 400));
            const auto filter = chip.filter;
            frame->on_click([this, filter] {
                app.toggle_search_filter(filter);
                host.notify();
            });
            bar->append(frame->widget());
            frames.push_back(std::move(frame));
        }
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        spacer->set_size_request(8, -1);
        bar->append(*spacer);
        auto* count = kit::make_text(m.count, kit::Role::kMutedText, 12);
        count->set_name("search-count");
        bar->append(*count);
        if (m.incomplete) {
            auto* note = kit::make_text("may be incomplete", kit::Role::kMutedText, 12);
            note->set_name("search-incomplete");
            note->set_ellipsize(Pango::EllipsizeMode::END);
            if (!m.note.empty())
                note->set_tooltip_text(m.note);
            bar->append(*note);
        }
        const auto small = [&](const char* id, const char* label, search::PanelEvent::Kind kind) {
            auto frame =
                std::make_unique<kit::ButtonFrame>(kit::button(id, label, std::nullopt, {}));
            frame->accessibility_label(label).height(24).padding(8, 8);
            frame->widget().set_valign(Gtk::Align::CENTER);
            frame->on_click([this, kind] {
                search::PanelEvent e;
                e.kind = kind;
                app.search_panel_event(e);
                host.notify();
            });
            bar->append(frame->widget());
            frames.push_back(std::move(frame));
        };
        if (m.retry)
            small("search-retry", "Retry Gmail", search::PanelEvent::Kind::Retry);
        small("search-save-split", "Save as Split", search::PanelEvent::Kind::SaveAsSplit);
        return bar;
    }

    void fill(const SearchPanelModel& m) {
        while (auto* child = content->get_first_child())
            content->remove(*child);
        frames.clear();
        if (m.face == SearchPanelModel::Face::Filters) {
            content->append(*filters_bar(m));
            return;
        }
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        list->set_name("search-suggestions");
        list->set_margin_bottom(8);
        if (m.items.empty() || m.items.front().kind != SuggestionItem::Kind::Heading ||
            m.items.front().title != "Recent") {
            auto* spacer = Gtk::make_managed<Gtk::Box>();
            spacer->set_size_request(-1, 8);
            list->append(*spacer);
        }
        for (const auto& item : m.items) {
            switch (item.kind) {
                case SuggestionItem::Kind::Heading:
                    list->append(*heading_row(item));
                    break;
                case SuggestionItem::Kind::NoRecent: {
                    auto* none = kit::make_text(item.title, kit::Role::kMutedText, 13);
                    none->set_xalign(0);
                    none->set_margin_start(44);
                    none->set_margin_top(4);
                    list->append(*none);
                    break;
                }
                default:
                    list->append(*suggestion_row(item));
                    break;
            }
        }
        content->append(*list);
    }
};

SearchPanelView::SearchPanelView(WindowHost& host, app::MailApp& app)
    : state_(std::make_unique<State>(host, app)) {
    auto* s = state_.get();
    s->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
}

SearchPanelView::~SearchPanelView() {
    state_->sync.reset();
    state_->close_layer();
}

const search::SearchPanelModel& SearchPanelView::model() const {
    return state_->shown;
}

}  // namespace parvex_client::ui
