// The reader pane (see reader_view.hpp).
#include "parvex_client/ui/reader/reader_view.hpp"

#include <gdkmm/display.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/fixed.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/pane.hpp"
#include "parvex_client/reader/pane_view.hpp"
#include "parvex_client/reader/reader_menu.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/attachment_tile.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/outline.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace reader_pane {

using commands::CommandKind;
using commands::MailCommand;
using parvex_client::kit::Role;
using reader::BodyKind;

constexpr const char* kReaderCss = R"css(
.reader-pane { background-color: @canvas; color: @text; }
.reader-card { background-color: @raised; border: 1px solid @line; border-radius: 18px; }
.reader-history-row { border-radius: 10px; }
.reader-history-row:hover { background-color: @hover; }
.reader-fold-pill { background-color: @control; border-radius: 9999px; padding: 0 10px; }
.reader-fold-line { background-color: @line; min-height: 1px; }
.reader-reminder { background-color: @control; border-radius: 9999px; }
.reader-menu { background-color: @raised; border: 1px solid @line; border-radius: 16px;
               box-shadow: 0 8px 24px @shadow_medium; padding: 6px; }
.reader-menu-row { border-radius: 14px; }
.reader-menu-row.highlighted { background-color: @hover; }
.reader-html-pending { min-height: 160px; }
.reader-quote-pill { background-color: @raised; border: 1px solid @line; border-radius: 9999px;
                     box-shadow: 0 4px 12px @shadow_soft; }
)css";

void ensure_reader_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kReaderCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void run(app::MailApp& app, CommandKind kind) {
    app.run_command(MailCommand(kind));
}

Gtk::Label* text(std::string_view content, Role role, float size, int weight = 400,
                 bool ellipsize = true) {
    auto* label = kit::make_text(content, role, size, weight);
    label->set_xalign(0);
    if (ellipsize) {
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
    } else {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    }
    return label;
}

