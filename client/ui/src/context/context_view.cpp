#include "parvex_client/ui/context/context_view.hpp"

#include <gdkmm/clipboard.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <chrono>
#include <optional>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/kit/dates.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace {

using commands::CommandKind;

void ctx_install_style() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".context-chip { border-radius: 9999px; background-color: @raised; }"
        ".context-row { border-radius: 10px; }"
        ".context-unread-dot { border-radius: 9999px; background-color: @text; min-width: 6px;"
        " min-height: 6px; }"
        ".context-tip { border-radius: 9999px; background-color: @raised; padding: 2px 6px;"
        " font-family: monospace; font-size: 12px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Label* ctx_text(std::string_view text, kit::Role role, float size, int weight = 400) {
    auto* label = kit::make_text(text, role, size, weight);
    label->set_xalign(0);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    return label;
}

void ctx_keep(const std::shared_ptr<kit::ButtonFrame>& frame) {
    frame->widget().set_data(
        "parvex-context-frame", new std::shared_ptr<kit::ButtonFrame>(frame),
        [](gpointer p) { delete static_cast<std::shared_ptr<kit::ButtonFrame>*>(p); });
}

// A section heading: the title, and a control at its end.
Gtk::Box* ctx_heading(std::string_view title, Gtk::Widget* trailing = nullptr) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_margin_top(20);
    row->set_margin_bottom(8);
    row->set_size_request(-1, 20);
    auto* label = ctx_text(title, kit::Role::kMutedText, 12, 500);
    label->set_hexpand(true);
    row->append(*label);
    if (trailing)
        row->append(*trailing);
    return row;
}

// A full-width row control: 30 px high, rounded, 8 px side padding.
std::shared_ptr<kit::ButtonFrame> ctx_row(std::string id, bool disabled = false) {
    kit::ButtonLook look;
    look.disabled = disabled;
    auto frame = std::make_shared<kit::ButtonFrame>(std::move(id), look);
    frame->height(30).padding(8, 8).gap(8);
    frame->widget().add_css_class("context-row");
    frame->widget().set_hexpand(true);
    return frame;
}

std::shared_ptr<kit::ButtonFrame> ctx_chip(std::string id, std::string_view label,
                                           icons::IconName icon, bool disabled) {
    kit::ButtonLook look;
    look.disabled = disabled;
    auto frame = std::make_shared<kit::ButtonFrame>(kit::button(std::move(id), label, icon, look));
    frame->padding(10, 10).gap(6);
    frame->widget().add_css_class("context-chip");
    frame->accessibility_label(label);
    return frame;
}

// A tooltip of a title over a detail (an address), both small, the detail muted.
kit::TooltipBuilder ctx_two_lines(std::string title, std::string detail) {
    return [title = std::move(title), detail = std::move(detail)]() -> Gtk::Widget* {
        auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
        lines->add_css_class("kit-tooltip");  // the kit's bubble around the two lines
        lines->set_name("tooltip");
        lines->append(*ctx_text(title, kit::Role::kForeground, 11));
        lines->append(*ctx_text(detail, kit::Role::kMutedText, 11));
        return lines;
    };
}

// A 1 x 1 anchor at the middle of a control, in window coordinates.
std::optional<app::unsubscribe::Anchor> ctx_anchor(Gtk::Widget& widget) {
    auto* root = widget.get_root();
    graphene_rect_t r;
    if (!root || !gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(root->gobj()), &r))
        return std::nullopt;
    return app::unsubscribe::Anchor{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2,
                                    1, 1};
}

double ctx_now_ms() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

struct ContextPanelView::State {
    WindowHost& host;
    app::MailApp& app;
    Gtk::Box& area;
    Gtk::ScrolledWindow scroll;
    Gtk::Box content{Gtk::Orientation::VERTICAL, 0};
    std::optional<context::ContextView> shown;
    Subscription sync;

    State(WindowHost& h, app::MailApp& a, Gtk::Box& box) : host(h), app(a), area(box) {}

    void build() {
        ctx_install_style();
        scroll.set_name("context-panel-scroll");
        scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll.set_vexpand(true);
        scroll.set_hexpand(true);
        content.set_margin_start(20);
        content.set_margin_end(20);
        content.set_margin_top(20);
        content.set_margin_bottom(12);
        scroll.set_child(content);
        area.append(scroll);
        auto* bottom = Gtk::make_managed<Gtk::Box>();
        bottom->set_size_request(-1, 54);
        area.append(*bottom);
        sync = host.frames().on_sync([this](const WindowFacts&) { on_sync(); });
        host.notify();
    }

    void on_sync() {
        if (!scroll.get_mapped() && shown)
            return;  // a hidden panel keeps what it drew
        auto view = app.context_view();
        if (shown && *shown == view)
            return;
        const bool new_target = !shown || shown->target != view.target;
        shown = std::move(view);
        while (auto* c = content.get_first_child())
            content.remove(*c);
        if (new_target)
            scroll.get_vadjustment()->set_value(0);
        if (shown->search_tips)
            build_tips();
        else if (!shown->target)
            build_overview();
        else
            build_conversation();
    }

    void act(std::function<void()> f) {
        f();
        host.notify();
    }

    // The address line of the contact card: a click copies the address and says "Copied".
    Gtk::Widget& copy_button(const context::ContactView& c) {
        kit::ButtonLook look;
        auto frame = std::make_shared<kit::ButtonFrame>("context-copy-email", look);
        // No left padding: the address lines up with the name above (the toolkit takes no
        // negative margin to pull the hover fill out instead).
        frame->height(22).padding(0, 6).gap(4);
        frame->widget().set_halign(Gtk::Align::START);
        frame->widget().add_css_class("context-copy");
        if (c.copied) {
            auto* done = make_icon(icons::IconName::kDone, 12);
            kit::set_fg(*done, kit::Role::kDone);
            frame->append(*done);
            frame->append(*ctx_text("Copied", kit::Role::kDone, 12, 500));
            frame->accessibility_label("Email address copied");
        } else {
            auto* address = c.name_shown ? ctx_text(c.email, kit::Role::kMutedText, 12)
                                         : ctx_text(c.email, kit::Role::kForeground, 13, 600);
            address->set_name("context-contact-email");
            frame->append(*address);
            auto* icon = make_icon(icons::IconName::kCopy, 12);
            icon->set_visible(false);
            frame->append(*icon);
            frame->on_hover([icon](bool over) { icon->set_visible(over); });
            frame->accessibility_label("Copy " + c.email);
        }
        frame->tooltip(ctx_two_lines("Copy email address", c.email));
        const auto address = c.email;
        frame->on_click([this, address] {
            act([this, address] {
                if (app.context_copy_email(address, std::chrono::steady_clock::now()))
                    area.get_clipboard()->set_text(address);
            });
        });
        ctx_keep(frame);
        return frame->widget();
    }

    void build_overview() {
        auto& v = *shown;
        auto* title = ctx_text("Overview", kit::Role::kForeground, 13, 600);
        title->set_margin_bottom(4);
        content.append(*title);
        const auto text = context::inbox_unread_text(v.inbox_unread);
        if (v.inbox_unread == 0) {
            auto* none = ctx_text(text, kit::Role::kMutedText, 12);
            none->set_margin_start(8);
            content.append(*none);
        } else {
            auto frame = ctx_row("context-overview-inbox");
            frame->height(32).append(*ctx_text(text, kit::Role::kForeground, 12));
            frame->accessibility_label(text + ", open Inbox");
            frame->on_click([this] { act([this] { app.context_open_folder("Inbox"); }); });
            content.append(frame->widget());
            ctx_keep(frame);
        }
        content.append(*ctx_heading("Keyboard"));
        struct Shortcut {
            const char* id;
            const char* label;
            const char* keys;
            bool enabled;
            std::function<void()> run;
        };
        const Shortcut shortcuts[] = {
            {"context-shortcut-compose", "Compose", "c", v.can_compose,
             [this] { app.context_run_command(CommandKind::Compose); }},
            {"context-shortcut-search", "Search", "/", v.can_search,
             [this] { app.context_run_command(CommandKind::Search); }},
            {"context-shortcut-label", "Go to a Label", "g l", true,
             [this] { app.context_run_command(CommandKind::BrowseLabels); }},
            {"context-shortcut-commands", "All Commands", "cmd-k", true,
             [this] { app.context_run_command(CommandKind::Help); }},
        };
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        for (const auto& s : shortcuts) {
            auto frame = ctx_row(s.id, !s.enabled);
            auto* label = ctx_text(s.label, kit::Role::kForeground, 12);
            label->set_hexpand(true);
            frame->append(*label);
            frame->append(*kit::make_keycaps(s.keys, kit::CapLook::kKeysOn));
            frame->accessibility_label(s.label);
            if (s.enabled) {
                auto run = s.run;
                frame->on_click([this, run] { act(run); });
            }
            column->append(frame->widget());
            ctx_keep(frame);
        }
        content.append(*column);
    }