void set_accessible_label(Gtk::Widget& widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

// Runs `handler` on a primary click of `widget` (the click stops there).
void on_press(Gtk::Widget& widget, std::function<void(double, double)> handler) {
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([handler, raw = click.get()](int, double x, double y) {
        raw->set_state(Gtk::EventSequenceState::CLAIMED);
        handler(x, y);
    });
    widget.add_controller(click);
}

reader::Rect click_anchor(Gtk::Widget& widget, double x, double y) {
    graphene_point_t in{static_cast<float>(x), static_cast<float>(y)};
    graphene_point_t out{0, 0};
    if (auto* root = widget.get_root())
        (void)!gtk_widget_compute_point(
            widget.gobj(), GTK_WIDGET(dynamic_cast<Gtk::Widget*>(root)->gobj()), &in, &out);
    return {out.x, out.y, 1, 1};
}

// The widgets of one item of the column; frames keep their click handlers alive.
struct ItemWidgets {
    Gtk::Box* root = nullptr;
    std::vector<kit::ButtonFrame> frames;
    std::vector<std::unique_ptr<kit::AttachmentTile>> tiles;
    std::unique_ptr<kit::BodyOutline> outline;
    std::string slot_id;  // the message whose body slot this item holds
};

struct PaneState {
    WindowHost& host;
    app::MailApp& app;
    BodySlotFactory make_slot;
    Gtk::Box root{Gtk::Orientation::VERTICAL};
    Gtk::Box toolbar{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box actions{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Box centre{Gtk::Orientation::VERTICAL};
    Gtk::Box subject_row{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label* subject = nullptr;
    Gtk::Label* count = nullptr;
    Gtk::Box reminder{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label* reminder_text = nullptr;
    Gtk::Overlay overlay;
    Gtk::ScrolledWindow scroll;
    Gtk::Box column{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box head{Gtk::Orientation::VERTICAL, 8};        // notice and the earlier-messages button
    Gtk::Box reply_slot{Gtk::Orientation::VERTICAL, 8};  // the inline composer and quick reply
    std::uint64_t reply_reveals = 0;
    std::vector<kit::ButtonFrame> toolbar_frames;
    std::vector<kit::ButtonFrame> head_frames;
    std::map<std::string, kit::ButtonFrame*> toolbar_by_id;
    std::unique_ptr<kit::ConversationOutline> loading;
    std::vector<ItemWidgets> items;
    std::map<std::string, std::unique_ptr<BodySlotPort>> slots;
    reader::PaneView shown;
    bool first = true;
    float written_offset = 0;
    std::uint64_t rebuilt = 0;
    Subscription upkeep;
    Subscription sync_step;
    // The popup menu.
    std::optional<LayerId> menu_layer;
    std::uint64_t menu_serial = 0;
    std::size_t menu_highlight = 0;
    std::vector<bool> menu_enabled;
    std::vector<kit::ButtonFrame> menu_frames;
    Gtk::Box* menu_box = nullptr;
    // The floating quote pill (made on first use, so it lies above the bodies' surface).
    Gtk::Box* pill = nullptr;
    std::optional<kit::ButtonFrame> pill_button;
    std::string pill_message;
    std::string pill_label;
    // The invitation reply's question.
    std::optional<LayerId> invite_layer;
    std::vector<kit::ButtonFrame> invite_frames;

    PaneState(WindowHost& h, app::MailApp& a, BodySlotFactory f)
        : host(h), app(a), make_slot(std::move(f)) {}

    void build(Gtk::Box& area) {
        ensure_reader_style();
        kit::ensure_kit_style();
        root.set_name("reader-pane");
        root.add_css_class("reader-pane");
        root.set_hexpand(true);
        root.set_vexpand(true);
        build_toolbar();
        root.append(toolbar);

        centre.set_halign(Gtk::Align::CENTER);
        centre.set_vexpand(true);
        subject_row.set_name("reader-subject");
        subject_row.set_size_request(-1, 56);
        subject_row.set_margin_start(40);
        subject_row.set_margin_end(40);
        subject = text("", Role::kForeground, 20, 600);
        subject->set_hexpand(true);
        subject_row.append(*subject);
        count = text("", Role::kMutedText, 13);
        subject_row.append(*count);
        centre.append(subject_row);

        reminder.set_name("reader-reminder");
        reminder.add_css_class("reader-reminder");
        reminder.set_size_request(-1, 36);
        reminder.set_margin_start(24);
        reminder.set_margin_end(24);
        reminder.set_margin_bottom(12);
        reminder.append(*make_icon(icons::IconName::kRemind, 14));
        reminder_text = text("", Role::kForeground, 12);
        reminder_text->set_hexpand(true);
        reminder.append(*reminder_text);
        reminder.set_visible(false);
        centre.append(reminder);

        scroll.set_name("reader-scroll");
        scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll.set_vexpand(true);
        column.set_name("reader-column");
        column.set_margin_start(24);
        column.set_margin_end(24);
        column.set_margin_top(4);
        column.set_margin_bottom(64);
        column.append(head);
        reply_slot.set_name("reader-reply-slot");
        column.append(reply_slot);
        scroll.set_child(column);
        set_accessible_label(scroll, "Conversation");
        overlay.set_child(scroll);
        overlay.set_vexpand(true);
        centre.append(overlay);
        root.append(centre);
        area.append(root);
    }

    kit::ButtonFrame& toolbar_button(const char* id, const char* label,
                                     std::optional<std::string_view> keys, icons::IconName icon,
                                     std::function<void()> click) {
        auto frame = kit::icon_button_hint(id, label, keys, icon, {});
        frame.title_bar_control();
        frame.on_click(std::move(click));
        toolbar_frames.push_back(std::move(frame));
        return toolbar_frames.back();
    }

    void build_toolbar() {
        toolbar.set_name("detail-navigation");
        toolbar.set_margin_start(12);
        toolbar.set_margin_end(12);
        toolbar.set_size_request(-1, 40);
        toolbar_frames.reserve(16);
        auto& back = toolbar_button("reader-back", "Back to List", "escape", icons::IconName::kBack,
                                    [this] { run(app, CommandKind::Back); });
        toolbar.append(back.widget());
        auto* nav = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        nav->append(toolbar_button("previous-mail", "Previous Conversation", "K",
                                   icons::IconName::kChevronUp,
                                   [this] { run(app, CommandKind::Previous); })
                        .widget());
        nav->append(toolbar_button("next-mail", "Next Conversation", "J",
                                   icons::IconName::kChevronDown,
                                   [this] { run(app, CommandKind::Next); })
                        .widget());
        toolbar.append(*nav);
        auto* spacer = Gtk::make_managed<Gtk::Box>();
        spacer->set_hexpand(true);
        toolbar.append(*spacer);
        actions.set_name("reader-thread-actions");
        const auto add = [&](const char* id, const char* label, const char* keys,
                             icons::IconName icon, CommandKind kind) {
            auto& frame = toolbar_button(id, label, keys, icon, [this, kind] { run(app, kind); });
            actions.append(frame.widget());
            toolbar_by_id[id] = &frame;
        };
        add("mark-read", "Mark as Read", "u", icons::IconName::kMarkRead, CommandKind::Read);
        add("archive", "Mark Done", "e", icons::IconName::kDone, CommandKind::Done);
        add("snooze", "Remind Me", "h", icons::IconName::kRemind, CommandKind::Snooze);
        add("star", "Star", "s", icons::IconName::kStar, CommandKind::Star);
        auto& more = toolbar_button("reader-more", "More Conversation Actions", std::nullopt,
                                    icons::IconName::kMore, {});
        Gtk::Widget* more_widget = &more.widget();
        more.on_click([this, more_widget] {
            const double w = more_widget->get_width();
            const double h = more_widget->get_height();
            app.reader_menu(click_anchor(*more_widget, w, h), false);
        });
        actions.append(more.widget());
        toolbar.append(actions);
    }

    // ---- each frame ----

    void upkeep_frame() {
        app.push_reader_theme();
        app.take_quote_requests();
        const bool overlay_up = app.reader_covered() || app.modal_open();
        app.sync_body_visibility(overlay_up);
    }

    void sync_frame() {
        const int width = scroll.get_width();
        if (width > 0)
            app.reader.column_width = static_cast<float>(root.get_width());
        auto adjustment = scroll.get_vadjustment();
        if (app.reader.scroll->offset != written_offset) {
            adjustment->set_value(app.reader.scroll->offset);  // moved by the state (a fold)
        }
        app.reader.scroll->offset = static_cast<float>(adjustment->get_value());
        written_offset = app.reader.scroll->offset;

        auto view = app.reader_pane_view();
        if (first || view != shown) {
            apply(view);
            shown = std::move(view);
            first = false;
        }
        const int body_width = static_cast<int>(app.reader_body_width());
        for (auto& [id, slot] : slots)
            slot->sync(body_width);
        scroll_to_entry();
        if (app.quick_reply_reveals != reply_reveals) {
            // Opening the quick reply brings the end of the conversation into view.
            reply_reveals = app.quick_reply_reveals;
            adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
        }
        sync_menu();
        sync_invite();
        sync_pill();
    }

    void sync_pill() {
        const auto at = app.quote_pill();
        if (!at) {
            if (pill)
                pill->set_visible(false);
            return;
        }
        if (!pill) {
            pill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
            pill->set_name("floating-quote-pill");
            pill->add_css_class("reader-quote-pill");
            pill->set_halign(Gtk::Align::START);
            pill->set_valign(Gtk::Align::START);
            overlay.add_overlay(*pill);
        }
        const std::string label =
            app.composer && app.composer_inline() ? "Insert Quote" : "Reply with Quote";
        if (!pill_button || pill_message != at->first || pill_label != label) {
            if (pill_button)
                pill->remove(pill_button->widget());
            pill_button.emplace(
                kit::button("quote-" + at->first, label, icons::IconName::kQuote, {}));
            const std::string id = at->first;
            pill_button->on_click([this, id] { app.quote_selection(id); });
            pill->append(pill_button->widget());
            pill_message = at->first;
            pill_label = label;
        }
        graphene_point_t origin{0, 0};
        graphene_point_t in_window{0, 0};
        if (auto* window = overlay.get_root())
            (void)!gtk_widget_compute_point(GTK_WIDGET(overlay.gobj()),
                                            GTK_WIDGET(dynamic_cast<Gtk::Widget*>(window)->gobj()),
                                            &origin, &in_window);
        pill->set_margin_start(std::max(0, static_cast<int>(at->second.x - in_window.x)));
        pill->set_margin_top(std::max(0, static_cast<int>(at->second.y - in_window.y)));
        pill->set_visible(true);
    }

    void sync_invite() {
        const auto& ask = app.reader.invite_confirm;
        if (!ask) {
            if (invite_layer) {
                host.layers().close(*invite_layer);
                invite_layer.reset();
                invite_frames.clear();
            }
            return;
        }
        if (invite_layer)
            return;
        auto* dialog = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        dialog->set_name("calendar-dialog");
        dialog->add_css_class("reader-menu");
        dialog->set_halign(Gtk::Align::CENTER);
        dialog->set_valign(Gtk::Align::CENTER);
        dialog->set_size_request(360, -1);
        auto* question = text(ask->question, Role::kForeground, 13, 600, false);
        question->set_margin_start(12);
        question->set_margin_end(12);
        question->set_margin_top(12);
        dialog->append(*question);
        auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        footer->set_halign(Gtk::Align::END);
        footer->set_margin_end(8);
        footer->set_margin_bottom(8);
        auto cancel = kit::button("calendar-cancel", "Cancel", std::nullopt, {});
        cancel.on_click([this] { app.cancel_invite_reply(); });
        footer->append(cancel.widget());
        auto send = kit::primary_button("calendar-send", "Send", std::nullopt, false);
        send.on_click([this] { app.send_invite_reply(); });
        footer->append(send.widget());
        dialog->append(*footer);
        invite_frames.push_back(std::move(cancel));
        invite_frames.push_back(std::move(send));
        LayerOptions options;
        options.name = std::string(kDialogLayer);
        options.priority = 4;
        options.key_context = "Dialog";
        options.modal = true;
        options.on_cancel = [this] {
            app.cancel_invite_reply();
            host.notify();
        };
        invite_layer = host.layers().open(*dialog, std::move(options));
    }

    void scroll_to_entry() {
        auto entry = std::exchange(app.reader.scroll_to_entry, std::nullopt);
        if (!entry)
            return;
        const std::size_t heads = (shown.notice ? 1 : 0) + (shown.load_earlier ? 1 : 0);
        Gtk::Widget* target = nullptr;
        if (*entry < heads)
            target = &head;
        else if (*entry - heads < items.size())
            target = items[*entry - heads].root;
        graphene_point_t origin{0, 0};
        graphene_point_t at{0, 0};
        if (target != nullptr &&
            gtk_widget_compute_point(target->gobj(), GTK_WIDGET(column.gobj()), &origin, &at))
            scroll.get_vadjustment()->set_value(at.y);
    }

    void apply(const reader::PaneView& view) {
        root.set_visible(view.shown);
        if (!view.shown)
            return;
        const bool new_conversation = view.serial != shown.serial || first;
        centre.set_size_request(static_cast<int>(view.column_width), -1);
        // Toolbar
        toolbar_by_id["mark-read"]->widget().set_visible(view.toolbar.unread);
        auto* archive = toolbar_by_id["archive"];
        archive->accessibility_label(view.toolbar.done_label);
        archive->tooltip(kit::hint(view.toolbar.done_label, std::string("e")));
        auto* star = toolbar_by_id["star"];
        const std::string star_label = view.toolbar.starred ? "Unstar" : "Star";
        star->accessibility_label(star_label);
        star->tooltip(kit::hint(star_label, std::string("s")));
        star->set_selected(view.toolbar.starred);
        if (auto* glyph = star->content().get_first_child())
            set_icon(*glyph,
                     view.toolbar.starred ? icons::IconName::kStarFill : icons::IconName::kStar);

        // Loading outline until the data arrive
        subject_row.set_visible(view.has_thread);
        scroll.set_visible(view.has_thread);
        if (!view.has_thread) {
            if (!loading) {
                loading = std::make_unique<kit::ConversationOutline>("conversation-loading",
                                                                     view.column_width);
                centre.append(loading->widget());
            }
            clear_items();
            return;
        }
        if (loading) {
            centre.remove(loading->widget());
            loading.reset();
        }
        subject->set_text(view.subject);
        set_accessible_label(scroll,
                             view.subject == "(No subject)" ? "Conversation" : view.subject);
        count->set_visible(view.count.has_value());
        count->set_text(view.count.value_or(""));
        reminder.set_visible(view.reminder.has_value());
        reminder_text->set_text(view.reminder.value_or(""));
        sync_head(view);
        if (new_conversation) {
            clear_items();
            scroll.get_vadjustment()->set_value(0);
            app.reader.scroll->offset = 0;
            written_offset = 0;
        }
        // Rebuild from the first item that changed.
        std::size_t same = 0;
        if (!new_conversation) {
            while (same < items.size() && same < view.items.size() && same < shown.items.size() &&
                   view.items[same] == shown.items[same])
                ++same;
        }
        while (items.size() > same) {
            drop_item(items.back());
            items.pop_back();
        }
        for (std::size_t i = same; i < view.items.size(); ++i)
            items.push_back(build_item(view.items[i]));
        if (!items.empty())
            column.reorder_child_after(reply_slot, *items.back().root);
        // Slots of messages no longer shown as HTML go.
        std::erase_if(slots, [&](const auto& entry) {
            for (const auto& item : items)
                if (item.slot_id == entry.first)
                    return false;
            return true;
        });
    }

    void sync_head(const reader::PaneView& view) {
        while (auto* child = head.get_first_child())
            head.remove(*child);
        head_frames.clear();
        if (view.notice)
            head.append(*kit::make_body_notice("reader-metadata-status", *view.notice));
        if (view.load_earlier) {
            auto frame = kit::button("load-earlier-messages", *view.load_earlier, std::nullopt,
                                     {.disabled = view.load_earlier_disabled});
            frame.on_click([this] { app.load_earlier_messages(); });
            frame.widget().set_halign(Gtk::Align::START);
            head.append(frame.widget());
            head_frames.push_back(std::move(frame));
        }
        head.set_visible(view.notice || view.load_earlier);
    }

    void clear_items() {
        for (auto& item : items)
            drop_item(item);
        items.clear();
    }

    void drop_item(ItemWidgets& item) {
        if (!item.slot_id.empty()) {
            if (auto slot = slots.find(item.slot_id); slot != slots.end()) {
                if (auto* parent = slot->second->widget().get_parent())
                    dynamic_cast<Gtk::Box*>(parent)->remove(slot->second->widget());
            }
        }
        column.remove(*item.root);
    }

    ItemWidgets build_item(const reader::ItemView& view) {
        ++rebuilt;
        ItemWidgets item;
        if (view.message)
            build_message(item, *view.message);
        else
            build_history(item, view.rows);
        column.append(*item.root);
        return item;
    }

    // ---- history rows and folds ----

    void build_history(ItemWidgets& item, const std::vector<reader::HistoryRowView>& rows) {
        item.root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        for (const auto& r : rows) {
            if (r.fold) {
                auto frame = kit::ButtonFrame("history-fold-" + r.id, {});
                frame.accessibility_label("Show " + r.label).height(32).padding(16, 20).gap(8);
                frame.widget().set_hexpand(true);
                auto* left = Gtk::make_managed<Gtk::Box>();
                left->add_css_class("reader-fold-line");
                left->set_hexpand(true);
                left->set_valign(Gtk::Align::CENTER);
                auto* fold_pill = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
                fold_pill->add_css_class("reader-fold-pill");
                fold_pill->set_size_request(-1, 22);
                fold_pill->set_valign(Gtk::Align::CENTER);
                fold_pill->append(*make_icon(icons::IconName::kMoreInline, 12));
                fold_pill->append(*text(r.label, Role::kMutedText, 11));
                auto* right = Gtk::make_managed<Gtk::Box>();
                right->add_css_class("reader-fold-line");
                right->set_hexpand(true);
                right->set_valign(Gtk::Align::CENTER);
                frame.append(*left).append(*fold_pill).append(*right);
                const auto ids = r.fold_ids;
                frame.on_click([this, ids] { app.unfold_history(ids); });
                item.root->append(frame.widget());
                item.frames.push_back(std::move(frame));
                continue;
            }
            auto frame = kit::ButtonFrame("message-" + r.id, {});
            frame.accessibility_label("Expand message from " + r.from)
                .height(40)
                .padding(16, 20)
                .gap(12);
            frame.widget().add_css_class("reader-history-row");
            frame.widget().set_hexpand(true);
            frame.append(*kit::make_avatar(r.from, r.email, r.avatar_png, 24));
            auto* name = text(r.label, Role::kForeground, 13, 600);
            name->set_size_request(132, -1);
            name->set_max_width_chars(1);
            frame.append(*name);
            auto* excerpt = text(r.excerpt, Role::kMutedText, 13);
            excerpt->set_hexpand(true);
            excerpt->set_max_width_chars(1);
            frame.append(*excerpt);
            frame.append(*text(r.date, Role::kMutedText, 12));
            const std::string id = r.id;
            frame.on_click([this, id] { app.toggle_message_with(id); });
            item.root->append(frame.widget());
            item.frames.push_back(std::move(frame));
        }
    }

    // ---- an open message ----

    void build_message(ItemWidgets& item, const reader::MessageView& m) {
        item.root = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        item.root->set_name("message-" + m.id);
        item.root->add_css_class("reader-card");
        item.root->set_vexpand(false);
        set_accessible_label(*item.root,
                             "Message from " + m.header.from + " to " + m.header.recipients);
        build_header(item, m);
        auto* block = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
        block->set_name("message-open-" + m.id);
        block->set_margin_top(14);
        block->set_margin_end(16);
        block->set_margin_bottom(16);
        block->set_margin_start(60);
        if (m.invite)
            build_invite(item, *block, m);
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        content->set_name("message-body-" + m.id);
        build_content(item, *content, m);
        block->append(*content);
        if (m.load_body) {
            auto frame = kit::button("load-body-" + m.id, "Load More Message Text", std::nullopt,
                                     {.disabled = m.load_body_disabled});
            const std::string id = m.id;
            frame.on_click([this, id] { app.load_message_page("body", id); });
            frame.widget().set_halign(Gtk::Align::START);
            block->append(frame.widget());
            item.frames.push_back(std::move(frame));
        }
        build_attachments(item, *block, m);
        item.root->append(*block);
    }

    void build_header(ItemWidgets& item, const reader::MessageView& m) {
        auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
        header->set_name("message-header-" + m.id);
        header->set_margin_start(16);
        header->set_margin_end(16);
        header->set_margin_top(16);
        header->append(*kit::make_avatar(m.header.from, m.header.email, m.header.avatar_png, 32));
        auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        names->set_hexpand(true);
        auto* name_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        name_row->set_size_request(-1, 32);
        auto sender = kit::ButtonFrame("message-toggle-" + m.id, {});
        sender.accessibility_label("Expanded message from " + m.header.from).padding(8, 8);
        sender.append(*text(m.header.sender, Role::kForeground, 14, 600));
        const std::string id = m.id;
        sender.on_click([this, id] { app.toggle_message_with(id); });
        name_row->append(sender.widget());
        item.frames.push_back(std::move(sender));
        auto details = kit::ButtonFrame("toggle-details-" + m.id, {});
        details
            .accessibility_label(m.header.details_open ? "Hide Address Details"
                                                       : "Show Address Details")
            .padding(4, 4)
            .gap(2)
            .height(18);
        auto* to = text("to " + m.header.recipients, Role::kMutedText, 12);
        to->set_max_width_chars(48);
        details.append(*to);
        details.append(*make_icon(
            m.header.details_open ? icons::IconName::kChevronUp : icons::IconName::kChevronDown,
            12));
        gtk_accessible_update_state(GTK_ACCESSIBLE(details.widget().gobj()),
                                    GTK_ACCESSIBLE_STATE_EXPANDED,
                                    m.header.details_open ? TRUE : FALSE, -1);
        details.widget().set_halign(Gtk::Align::START);
        details.widget().set_hexpand(true);
        details.on_click([this, id] { app.toggle_header_details(id); });
        name_row->append(details.widget());
        item.frames.push_back(std::move(details));
        names->append(*name_row);
        if (m.header.details_open) {
            auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            rows->set_name("message-details-" + m.id);
            for (const auto& [label, value] : m.header.details) {
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
                auto* l = text(label, Role::kMutedText, 12);
                l->set_size_request(56, -1);
                row->append(*l);
                auto* v = text(value, Role::kForeground, 12);
                v->set_hexpand(true);
                v->set_max_width_chars(1);
                row->append(*v);
                rows->append(*row);
            }
            names->append(*rows);
        }
        header->append(*names);
        if (m.header.trackers) {
            auto trackers = kit::ButtonFrame("trackers-" + m.id, {});
            trackers.accessibility_label("Trackers blocked").height(24).padding(8, 8).gap(4);
            trackers.tooltip(kit::hint(*m.header.trackers, std::nullopt));
            trackers.append(*make_icon(icons::IconName::kDone, 12));
            trackers.append(*text("Trackers blocked", Role::kMutedText, 11));
            Gtk::Widget* anchor = &trackers.widget();
            trackers.on_click([this, id, anchor] {
                app.tracker_menu(id, click_anchor(*anchor, 0, anchor->get_height()));
            });
            trackers.widget().set_valign(Gtk::Align::START);
            header->append(trackers.widget());
            item.frames.push_back(std::move(trackers));
        }
        // The trailing box: the date, and the message's actions while the header is hovered.
        auto* trailing = Gtk::make_managed<Gtk::Overlay>();
        trailing->set_size_request(118, 32);
        trailing->set_valign(Gtk::Align::START);
        auto* date = text(m.header.date, Role::kMutedText, 12);
        date->set_name("message-date-" + m.id);
        date->set_halign(Gtk::Align::END);
        trailing->set_child(*date);
        auto* message_actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
        message_actions->set_name("message-actions-" + m.id);
        message_actions->set_halign(Gtk::Align::END);
        const struct {
            const char* id;
            const char* label;
            const char* key;
            icons::IconName icon;
        } answers[] = {{"reply", "Reply", "R", icons::IconName::kReply},
                       {"reply-all", "Reply All", "\u21b5", icons::IconName::kReplyAll},
                       {"forward", "Forward", "F", icons::IconName::kForward}};
        for (const auto& a : answers) {
            std::optional<std::string_view> key;
            if (m.header.last && (std::string_view(a.id) != "reply-all" || m.header.reply_all_hint))
                key = a.key;
            auto frame = kit::icon_button_hint(
                m.header.last ? std::string(a.id) : std::string(a.id) + "-" + m.id, a.label, key,
                a.icon, {});
            const std::string kind = a.id;
            frame.on_click([this, id, kind] { app.message_reply(id, kind, std::nullopt); });
            message_actions->append(frame.widget());
            item.frames.push_back(std::move(frame));
        }
        auto more = kit::icon_button_hint("message-more-" + m.id, "More Message Actions",
                                          std::nullopt, icons::IconName::kMore, {});
        Gtk::Widget* more_widget = &more.widget();
        more.on_click([this, id, more_widget] {
            app.message_menu_with(
                id, click_anchor(*more_widget, more_widget->get_width(), more_widget->get_height()),
                false);
        });
        message_actions->append(more.widget());
        item.frames.push_back(std::move(more));
        trailing->add_overlay(*message_actions);
        const bool keep = m.header.menu_open;
        message_actions->set_opacity(keep ? 1 : 0);
        date->set_opacity(keep ? 0 : 1);
        auto motion = Gtk::EventControllerMotion::create();
        motion->signal_enter().connect([message_actions, date](double, double) {
            message_actions->set_opacity(1);
            date->set_opacity(0);
        });
        motion->signal_leave().connect([message_actions, date, keep] {
            message_actions->set_opacity(keep ? 1 : 0);
            date->set_opacity(keep ? 0 : 1);
        });
        header->add_controller(motion);
        header->append(*trailing);
        on_press(*header, [this, id](double, double) { app.toggle_message_with(id); });
        item.root->append(*header);
    }

    void build_invite(ItemWidgets& item, Gtk::Box& block, const reader::MessageView& m) {
        const auto& inv = *m.invite;
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        card->set_name("calendar-invite-" + m.id);
        card->set_margin_bottom(24);
        card->append(*text(inv.summary, Role::kForeground, 13, 500));
        card->append(*text(inv.when, Role::kMutedText, 12));
        if (inv.location)
            card->append(*text(*inv.location, Role::kMutedText, 12));
        card->append(*text(inv.organizer, Role::kMutedText, 12));
        if (inv.status == reader::InviteView::Status::Cancelled) {
            card->append(*text("Cancelled", Role::kForeground, 12));
        } else if (inv.status == reader::InviteView::Status::Attendee) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            row->set_margin_top(4);
            const auto& choices = reader::invite_choices();
            for (std::size_t i = 0; i < choices.size(); ++i) {
                const bool answered = inv.answered == i;
                auto frame = kit::button(
                    "calendar-" +
                        std::string(parvex_protocol::reader::wire_name(choices[i].reply)) + "-" +
                        m.id,
                    answered ? choices[i].answered : choices[i].label, std::nullopt,
                    {.selected = answered, .disabled = inv.disabled});
                const std::string id = m.id;
                frame.on_click([this, id, i] { app.confirm_invite_reply(id, i); });
                row->append(frame.widget());
                item.frames.push_back(std::move(frame));
            }
            card->append(*row);
        } else {
            card->append(*text("You're not listed as a guest", Role::kMutedText, 12));
        }
        block.append(*card);
    }

    void append_paragraphs(Gtk::Box& box, const reader::MessageView& m) {
        auto* region = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        region->set_name("body-region-" + m.id);
        for (std::size_t k = 0; k < m.paragraphs.size(); ++k) {
            auto* p = text(m.paragraphs[k], Role::kForeground, 14, 400, false);
            p->set_name("body-" + m.id + "-" + std::to_string(k));
            p->set_selectable(true);
            p->set_max_width_chars(1);
            p->set_hexpand(true);
            region->append(*p);
        }
        box.append(*region);
    }

    void build_content(ItemWidgets& item, Gtk::Box& box, const reader::MessageView& m) {
        const std::string id = m.id;
        switch (m.kind) {
            case BodyKind::Html: {
                auto& slot = slots[m.id];
                if (!slot) {
                    slot = make_slot();
                }
                if (auto body = app.reader.bodies.find(m.id); body != app.reader.bodies.end())
                    slot->set_body(body->second);
                if (auto* parent = slot->widget().get_parent())
                    dynamic_cast<Gtk::Box*>(parent)->remove(slot->widget());
                slot->widget().set_halign(Gtk::Align::START);
                slot->widget().set_margin_start(-20);
                box.append(slot->widget());
                item.slot_id = m.id;
                break;
            }
            case BodyKind::HtmlPending:
            case BodyKind::Loading: {
                item.outline = std::make_unique<kit::BodyOutline>("html-loading-" + m.id);
                if (m.kind == BodyKind::HtmlPending)
                    item.outline->widget().add_css_class("reader-html-pending");
                box.append(item.outline->widget());
                break;
            }
            case BodyKind::Cover: {
                auto* cover = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
                cover->set_size_request(-1, static_cast<int>(m.cover_height));
                cover->set_overflow(Gtk::Overflow::HIDDEN);
                append_paragraphs(*cover, m);
                box.append(*cover);
                break;
            }
            case BodyKind::Plain:
                append_paragraphs(box, m);
                break;
            case BodyKind::Failed:
            case BodyKind::Fallback:
            case BodyKind::Oversized:
            case BodyKind::Hydration: {
                const char* notice_id = m.kind == BodyKind::Failed     ? "html-failed-notice-"
                                        : m.kind == BodyKind::Fallback ? "html-fallback-notice-"
                                        : m.kind == BodyKind::Oversized
                                            ? "message-oversized-notice-"
                                            : "hydration-failed-notice-";
                Gtk::Widget* trailing = nullptr;
                if (m.retry) {
                    const bool html = m.kind == BodyKind::Failed;
                    auto frame =
                        kit::button(html ? "retry-html-" + m.id : "retry-hydration-" + m.id,
                                    "Retry", std::nullopt, {.disabled = m.retry_disabled});
                    frame.height(24).padding(10, 10);
                    frame.on_click([this, id, html] {
                        if (html)
                            app.retry_html_body(id);
                        else
                            app.retry_open_thread_hydration();
                    });
                    trailing = &frame.widget();
                    item.frames.push_back(std::move(frame));
                }
                box.append(*kit::make_body_notice(notice_id + m.id, m.notice, trailing));
                if (m.kind == BodyKind::Failed || m.kind == BodyKind::Fallback)
                    append_paragraphs(box, m);
                break;
            }
        }
    }

    void build_attachments(ItemWidgets& item, Gtk::Box& block, const reader::MessageView& m) {
        if (m.attachments.empty() && !m.load_attachments)
            return;
        auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        cards->set_halign(Gtk::Align::START);
        // The tiles expand; the row of cards keeps to its content.
        cards->set_hexpand(false);
        cards->set_vexpand(false);
        for (const auto& a : m.attachments) {
            kit::TileSpec spec;
            spec.id = a.key;
            spec.name = a.name;
            spec.detail = a.size;
            if (a.thumbnail)
                spec.preview = *a.thumbnail;
            else
                spec.preview = a.icon;
            spec.downloading = a.downloading;
            spec.reveal_suppressed = app.reader.menu != nullptr;
            const std::string message_id = a.message_id;
            const std::string attachment_id = a.attachment_id;
            const auto action = [this, message_id, attachment_id](std::string verb) {
                return [this, message_id, attachment_id, verb](std::optional<Point> at) {
                    if (verb == "share") {
                        std::optional<reader::Rect> anchor;
                        if (at)
                            anchor = reader::Rect{static_cast<float>(at->x),
                                                  static_cast<float>(at->y), 1, 1};
                        app.share_attachment(message_id, attachment_id, anchor);
                        return;
                    }
                    app.attachment_action(message_id, attachment_id, verb);
                };
            };
            spec.actions = {
                {"quick-look", "Quick Look", icons::IconName::kQuickLook, false,
                 action("quick-look")},
                {"open", "Open", icons::IconName::kOpenApp, false, action("open")},
                {"download", "Download", icons::IconName::kDownload, false, action("download")},
                {"share", "Share", icons::IconName::kShare, false, action("share")},
            };
            spec.on_click = [this, message_id, attachment_id] {
                app.attachment_action(message_id, attachment_id, "quick-look");
            };
            auto tile = std::make_unique<kit::AttachmentTile>(std::move(spec));
            tile->widget().set_valign(Gtk::Align::START);
            cards->append(tile->widget());
            item.tiles.push_back(std::move(tile));
        }
        block.append(*cards);
        if (m.load_attachments) {
            auto frame = kit::button("load-attachments-" + m.id, *m.load_attachments, std::nullopt,
                                     {.disabled = m.load_attachments_disabled});
            const std::string id = m.id;
            frame.on_click([this, id] { app.load_message_page("attachments", id); });
            frame.widget().set_halign(Gtk::Align::START);
            block.append(frame.widget());
            item.frames.push_back(std::move(frame));
        }
    }

    // ---- the popup menu ----

    void sync_menu() {
        const auto& menu = app.reader.menu;
        if (!menu) {
            close_menu_layer();
            return;
        }
        auto enabled = app.reader_menu_enabled();
        if (menu_layer && menu->serial == menu_serial && menu->highlighted == menu_highlight &&
            enabled == menu_enabled)
            return;
        close_menu_layer();
        menu_serial = menu->serial;
        menu_highlight = menu->highlighted;
        menu_enabled = enabled;
        open_menu_layer(*menu);
    }

    void close_menu_layer() {
        if (menu_layer) {
            host.layers().close(*menu_layer);
            menu_layer.reset();
        }
        menu_frames.clear();
        menu_box = nullptr;
    }

    void open_menu_layer(const reader::ReaderMenu& menu) {
        auto* overlay_widget = Gtk::make_managed<Gtk::Fixed>();
        overlay_widget->set_name("reader-menu-overlay");
        overlay_widget->set_halign(Gtk::Align::FILL);
        overlay_widget->set_valign(Gtk::Align::FILL);
        overlay_widget->set_focusable(true);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        box->set_name("reader-more-menu");
        box->add_css_class("reader-menu");
        auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        rows->set_name("reader-more-items");
        const auto window_width = static_cast<float>(host.window().get_width());
        const auto window_height = static_cast<float>(host.window().get_height());
        const float width = reader::reader_menu_width(menu.row.has_value(), window_width);
        for (std::size_t i = 0; i < menu.rows.size(); ++i) {
            const auto& row = menu.rows[i];
            const bool on = i < menu_enabled.size() && menu_enabled[i];
            const bool danger = reader::destructive_row(row);
            auto frame = kit::ButtonFrame("reader-menu-" + std::to_string(i),
                                          {.selected = i == menu.highlighted, .disabled = !on});
            frame.accessibility_label(row.title).height(34).padding(12, 12).gap(12);
            frame.widget().add_css_class("reader-menu-row");
            if (i == menu.highlighted)
                frame.widget().add_css_class("highlighted");
            frame.widget().set_hexpand(true);
            auto* title = text(row.title,
                               !on      ? Role::kPlaceholder
                               : danger ? Role::kDangerFill
                                        : Role::kForeground,
                               12);
            title->set_hexpand(true);
            frame.append(*title);
            if (auto keys = reader::row_key_hint(row))
                frame.append(*kit::make_keycaps(*keys, {}));
            frame.on_click([this, i] { app.choose_reader_menu(i, true); });
            rows->append(frame.widget());
            menu_frames.push_back(std::move(frame));
        }
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        const float height =
            std::min(reader::kMenuMaxHeight, reader::kMenuRowHeight * float(menu.rows.size()));
        scroller->set_size_request(-1, static_cast<int>(height));
        scroller->set_child(*rows);
        box->append(*scroller);
        box->set_size_request(static_cast<int>(width), -1);
        const auto at =
            reader::reader_menu_origin(menu, width, height, window_width, window_height);
        overlay_widget->put(*box, at.x, at.y);
        // A press outside the box closes the menu.
        auto outside = Gtk::GestureClick::create();
        outside->signal_pressed().connect([this, box, overlay_widget](int, double x, double y) {
            graphene_point_t p{static_cast<float>(x), static_cast<float>(y)};
            graphene_point_t in{0, 0};
            if (gtk_widget_compute_point(GTK_WIDGET(overlay_widget->gobj()),
                                         GTK_WIDGET(box->gobj()), &p, &in) &&
                box->contains(in.x, in.y))
                return;
            app.close_reader_menu();
        });
        overlay_widget->add_controller(outside);
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                return menu_key(keyval, state);
            },
            false);
        overlay_widget->add_controller(keys);
        LayerOptions options;
        options.name = "reader-menu";
        options.priority = 1;
        options.key_context = "ReaderMenu Input";
        options.entrance = Entrance{0, -5, std::chrono::milliseconds(130)};
        menu_layer = host.layers().open(*overlay_widget, std::move(options));
        menu_box = box;
        overlay_widget->grab_focus();
    }

    bool menu_key(guint keyval, Gdk::ModifierType state) {
        auto menu = app.reader.menu;
        if (!menu)
            return false;
        const auto enabled = app.reader_menu_enabled();
        switch (keyval) {
            case GDK_KEY_Up:
            case GDK_KEY_ISO_Left_Tab:
                menu->select_previous(enabled);
                break;
            case GDK_KEY_Down:
            case GDK_KEY_Tab:
                menu->select_next(enabled);
                break;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
                app.choose_reader_menu(menu->highlighted, false);
                break;
            case GDK_KEY_Escape:
                app.close_reader_menu();
                break;
            default: {
                const auto held = [state](Gdk::ModifierType m) { return (state & m) == m; };
                const bool modifier =
                    held(Gdk::ModifierType::CONTROL_MASK) || held(Gdk::ModifierType::ALT_MASK) ||
                    held(Gdk::ModifierType::SUPER_MASK) || held(Gdk::ModifierType::META_MASK);
                const gunichar c = gdk_keyval_to_unicode(keyval);
                std::string typed;
                if (c != 0) {
                    char buffer[8];
                    const int n = g_unichar_to_utf8(c, buffer);
                    typed.assign(buffer, static_cast<std::size_t>(n));
                }
                menu->type(typed, modifier, app.ports().clock.now(), enabled);
                break;
            }
        }
        app.redraw();
        return true;  // the menu keeps every key while it has the focus
    }
};

}  // namespace reader_pane

struct ReaderView::State : reader_pane::PaneState {
    using PaneState::PaneState;
};

ReaderView::ReaderView(WindowHost& host, app::MailApp& app, Gtk::Box& area, BodySlotFactory slots)
    : state_(std::make_unique<State>(host, app, std::move(slots))) {
    state_->build(area);
    state_->upkeep =
        host.frames().on_upkeep([s = state_.get()](const WindowFacts&) { s->upkeep_frame(); });
    state_->sync_step =
        host.frames().on_sync([s = state_.get()](const WindowFacts&) { s->sync_frame(); });
}

ReaderView::~ReaderView() {
    state_->close_menu_layer();
    if (state_->invite_layer)
        state_->host.layers().close(*state_->invite_layer);
    state_->clear_items();
    state_->slots.clear();
}

Gtk::ScrolledWindow& ReaderView::scroll() {
    return state_->scroll;
}

Gtk::Box& ReaderView::reply_slot() {
    return state_->reply_slot;
}

Gtk::Overlay& ReaderView::overlay() {
    return state_->overlay;
}

std::uint64_t ReaderView::rebuilt_items() const {
    return state_->rebuilt;
}

}  // namespace parvex_client::ui