    void build_conversation() {
        auto& v = *shown;
        if (v.contact) {
            const auto c = *v.contact;
            auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
            card->set_name("context-contact");
            auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
            top->append(*kit::make_avatar(c.name, c.email, c.avatar_png, 40));
            auto* names = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
            names->set_hexpand(true);
            names->set_valign(Gtk::Align::CENTER);
            if (c.name_shown) {
                auto* name = ctx_text(c.name, kit::Role::kForeground, 15, 600);
                name->set_name("context-contact-name");
                names->append(*name);
            }
            names->append(copy_button(c));
            top->append(*names);
            card->append(*top);
            auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            auto write = ctx_chip("context-compose-sender", "Write", icons::IconName::kCompose,
                                  !v.can_compose);
            write->tooltip(kit::hint("New message to " + c.email, std::nullopt));
            write->on_click([this, c] { act([this, c] { app.context_compose_to(c.email); }); });
            chips->append(write->widget());
            ctx_keep(write);
            auto all = ctx_chip("context-search-sender", "All mail", icons::IconName::kSearch,
                                !v.can_search);
            all->tooltip(kit::hint("Search mail from " + c.email, std::nullopt));
            all->on_click([this, c] { act([this, c] { app.context_search("from:" + c.email); }); });
            chips->append(all->widget());
            ctx_keep(all);
            if (v.unsubscribe_message_id) {
                auto un = ctx_chip("context-unsubscribe", "Unsubscribe",
                                   icons::IconName::kUnsubscribe, false);
                un->tooltip(kit::hint("Unsubscribe", "cmd-u"));
                const auto message = *v.unsubscribe_message_id;
                Gtk::Button* button = &un->widget();
                un->on_click([this, message, button] {
                    act([this, message, button] {
                        const bool pointer = !host.collect_facts().focus_visible;
                        app.context_unsubscribe(
                            message, pointer ? ctx_anchor(*button) : std::nullopt, pointer);
                    });
                });
                chips->append(un->widget());
                ctx_keep(un);
            }
            card->append(*chips);
            content.append(*card);
        }
        if (!v.people.empty()) {
            content.append(*ctx_heading("In this conversation"));
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            column->set_name("context-people");
            for (std::size_t i = 0; i < v.people.size() && i < 5; ++i) {
                const auto p = v.people[i];
                const auto shown_name = p.name.empty() ? p.email : p.name;
                auto frame = ctx_row("context-person-" + std::to_string(i));
                frame->append(*kit::make_avatar(p.name, p.email, p.avatar_png, 22));
                auto* label = ctx_text(shown_name, kit::Role::kForeground, 12);
                label->set_hexpand(true);
                frame->append(*label);
                frame->accessibility_label("Search mail from " + shown_name);
                frame->tooltip(ctx_two_lines("Search mail from sender", p.email));
                frame->on_click(
                    [this, p] { act([this, p] { app.context_search("from:" + p.email); }); });
                column->append(frame->widget());
                ctx_keep(frame);
            }
            if (v.people.size() > 5) {
                auto* more = ctx_text("and " + std::to_string(v.people.size() - 5) + " more",
                                      kit::Role::kMutedText, 11);
                more->set_margin_start(8);
                more->set_margin_top(2);
                column->append(*more);
            }
            content.append(*column);
        }
        build_facts();
        if (!v.attachments.empty()) {
            content.append(*ctx_heading("Attachments"));
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            column->set_name("context-attachments");
            const auto n = v.attachments.size();
            const auto count = v.attachments_expanded ? n : std::min<std::size_t>(n, 5);
            for (std::size_t i = 0; i < count; ++i) {
                const auto& a = v.attachments[i];
                auto frame = ctx_row("context-attachment-" + a.key);
                frame->append(*make_icon(icons::IconName::kFile, 14));
                auto* name = ctx_text(a.name, kit::Role::kForeground, 12);
                name->set_hexpand(true);
                frame->append(*name);
                frame->accessibility_label(a.name);
                column->append(frame->widget());
                ctx_keep(frame);
            }
            if (count < n) {
                auto more = ctx_row("context-attachments-more");
                const auto text = "Show all " + std::to_string(n) + " attachments";
                more->append(*ctx_text(text, kit::Role::kMutedText, 11));
                more->accessibility_label(text);
                more->on_click(
                    [this] { act([this] { app.context.attachments_expanded = true; }); });
                column->append(more->widget());
                ctx_keep(more);
            }
            content.append(*column);
        }
        if (!v.recent.empty()) {
            Gtk::Widget* trailing = nullptr;
            if (v.see_all && v.contact) {
                const auto email = v.contact->email;
                auto all =
                    std::make_shared<kit::ButtonFrame>("context-recent-all", kit::ButtonLook{});
                all->padding(6, 6).append(*ctx_text("See all", kit::Role::kMutedText, 12));
                all->accessibility_label("See all mail from " + email);
                all->on_click(
                    [this, email] { act([this, email] { app.context_search("from:" + email); }); });
                trailing = &all->widget();
                ctx_keep(all);
            }
            content.append(*ctx_heading(v.recent_title, trailing));
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            column->set_name("context-recent");
            const double now = ctx_now_ms();
            for (const auto& r : v.recent) {
                auto frame = ctx_row("recent-" + r.id);
                frame->height(32);
                if (r.unread) {
                    auto* dot = Gtk::make_managed<Gtk::Box>();
                    dot->add_css_class("context-unread-dot");
                    dot->set_valign(Gtk::Align::CENTER);
                    frame->append(*dot);
                }
                auto* title = ctx_text(r.title, kit::Role::kForeground, 12, r.unread ? 500 : 400);
                title->set_hexpand(true);
                frame->append(*title);
                const double at = static_cast<double>(r.date);
                const auto date = parvex_client::kit::dates::same_day(at, now)
                                      ? parvex_client::kit::dates::stamp(at)
                                      : parvex_client::kit::dates::date_label(false, at);
                frame->append(*ctx_text(date, kit::Role::kMutedText, 11));
                frame->accessibility_label(r.accessibility);
                const auto id = r.id;
                frame->on_click([this, id] {
                    act([this, id] {
                        app.context_open_conversation(id, !host.collect_facts().focus_visible);
                    });
                });
                column->append(frame->widget());
                ctx_keep(frame);
            }
            content.append(*column);
        }
    }

    void build_facts() {
        auto& v = *shown;
        const auto& f = v.conversation;
        content.append(*ctx_heading("Conversation"));
        auto* facts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        facts->set_name("context-facts");
        auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        if (f.reminder || f.snoozed_until) {
            std::string label;
            if (f.reminder) {
                label = "Reminder " + parvex_client::kit::dates::schedule_label(
                                          static_cast<double>(f.reminder->at));
                if (f.reminder->rule == parvex_protocol::snapshot::ReminderRule::IfNoReply)
                    label += " if no reply";
            } else {
                label = "Snoozed " + parvex_client::kit::dates::schedule_label(
                                         static_cast<double>(*f.snoozed_until));
            }
            auto frame = ctx_row(f.reminder ? "context-reminder" : "context-snoozed");
            frame->append(
                *make_icon(f.reminder ? icons::IconName::kRemind : icons::IconName::kSnoozed, 14));
            auto* text = ctx_text(label, kit::Role::kForeground, 12);
            text->set_hexpand(true);
            frame->append(*text);
            frame->accessibility_label(label);
            const auto kind = f.reminder ? CommandKind::Remind : CommandKind::Snooze;
            frame->on_click([this, kind] { act([this, kind] { app.context_run_command(kind); }); });
            rows->append(frame->widget());
            ctx_keep(frame);
        }
        if (f.starred) {
            auto frame = ctx_row("context-starred", !f.can_star);
            frame->append(*make_icon(icons::IconName::kStarFill, 14));
            frame->append(*ctx_text("Starred", kit::Role::kForeground, 12));
            frame->accessibility_label("Starred, remove star");
            frame->tooltip(kit::hint("Remove star", std::string("S")));
            frame->on_click(
                [this] { act([this] { app.context_run_command(CommandKind::Star); }); });
            rows->append(frame->widget());
            ctx_keep(frame);
        }
        if (f.muted) {
            auto frame = ctx_row("context-muted", !f.can_mute);
            frame->append(*make_icon(icons::IconName::kMuted, 14));
            frame->append(*ctx_text("Muted", kit::Role::kForeground, 12));
            frame->accessibility_label("Muted, unmute conversation");
            frame->tooltip(kit::hint("Unmute", std::string("M")));
            frame->on_click(
                [this] { act([this] { app.context_run_command(CommandKind::Mute); }); });
            rows->append(frame->widget());
            ctx_keep(frame);
        }
        if (rows->get_first_child())
            facts->append(*rows);
        auto* chips = Gtk::make_managed<Gtk::FlowBox>();
        chips->set_name("context-labels");
        chips->set_selection_mode(Gtk::SelectionMode::NONE);
        chips->set_column_spacing(6);
        chips->set_row_spacing(6);
        chips->set_max_children_per_line(6);
        for (const auto& chip : f.labels) {
            auto frame =
                std::make_shared<kit::ButtonFrame>("context-label-" + chip.id, kit::ButtonLook{});
            frame->height(22).padding(8, 8);
            frame->widget().add_css_class("context-chip");
            frame->append(*ctx_text(chip.chip_name, kit::Role::kForeground, 11));
            frame->accessibility_label("Open label " + chip.name);
            frame->tooltip(kit::hint(chip.chip_name == chip.name ? "Open " + chip.name : chip.name,
                                     std::nullopt));
            const auto folder = "label:" + chip.id;
            frame->on_click(
                [this, folder] { act([this, folder] { app.context_open_folder(folder); }); });
            chips->append(frame->widget());
            ctx_keep(frame);
        }
        kit::ButtonLook look;
        look.disabled = !f.can_label;
        auto add = std::make_shared<kit::ButtonFrame>(
            f.labels.empty()
                ? kit::button("context-add-label", "Add label", icons::IconName::kAdd, look)
                : kit::icon_button_hint("context-add-label", "Add or remove labels", std::nullopt,
                                        icons::IconName::kAdd, look));
        add->accessibility_label(f.labels.empty() ? "Add label" : "Add or remove labels");
        add->tooltip(kit::hint("Labels", std::string("L")));
        add->on_click([this] { act([this] { app.context_run_command(CommandKind::Labels); }); });
        chips->append(add->widget());
        ctx_keep(add);
        facts->append(*chips);
        content.append(*facts);
    }

    void build_tips() {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        column->set_name("search-tips");
        column->append(*ctx_text("Search tips", kit::Role::kForeground, 13, 600));
        struct Tip {
            const char* group;
            const char* op;
            const char* description;
        };
        static constexpr Tip kTips[] = {
            {"People and places", "from:", "a sender, by name or address"},
            {"People and places", "label:", "one of your labels"},
            {"People and places", "in:", "a mailbox, like in:sent"},
            {"What it is", "has:attachment", "only mail with files"},
            {"What it is", "is:unread", "mail you haven't read"},
            {"What it is", "is:starred", "starred mail"},
            {"When", "newer_than:7d", "the last week (also 2m, 1y)"},
        };
        std::string_view group;
        for (const auto& tip : kTips) {
            if (group != tip.group) {
                group = tip.group;
                auto* title = ctx_text(tip.group, kit::Role::kMutedText, 12, 500);
                title->set_margin_top(12);
                title->set_margin_bottom(2);
                column->append(*title);
            }
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
            row->set_name(std::string("search-tip-row-") + tip.op);
            row->set_margin_top(5);
            row->set_margin_bottom(5);
            auto* pill = Gtk::make_managed<Gtk::Button>(tip.op);
            pill->set_name(std::string("search-tip-") + tip.op);
            pill->add_css_class("context-tip");
            pill->set_halign(Gtk::Align::START);
            const std::string op = tip.op;
            pill->signal_clicked().connect([this, op] {
                act([this, op] {
                    app.search.query = context::with_search_filter(app.search.query, op);
                    app.redraw();
                });
            });
            row->append(*pill);
            row->append(*ctx_text(tip.description, kit::Role::kForeground, 12));
            column->append(*row);
        }
        content.append(*column);
    }
};

ContextPanelView::ContextPanelView(WindowHost& host, app::MailApp& app, Gtk::Box& area)
    : state_(std::make_unique<State>(host, app, area)) {
    state_->build();
}

ContextPanelView::~ContextPanelView() {
    state_->sync.reset();
    state_->area.remove(state_->scroll);
}

}  // namespace parvex_client::ui
