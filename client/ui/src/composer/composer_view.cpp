#include "parvex_client/ui/composer/composer_view.hpp"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/viewport.h>
#include <gtkmm/windowhandle.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/composer/composer_view.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/icon.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/key_dispatcher.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/popover.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/kit/text.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui {
namespace composer_view_parts {

using composer::RecipientField;
using kit::Role;
using Model = composer::ComposerView;

constexpr std::array<RecipientField, 3> kFields{RecipientField::To, RecipientField::Cc,
                                                RecipientField::Bcc};

// The card's own looks, in the palette's colours.
constexpr const char* kComposerCss = R"(
.composer-page { background-color: @canvas; }
.composer-navigation { min-height: 52px; padding: 0 12px 0 88px; }
.composer-card { background-color: @raised; border: 1px solid @line; border-radius: 18px;
  padding: 4px 24px 8px 24px; }
.composer-card.drop-highlight { border: 2px solid @focus; }
.composer-row-label { color: @text_muted; font-size: 13px; }
.composer-entry { background: none; border: none; box-shadow: none; outline: none;
  min-height: 24px; padding: 0; font-size: 13px; }
.composer-subject { min-height: 40px; }
.composer-row { border-bottom: 1px solid @line; }
.recipient-chip { background-color: @control; color: @text; border-radius: 9999px;
  min-height: 24px; padding: 0 3px 0 3px; font-size: 12px; }
.recipient-chip.invalid { background-color: alpha(@danger, 0.14); color: @danger;
  border: 1px solid alpha(@danger, 0.45); padding-left: 10px; }
.recipient-chip.selected { background-color: @focus; color: @on_accent; }
.recipient-chip.invalid.selected { background-color: @danger; color: @on_danger; }
.recipient-chip.locked { padding-right: 10px; }
.recipient-chip-remove { min-width: 18px; min-height: 18px; padding: 0; border-radius: 9999px;
  background: none; border: none; box-shadow: none; }
.composer-suggestions { padding: 4px; }
.composer-suggestion { border-radius: 14px; padding: 6px 10px; min-height: 32px; }
.composer-suggestion.highlighted { background-color: @row_cursor; }
.composer-suggestion-email { color: @text_muted; font-size: 12px; }
.composer-from-name { color: @text_muted; font-size: 13px; }
.composer-preview { color: @text; font-size: 14px; }
.composer-placeholder { color: @text_faint; font-size: 14px; }
.composer-failed { color: @danger; font-size: 13px; }
.composer-status { color: @text_muted; font-size: 12px; }
.composer-status.attention { color: @danger; }
.composer-attachment { background-color: @control; border-radius: 10px; padding: 6px 10px;
  font-size: 12px; }
.composer-reminder { color: @text_muted; font-size: 11px; }
.composer-body { min-height: 100px; }
.composer-identity { padding: 6px 10px; border-radius: 10px; }
.composer-header-mode { font-size: 13px; font-weight: 500; }
.composer-summary-chip { background-color: @control; border-radius: 9999px; padding: 0 8px;
  min-height: 22px; font-size: 12px; }
.composer-summary-chip.invalid { background-color: alpha(@danger, 0.14); color: @danger; }
)";

void ensure_composer_style() {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider)
        return;
    provider = Gtk::CssProvider::create();
    provider->load_from_data(kComposerCss);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

void set_class_on(Gtk::Widget& w, const char* name, bool on) {
    if (on)
        w.add_css_class(name);
    else
        w.remove_css_class(name);
}

void set_accessible_name(Gtk::Widget& w, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(w.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   label.c_str(), -1);
}

void clear_flow(Gtk::FlowBox& flow) {
    while (auto* child = flow.get_child_at_index(0))
        flow.remove(*child);
}

void clear_box(Gtk::Box& box) {
    while (auto* child = box.get_first_child())
        box.remove(*child);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024)
        return std::to_string((bytes + 512) / 1024) + " KB";
    const auto tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// A one-line input mirrored from a composer text input: the state's text goes in when the state
// itself set it (its revision moved); the user's edits go out through `changed`.
struct Input {
    Gtk::Entry* entry = nullptr;
    std::uint64_t revision = ~0ULL;
    std::uint64_t session = 0;
    bool applying = false;
};

struct FieldRow {
    Gtk::Box row{Gtk::Orientation::HORIZONTAL};
    Gtk::Label label;
    Gtk::Box column{Gtk::Orientation::VERTICAL};
    Gtk::ScrolledWindow scroller;
    Gtk::Box strip{Gtk::Orientation::HORIZONTAL};
    Input input;
    std::optional<LayerId> suggestions;
    Gtk::Box* suggestion_rows = nullptr;
    std::optional<composer::FieldView> shown;
    std::vector<composer::SuggestionView> shown_suggestions;
};

}  // namespace composer_view_parts

using namespace composer_view_parts;

struct ComposerView::State {
    WindowHost& host;
    app::MailApp& app;
    std::function<Gtk::Widget*()> editor_view;
    std::weak_ptr<bool> alive_token;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Gtk::Box page{Gtk::Orientation::VERTICAL};
    Gtk::WindowHandle title_bar;
    Gtk::Box navigation{Gtk::Orientation::HORIZONTAL};
    Gtk::Label status;
    std::vector<kit::ButtonFrame> nav_buttons;
    kit::ButtonFrame* close_button = nullptr;
    kit::ButtonFrame* back_button = nullptr;
    kit::ButtonFrame* attach_button = nullptr;
    kit::ButtonFrame* snippet_button = nullptr;
    kit::ButtonFrame* remind_button = nullptr;
    kit::ButtonFrame* discard_button = nullptr;
    std::optional<kit::ButtonFrame> send_later_icon;
    std::optional<kit::ButtonFrame> send_later_wide;
    std::optional<kit::ButtonFrame> send;
    std::optional<kit::ButtonFrame> settings_button;

    Gtk::Box column{Gtk::Orientation::VERTICAL};
    Gtk::Box card{Gtk::Orientation::VERTICAL};

    // Reply header (inline replies).
    Gtk::Box header{Gtk::Orientation::HORIZONTAL};
    Gtk::Widget* mode_icon = nullptr;
    Gtk::Label mode_label;
    Gtk::Box summary{Gtk::Orientation::HORIZONTAL};
    std::optional<kit::ButtonFrame> details;
    std::optional<kit::ButtonFrame> expand;
    std::optional<kit::ButtonFrame> header_close;

    Gtk::Box rows{Gtk::Orientation::VERTICAL};
    std::array<FieldRow, 3> fields;
    Gtk::Box reveal{Gtk::Orientation::HORIZONTAL};
    std::optional<kit::ButtonFrame> show_cc;
    std::optional<kit::ButtonFrame> show_bcc;
    Gtk::Box from_row{Gtk::Orientation::HORIZONTAL};
    std::optional<kit::ButtonFrame> from_button;
    Gtk::Widget* from_avatar = nullptr;
    Gtk::Label from_text;
    std::unique_ptr<kit::PopoverMenu> from_picker;
    std::vector<kit::ButtonFrame> identity_rows;
    Gtk::Box subject_row{Gtk::Orientation::HORIZONTAL};
    Input subject;

    Gtk::Box toolbar{Gtk::Orientation::HORIZONTAL};
    std::vector<std::pair<std::string, kit::ButtonFrame>> format_buttons;
    std::unique_ptr<kit::PopoverMenu> link_popover;
    Gtk::Entry* link_entry = nullptr;

    Gtk::Overlay body;
    Gtk::Box body_under{Gtk::Orientation::VERTICAL};
    Gtk::Label preview;
    Gtk::Label failed;
    Gtk::Widget* placed_editor = nullptr;

    Gtk::Box attachments{Gtk::Orientation::VERTICAL};
    Gtk::FlowBox tiles;
    Gtk::Box reminder_row{Gtk::Orientation::HORIZONTAL};
    Gtk::Label reminder;
    std::optional<kit::ButtonFrame> remove_reminder;

    Gtk::Box footer{Gtk::Orientation::HORIZONTAL};
    Gtk::Box footer_spacer;
    Gtk::Box nav_spacer;
    Gtk::Box* nav_gap = nullptr;
    Gtk::Box* inline_slot = nullptr;
    std::optional<bool> arranged_inline;
    Gtk::Box conflict{Gtk::Orientation::HORIZONTAL};
    std::optional<kit::ButtonFrame> save_copy;
    std::optional<kit::ButtonFrame> reload_saved;

    std::optional<Model> shown;
    std::uint64_t session = 0;
    unsigned long long changes = 0;
    Subscription sync;

    State(WindowHost& h, app::MailApp& a, std::function<Gtk::Widget*()> e)
        : host(h), app(a), editor_view(std::move(e)) {}

    composer::Composer* composer() { return app.composer ? &*app.composer : nullptr; }

    // ---- building ----

    kit::ButtonFrame& nav_icon(std::string id, std::string label, std::optional<std::string> keys,
                               icons::IconName icon, std::function<void()> click) {
        auto& frame = nav_buttons.emplace_back(kit::icon_button_hint(
            std::move(id), label, keys ? std::optional<std::string_view>(*keys) : std::nullopt,
            icon, {}));
        frame.title_bar_control();
        frame.on_click(std::move(click));
        return frame;
    }

    void build_navigation() {
        title_bar.set_name("composer-title-bar");
        navigation.set_name("compose-navigation");
        navigation.add_css_class("composer-navigation");
        navigation.set_spacing(4);
        title_bar.set_child(navigation);
        nav_buttons.reserve(8);
        close_button = &nav_icon("close-composer", "Save and Close Draft", "escape",
                                 icons::IconName::kBack, [this] { app.close_composer(); });
        navigation.append(close_button->widget());
        back_button =
            &nav_icon("reply-expand", "Back to Conversation", std::nullopt,
                      icons::IconName::kCollapse, [this] { app.composer_back_to_conversation(); });
        navigation.append(back_button->widget());
        nav_spacer.set_hexpand(true);
        navigation.append(nav_spacer);
        status.set_name("composer-status");
        status.add_css_class("composer-status");
        status.set_ellipsize(Pango::EllipsizeMode::END);
        status.set_margin_end(8);
        navigation.append(status);
        attach_button = &nav_icon("attach-files", "Attach Files", std::nullopt,
                                  icons::IconName::kAttach, [this] { app.pick_composer_files(); });
        navigation.append(attach_button->widget());
        snippet_button = &nav_icon("snippet-picker", "Insert Snippet", std::nullopt,
                                   icons::IconName::kSnippet, [this] {
                                       if (auto* c = composer()) {
                                           c->snippet_picker_open = !c->snippet_picker_open;
                                           app.redraw();
                                       }
                                   });
        navigation.append(snippet_button->widget());
        settings_button.emplace(kit::icon_button_hint("composition-settings-open",
                                                      "Signatures and Snippets", std::nullopt,
                                                      icons::IconName::kSignature, {}));
        settings_button->title_bar_control();
        settings_button->on_click([this] { app.show_settings(); });
        navigation.append(settings_button->widget());
        remind_button =
            &nav_icon("compose-remind", "Remind Me", std::nullopt, icons::IconName::kRemind,
                      [this] { app.open_composer_time(false); });
        navigation.append(remind_button->widget());
        discard_button = &nav_icon("delete-draft", "Discard Draft", std::nullopt,
                                   icons::IconName::kTrash, [this] { app.discard_composer(); });
        discard_button->set_look({.tint = Role::kDangerFill});
        navigation.append(discard_button->widget());
        nav_gap = Gtk::make_managed<Gtk::Box>();
        nav_gap->set_size_request(4, -1);
        navigation.append(*nav_gap);
        send_later_icon.emplace(kit::icon_button_hint("send-later", "Send Later", std::nullopt,
                                                      icons::IconName::kSendLater, {}));
        send_later_icon->title_bar_control();
        send_later_icon->on_click([this] { app.open_composer_time(true); });
        navigation.append(send_later_icon->widget());
        send_later_wide.emplace(kit::button("send-later", "Send Later", std::nullopt, {}));
        send_later_wide->title_bar_control();
        send_later_wide->on_click([this] { app.open_composer_time(true); });
        navigation.append(send_later_wide->widget());
        send.emplace(kit::primary_button("send", "Send", "cmd-enter", false));
        send->title_bar_control();
        send->on_click([this] { app.send_composer_message(); });
        navigation.append(send->widget());
        page.append(title_bar);
    }

    void build_header() {
        header.set_name("reply-header");
        header.set_spacing(8);
        header.set_size_request(-1, 48);
        auto* mode = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        mode_icon = make_icon(icons::IconName::kReply, 14);
        mode->append(*mode_icon);
        mode_label.add_css_class("composer-header-mode");
        mode->append(mode_label);
        header.append(*mode);
        summary.set_name("reply-summary");
        summary.set_spacing(4);
        summary.set_hexpand(true);
        summary.set_overflow(Gtk::Overflow::HIDDEN);
        auto click = Gtk::GestureClick::create();
        click->signal_released().connect([this](int, double, double) {
            if (shown && !shown->locked)
                app.toggle_composer_details();
        });
        summary.add_controller(click);
        header.append(summary);
        details.emplace(kit::button("reply-details", "Cc, Bcc, From", std::nullopt, {}));
        details->on_click([this] { app.toggle_composer_details(); });
        header.append(details->widget());
        expand.emplace(kit::icon_button_hint("reply-expand", "Open Full Page", std::nullopt,
                                             icons::IconName::kExpand, {}));
        expand->on_click([this] { app.open_composer_full_page(); });
        header.append(expand->widget());
        header_close.emplace(kit::icon_button_hint("reply-close", "Save and Close Draft", "escape",
                                                   icons::IconName::kClose, {}));
        header_close->on_click([this] { app.close_composer(); });
        header.append(header_close->widget());
        card.append(header);
    }

    void bind_input(Input& input, std::function<void(const std::string&)> changed,
                    std::function<void()> focused, std::function<void()> left) {
        input.entry = kit::make_input();
        input.entry->add_css_class("composer-entry");
        input.entry->set_hexpand(true);
        input.entry->signal_changed().connect([&input, changed = std::move(changed)] {
            if (!input.applying)
                changed(input.entry->get_text());
        });
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_enter().connect(std::move(focused));
        focus->signal_leave().connect(std::move(left));
        input.entry->add_controller(focus);
    }

    void build_field(RecipientField f) {
        auto& row = fields[static_cast<std::size_t>(f)];
        const std::string name(composer::field_name(f));
        row.row.add_css_class("composer-row");
        row.label.set_text(name);
        row.label.add_css_class("composer-row-label");
        row.label.set_size_request(56, 40);
        row.label.set_xalign(0);
        row.label.set_valign(Gtk::Align::START);
        row.row.append(row.label);
        row.column.set_hexpand(true);
        row.strip.set_name("draft-" + lower(name));
        row.strip.set_spacing(4);
        row.strip.set_margin_top(8);
        row.strip.set_margin_bottom(8);
        row.strip.set_valign(Gtk::Align::START);
        set_accessible_name(row.strip, name);
        row.scroller.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
        row.scroller.set_propagate_natural_height(true);
        row.scroller.set_child(row.strip);
        row.column.append(row.scroller);
        bind_input(
            row.input,
            [this, f](const std::string& text) {
                if (auto* c = composer()) {
                    auto& input = c->input(f);
                    input.text = text;
                    const auto at = static_cast<std::size_t>(
                        fields[static_cast<std::size_t>(f)].input.entry->get_position());
                    const auto bytes = static_cast<std::size_t>(
                        g_utf8_offset_to_pointer(text.c_str(), static_cast<long>(at)) -
                        text.c_str());
                    input.selection = composer::InputSelection::caret(std::min(text.size(), bytes));
                    app.recipient_input_changed(f);
                    app.redraw();
                }
            },
            [this, f] {
                if (auto* c = composer())
                    app.set_window_focus(c->input(f).focus);
                app.redraw();
            },
            [this, f] {
                app.recipient_input_blurred(f);
                app.redraw();
            });
        row.input.entry->set_name("draft-" + lower(name) + "-input");
        set_accessible_name(*row.input.entry, name);
        row.row.append(row.column);
        if (f == RecipientField::To) {
            reveal.set_spacing(4);
            reveal.set_valign(Gtk::Align::START);
            reveal.set_margin_top(8);
            show_cc.emplace(kit::button("show-cc", "Cc", std::nullopt, {}));
            show_cc->height(24).padding(10, 10);
            show_cc->on_click([this] { app.reveal_composer_field(RecipientField::Cc); });
            show_bcc.emplace(kit::button("show-bcc", "Bcc", std::nullopt, {}));
            show_bcc->height(24).padding(10, 10);
            show_bcc->on_click([this] { app.reveal_composer_field(RecipientField::Bcc); });
            reveal.append(show_cc->widget());
            reveal.append(show_bcc->widget());
            row.row.append(reveal);
        }
        rows.append(row.row);
    }

    void build_rows() {
        for (auto f : kFields)
            build_field(f);
        // From.
        from_row.add_css_class("composer-row");
        from_row.set_size_request(-1, 40);
        auto* label = Gtk::make_managed<Gtk::Label>("From");
        label->add_css_class("composer-row-label");
        label->set_size_request(56, -1);
        label->set_xalign(0);
        from_row.append(*label);
        from_button.emplace("compose-from", kit::ButtonLook{});
        from_button->accessibility_label("From").padding(8, 10).height(28).gap(8);
        from_avatar = kit::make_avatar("", "", std::nullopt, 20);
        from_button->append(*from_avatar);
        from_text.set_ellipsize(Pango::EllipsizeMode::END);
        from_button->append(from_text);
        from_button->append(*make_icon(icons::IconName::kChevronDown, 12));
        from_button->widget().set_margin_start(-8);
        from_row.append(from_button->widget());
        from_picker =
            std::make_unique<kit::PopoverMenu>("sender-content", *from_button, host.layers());
        from_picker->set_anchor(parvex_client::kit::PopoverAnchor::kTopLeft);
        from_picker->panel().set_size_request(430, -1);
        from_picker->set_on_open_change([this](bool open) {
            if (composer())
                app.set_composer_from_picker(open);
        });
        rows.append(from_row);
        // Subject.
        subject_row.add_css_class("composer-row");
        auto* subject_label = Gtk::make_managed<Gtk::Label>("Subject");
        subject_label->add_css_class("composer-row-label");
        subject_label->set_size_request(56, -1);
        subject_label->set_xalign(0);
        subject_row.append(*subject_label);
        bind_input(
            subject,
            [this](const std::string& text) {
                if (auto* c = composer()) {
                    c->subject.text = text;
                    c->subject.selection = composer::InputSelection::caret(text.size());
                    app.draft_changed();
                    app.schedule_composer_spelling();
                }
            },
            [this] {
                if (auto* c = composer())
                    app.set_window_focus(c->subject.focus);
            },
            [] {});
        subject.entry->set_name("draft-subject");
        subject.entry->add_css_class("composer-subject");
        set_accessible_name(*subject.entry, "Subject");
        subject_row.append(*subject.entry);
        rows.append(subject_row);
        card.append(rows);
    }

    void build_toolbar() {
        toolbar.set_name("format-toolbar");
        toolbar.set_size_request(-1, 40);
        toolbar.set_margin_start(-6);
        struct Button {
            const char* word;
            const char* label;
            icons::IconName icon;
            int group;
        };
        const std::array<Button, 8> buttons{{
            {"bold", "Bold", icons::IconName::kBold, 1},
            {"italic", "Italic", icons::IconName::kItalic, 1},
            {"underline", "Underline", icons::IconName::kUnderline, 1},
            {"strike", "Strikethrough", icons::IconName::kStrikethrough, 1},
            {"link", "Link", icons::IconName::kLink, 2},
            {"bulletList", "Bulleted List", icons::IconName::kList, 3},
            {"orderedList", "Numbered List", icons::IconName::kNumberedList, 3},
            {"quote", "Quote", icons::IconName::kQuote, 3},
        }};
        format_buttons.reserve(buttons.size());
        int group = 1;
        Gtk::Box* holder = nullptr;
        for (const auto& b : buttons) {
            if (!holder || b.group != group) {
                if (holder) {
                    auto* spacer = Gtk::make_managed<Gtk::Box>();
                    spacer->set_size_request(12, -1);
                    toolbar.append(*spacer);
                }
                group = b.group;
                holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
                toolbar.append(*holder);
            }
            auto& [word, frame] = format_buttons.emplace_back(
                b.word, kit::ButtonFrame(std::string("format-") + b.word, kit::ButtonLook{}));
            frame.accessibility_label(b.label).width(28).height(28).padding(0, 0).centred(true);
            frame.append(*make_icon(b.icon, 16));
            if (std::string_view(b.word) != "link")
                frame.on_click([this, w = std::string(b.word)] { app.format_action(w); });
            holder->append(frame.widget());
        }
        for (auto& [word, frame] : format_buttons) {
            if (word == "link")
                link_popover =
                    std::make_unique<kit::PopoverMenu>("link-field", frame, host.layers());
        }
        link_popover->set_anchor(parvex_client::kit::PopoverAnchor::kTopLeft);
        auto& box = link_popover->panel();
        box.set_spacing(4);
        box.set_size_request(340, -1);
        link_entry = kit::make_input();
        set_accessible_name(*link_entry, "Link address");
        link_entry->set_size_request(-1, 34);
        link_entry->signal_changed().connect([this] {
            if (auto* c = composer(); c && c->link_field)
                c->link_field->input.text = link_entry->get_text();
        });
        link_entry->signal_activate().connect([this] { app.apply_link(); });
        box.append(*link_entry);
        auto* hint = kit::make_text("Return to apply · Esc to cancel", Role::kMutedText, 11);
        hint->set_margin_start(8);
        hint->set_margin_end(8);
        hint->set_margin_bottom(2);
        hint->set_xalign(0);
        box.append(*hint);
        link_popover->set_on_open_change([this](bool open) {
            if (!composer())
                return;
            if (open)
                app.open_link_field(true);
            else
                app.close_link_field();
            app.redraw();
        });
        card.append(toolbar);
    }

    void build_body() {
        body.set_name("draft-body");
        body.add_css_class("composer-body");
        body.set_vexpand(true);
        body.set_overflow(Gtk::Overflow::HIDDEN);
        set_key_contexts(body, {"ComposerBody"});
        set_accessible_name(body, "Message body");
        body_under.set_margin_top(8);
        body_under.set_margin_bottom(16);
        preview.set_wrap(true);
        preview.set_xalign(0);
        preview.set_yalign(0);
        preview.set_valign(Gtk::Align::START);
        body_under.append(preview);
        failed.set_name("composer-editor-failed");
        failed.set_text("The message editor couldn't start. Close and reopen the draft.");
        failed.add_css_class("composer-failed");
        failed.set_xalign(0);
        body_under.append(failed);
        body.set_child(body_under);
        card.append(body);
    }

    void build_attachments() {
        attachments.set_name("composer-attachments");
        attachments.set_spacing(4);
        attachments.set_margin_bottom(8);
        tiles.set_selection_mode(Gtk::SelectionMode::NONE);
        tiles.set_column_spacing(8);
        tiles.set_row_spacing(8);
        tiles.set_max_children_per_line(8);
        attachments.append(tiles);
        reminder_row.set_spacing(8);
        reminder.add_css_class("composer-reminder");
        reminder.set_hexpand(true);
        reminder.set_xalign(0);
        reminder_row.append(reminder);
        remove_reminder.emplace(kit::icon_button_hint("remove-draft-reminder", "Remove Reminder",
                                                      std::nullopt, icons::IconName::kClose, {}));
        remove_reminder->on_click([this] { app.remove_composer_reminder(); });
        reminder_row.append(remove_reminder->widget());
        attachments.append(reminder_row);
        card.append(attachments);

        conflict.set_spacing(8);
        conflict.set_margin_top(8);
        save_copy.emplace(kit::button("save-recovered-copy", "Save a Copy", std::nullopt, {}));
        save_copy->on_click([this] { app.save_recovered_copy(); });
        reload_saved.emplace(kit::button("reload-saved-draft", "Reload Saved", std::nullopt, {}));
        reload_saved->on_click([this] { app.reload_saved_draft(); });
        conflict.append(save_copy->widget());
        conflict.append(reload_saved->widget());
        footer.set_name("composer-footer");
        footer.set_spacing(4);
        footer.set_margin_top(8);
        footer.set_size_request(-1, 40);
        footer_spacer.set_hexpand(true);
        footer.append(footer_spacer);
        footer.set_visible(false);
        card.append(footer);
        card.append(conflict);
    }

    void build() {
        ensure_composer_style();
        kit::ensure_kit_style();
        page.add_css_class("composer-page");
        page.set_vexpand(true);
        page.set_hexpand(true);
        build_navigation();
        column.set_vexpand(true);
        column.set_halign(Gtk::Align::CENTER);
        column.set_margin_start(24);
        column.set_margin_end(24);
        column.set_margin_top(4);
        column.set_margin_bottom(24);
        card.set_name("composer");
        card.add_css_class("composer-card");
        card.set_vexpand(true);
        build_header();
        build_rows();
        build_toolbar();
        build_body();
        build_attachments();
        column.append(card);
        page.append(column);
        install_keys();
    }

    // ---- keys ----

    std::optional<RecipientField> focused_field() const {
        for (auto f : kFields) {
            const auto& row = fields[static_cast<std::size_t>(f)];
            if (row.input.entry && row.input.entry->has_focus())
                return f;
        }
        return std::nullopt;
    }

    bool body_focused() const { return placed_editor && placed_editor->has_focus(); }

    bool on_key(guint keyval, guint keycode, Gdk::ModifierType state) {
        auto* c = composer();
        if (!c)
            return false;
        const auto has = [state](Gdk::ModifierType m) { return (state & m) == m; };
        const bool ctrl = has(Gdk::ModifierType::CONTROL_MASK);
        const bool shift = has(Gdk::ModifierType::SHIFT_MASK);
        const bool alt = has(Gdk::ModifierType::ALT_MASK);
        const bool enter = keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter;
        // Sending belongs to the composer wherever the focus is in the card, the page included.
        if (ctrl && enter && !shift && !alt) {
            app.send_composer_message();
            app.redraw();
            return true;
        }
        const auto field = focused_field();
        const bool composing = field && c->input(*field).composing;
        if (composing)
            return false;
        if (ctrl && body_focused()) {
            if (auto stroke = host.keys().keystroke_of(keycode, static_cast<unsigned>(state), 0)) {
                if (auto command = composer::body_key_command(*stroke)) {
                    app.format_action(*command);
                    app.redraw();
                    return true;
                }
            }
        }
        if (keyval == GDK_KEY_Escape && !ctrl && !alt) {
            if (!app.dismiss_composer_transient())
                app.close_composer();
            app.redraw();
            return true;
        }
        if (!field)
            return false;
        bool handled = false;
        switch (keyval) {
            case GDK_KEY_Up:
                handled = app.move_recipient_suggestion(-1);
                if (!handled)
                    app.cancel_recipient_chip_selection();
                break;
            case GDK_KEY_Down:
                handled = app.move_recipient_suggestion(1);
                if (!handled)
                    app.cancel_recipient_chip_selection();
                break;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
                if (app.active_recipient_suggestion()) {
                    app.choose_recipient(c->highlighted_suggestion);
                    handled = true;
                } else {
                    handled = app.commit_pending_recipient(*field);
                }
                break;
            case GDK_KEY_Tab:
            case GDK_KEY_ISO_Left_Tab:
                if (!shift && app.active_recipient_suggestion()) {
                    app.choose_recipient(c->highlighted_suggestion);
                    handled = true;
                } else {
                    app.commit_recipient_on_leave(*field);
                    c->fields[*field].selection = {};
                    // The toolkit moves the focus on.
                }
                break;
            case GDK_KEY_BackSpace:
                handled = !ctrl && app.recipient_backspace();
                break;
            case GDK_KEY_Delete:
                handled = !ctrl && app.recipient_delete();
                break;
            case GDK_KEY_Left:
                handled = !ctrl && !shift && app.recipient_move_left();
                break;
            case GDK_KEY_Right:
                handled = !ctrl && !shift && app.recipient_move_right();
                break;
            default:
                if (ctrl && (keyval == GDK_KEY_a || keyval == GDK_KEY_A))
                    handled = app.recipient_select_all();
                break;
        }
        app.redraw();
        return handled;
    }

    void install_keys() {
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint keycode, Gdk::ModifierType state) {
                return on_key(keyval, keycode, state);
            },
            false);
        page.add_controller(keys);
    }

    // ---- syncing ----

    void apply_input(Input& input, const composer::TextInput& state, bool force) {
        if (!force && input.revision == state.revision)
            return;
        input.revision = state.revision;
        if (input.entry->get_text().raw() != state.text) {
            input.applying = true;
            input.entry->set_text(state.text);
            input.entry->set_position(-1);
            input.applying = false;
        }
        input.entry->set_placeholder_text(state.placeholder);
    }

    Gtk::Widget* make_chip(RecipientField f, std::size_t index, const composer::ChipView& chip,
                           bool locked) {
        const std::string field = lower(composer::field_name(f));
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, chip.valid ? 5 : 2);
        box->set_name("recipient-chip-" + field + "-" + std::to_string(index));
        box->add_css_class("recipient-chip");
        set_class_on(*box, "invalid", !chip.valid);
        set_class_on(*box, "selected", chip.selected);
        set_class_on(*box, "locked", locked);
        box->set_tooltip_text(chip.detail);
        set_accessible_name(*box, chip.accessible);
        box->set_valign(Gtk::Align::CENTER);
        if (chip.valid) {
            const auto open = chip.detail.rfind('<');
            const std::string address =
                open == std::string::npos
                    ? chip.detail
                    : chip.detail.substr(open + 1, chip.detail.size() - open - 2);
            box->append(*kit::make_avatar(chip.label, address, std::nullopt, 18));
        }
        auto* label = Gtk::make_managed<Gtk::Label>(chip.label);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_max_width_chars(32);
        box->append(*label);
        if (!locked) {
            auto* remove = Gtk::make_managed<Gtk::Button>();
            remove->set_name("recipient-chip-remove-" + field + "-" + std::to_string(index));
            remove->add_css_class("recipient-chip-remove");
            remove->set_focusable(false);
            remove->set_child(*make_icon(icons::IconName::kClose, 12));
            set_accessible_name(*remove, "Remove " + chip.label);
            remove->signal_clicked().connect(
                [this, f, index] { app.remove_recipient_chip(f, index); });
            box->append(*remove);
            auto click = Gtk::GestureClick::create();
            click->signal_pressed().connect([this, f, index, click](int n, double, double) {
                click->set_state(Gtk::EventSequenceState::CLAIMED);
                if (n >= 2)
                    app.edit_recipient_chip(f, index);
                else
                    app.select_recipient_chip(f, index);
                app.redraw();
            });
            label->add_controller(click);
        }
        return box;
    }

    void sync_field(RecipientField f, const Model& m, bool force) {
        auto& row = fields[static_cast<std::size_t>(f)];
        const auto& view = m.fields[static_cast<std::size_t>(f)];
        row.row.set_visible(view.shown);
        if (!view.shown)
            return;
        auto* c = composer();
        const bool chips_changed = !row.shown || row.shown->chips != view.chips ||
                                   (shown && shown->locked != m.locked) || force;
        if (chips_changed) {
            // The input stays last (and keeps the keyboard); the chips before it are made again.
            while (row.strip.get_first_child() != row.input.entry && row.strip.get_first_child())
                row.strip.remove(*row.strip.get_first_child());
            if (!row.input.entry->get_parent())
                row.strip.append(*row.input.entry);
            Gtk::Widget* before = nullptr;
            for (std::size_t i = 0; i < view.chips.size(); ++i) {
                auto* chip = make_chip(f, i, view.chips[i], m.locked);
                if (before)
                    row.strip.insert_child_after(*chip, *before);
                else
                    row.strip.insert_child_at_start(*chip);
                before = chip;
            }
            row.input.entry->set_size_request(std::max(120, 0), 24);
        }
        row.shown = view;
        row.input.entry->set_sensitive(!m.locked);
        apply_input(row.input, c->input(f), force);
        host.bind_focus(c->input(f).focus, *row.input.entry);

        const bool list = m.suggestions_field == f && !m.suggestions.empty();
        if (!list) {
            close_suggestions(row);
            return;
        }
        if (row.suggestions && row.shown_suggestions == m.suggestions)
            return;
        if (!row.suggestions) {
            row.suggestion_rows = kit::make_panel();
            row.suggestion_rows->set_name("suggestions-" + lower(composer::field_name(f)));
            row.suggestion_rows->set_size_request(430, -1);
            row.suggestion_rows->set_halign(Gtk::Align::START);
            row.suggestion_rows->set_valign(Gtk::Align::START);
            row.suggestion_rows->set_can_target(true);
            LayerOptions options;
            options.name = "suggestions";
            options.priority = 3;
            options.anchor = &row.scroller;
            options.anchor_point = AnchorPoint::kTopLeft;
            options.gap = 2;
            row.suggestions = host.layers().open(*row.suggestion_rows, options);
        }
        clear_box(*row.suggestion_rows);
        for (std::size_t i = 0; i < m.suggestions.size(); ++i) {
            const auto& s = m.suggestions[i];
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_name(s.id);
            button->add_css_class("composer-suggestion");
            button->add_css_class("flat");
            set_class_on(*button, "highlighted", s.highlighted);
            button->set_focusable(false);
            set_accessible_name(*button, s.label);
            auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
            content->append(*kit::make_avatar(s.name, s.email, std::nullopt, 28));
            auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
            auto* name = Gtk::make_managed<Gtk::Label>(s.name.empty() ? s.email : s.name);
            name->set_xalign(0);
            words->append(*name);
            if (!s.name.empty()) {
                auto* email = Gtk::make_managed<Gtk::Label>(s.email);
                email->set_xalign(0);
                email->add_css_class("composer-suggestion-email");
                words->append(*email);
            }
            content->append(*words);
            button->set_child(*content);
            button->signal_clicked().connect([this, i] {
                app.choose_recipient(i);
                app.redraw();
            });
            row.suggestion_rows->append(*button);
        }
        row.shown_suggestions = m.suggestions;
    }

    void close_suggestions(FieldRow& row) {
        if (row.suggestions)
            host.layers().close(*row.suggestions);
        row.suggestions.reset();
        row.suggestion_rows = nullptr;
        row.shown_suggestions.clear();
    }

    void sync_from(const Model& m, bool force) {
        if (!force && shown && shown->from_address == m.from_address &&
            shown->from_name == m.from_name && shown->identities == m.identities &&
            shown->from_picker_open == m.from_picker_open && shown->locked == m.locked)
            return;
        from_text.set_text(m.from_address);
        kit::set_avatar_person(*from_avatar, m.from_name.value_or(""), m.from_address,
                               std::nullopt);
        from_button->set_look({.disabled = m.locked});
        if (force || !shown || shown->identities != m.identities) {
            clear_box(from_picker->panel());
            identity_rows.clear();
            identity_rows.reserve(m.identities.size());
            for (const auto& id : m.identities) {
                auto& row =
                    identity_rows.emplace_back("from-address" + id.email, kit::ButtonLook{});
                row.accessibility_label(id.name + " <" + id.email + ">").gap(10).padding(10, 10);
                row.append(*kit::make_avatar(id.name, id.email, std::nullopt, 28));
                auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
                auto* name = Gtk::make_managed<Gtk::Label>(id.name);
                name->set_xalign(0);
                auto* email = Gtk::make_managed<Gtk::Label>(id.email);
                email->set_xalign(0);
                email->add_css_class("composer-suggestion-email");
                words->append(*name);
                words->append(*email);
                row.append(*words);
                row.on_click([this, email = id.email] {
                    app.choose_composer_from(email);
                    app.redraw();
                });
                from_picker->panel().append(row.widget());
            }
        }
        if (from_picker->is_open() != m.from_picker_open)
            from_picker->set_open(m.from_picker_open);
    }

    void sync_header(const Model& m) {
        header.set_visible(m.reply_header);
        if (!m.reply_header)
            return;
        const icons::IconName icon =
            m.mode == composer::ReplyMode::ReplyAll  ? icons::IconName::kReplyAll
            : m.mode == composer::ReplyMode::Forward ? icons::IconName::kForward
                                                     : icons::IconName::kReply;
        set_icon(*mode_icon, icon);
        mode_label.set_text(std::string(composer::mode_label(m.mode)));
        set_accessible_name(header, std::string(composer::mode_label(m.mode)));
        clear_box(summary);
        summary.set_visible(!m.expanded);
        if (!m.expanded) {
            set_accessible_name(summary, m.summary.label);
            for (std::size_t i = 0; i < m.summary.shown.size(); ++i) {
                const auto& chip = m.summary.shown[i];
                auto* label = Gtk::make_managed<Gtk::Label>(chip.text);
                label->set_name("reply-summary-chip-" + std::to_string(i));
                label->add_css_class("composer-summary-chip");
                set_class_on(*label, "invalid", !chip.valid);
                label->set_ellipsize(Pango::EllipsizeMode::END);
                label->set_max_width_chars(m.content_width < 664 ? 20 : 26);
                label->set_tooltip_text(chip.tooltip);
                summary.append(*label);
            }
            if (m.summary.more > 0)
                summary.append(
                    *kit::make_text("+" + std::to_string(m.summary.more), Role::kMutedText, 12));
            if (m.summary.shown.empty())
                summary.append(*kit::make_text("No recipients", Role::kMutedText, 12));
        }
        details->set_look({.selected = m.expanded, .disabled = m.locked});
        details->accessibility_label(m.expanded ? "Hide Cc, Bcc, From" : "Cc, Bcc, From");
        expand->set_look({.disabled = m.locked});
        header_close->set_look({.disabled = m.locked});
    }

    void sync_body(const Model& m, const WindowFacts& facts) {
        auto* c = composer();
        // The editor's web view goes into the body surface once it exists.
        Gtk::Widget* view = editor_view ? editor_view() : nullptr;
        // A closed editor's view is gone with it: only the newest one is ever held.
        if (view != placed_editor)
            placed_editor = nullptr;
        if (view && !placed_editor) {
            if (!view->get_parent())
                body.add_overlay(*view);
            view->set_hexpand(true);
            view->set_vexpand(true);
            set_key_contexts(*view, {"ComposerBody"});
            placed_editor = view;
        }
        if (placed_editor && c)
            host.bind_focus(c->body.focus, *placed_editor);
        preview.set_visible(m.body == composer::BodyShows::Preview ||
                            m.body == composer::BodyShows::Placeholder);
        failed.set_visible(m.body == composer::BodyShows::Failed);
        if (m.body == composer::BodyShows::Preview) {
            preview.set_text(m.preview);
            set_class_on(preview, "composer-preview", true);
            set_class_on(preview, "composer-placeholder", false);
        } else if (m.body == composer::BodyShows::Placeholder) {
            preview.set_text("Write your message…");
            set_class_on(preview, "composer-preview", false);
            set_class_on(preview, "composer-placeholder", true);
        }
        if (!c)
            return;
        c->body.set_theme(app.appearance.colors, app.appearance.dark);
        c->body.sync_editable(!m.locked);
        c->body.sync_insets(m.inline_card ? 12 : 8, 0, 16, 0);
        const auto w = static_cast<float>(std::max(body.get_width(), 1));
        const auto h = static_cast<float>(std::max(body.get_height(), 1));
        const bool want_focus = facts.focused == c->body.focus && !c->link_field &&
                                !c->snippet_picker_open && !c->from_picker_open;
        c->body.frame({0, 0, w, h}, {0, 0, w, h}, m.editor_visible, want_focus);
    }

    void sync_footer(const Model& m) {
        status.set_visible(!m.status.text.empty());
        status.set_text(m.status.text);
        status.set_tooltip_text(m.status.text);
        set_class_on(status, "attention", m.status.attention);
        close_button->set_look({.disabled = m.locked});
        back_button->widget().set_visible(m.can_return_to_reader);
        back_button->set_look({.disabled = m.locked});
        attach_button->set_look({.disabled = m.busy});
        snippet_button->set_look({.disabled = m.locked || !m.snippets});
        remind_button->set_look({.disabled = m.locked});
        discard_button->set_look({.tint = Role::kDangerFill, .disabled = m.busy});
        send_later_icon->widget().set_visible(!m.send_later_labelled);
        send_later_wide->widget().set_visible(m.send_later_labelled);
        send_later_icon->set_look({.disabled = m.busy});
        send_later_wide->set_look({.disabled = m.busy});
        send->set_look({.primary = true, .disabled = m.busy});

        attachments.set_visible(!m.attachments.empty() || m.reminder);
        if (!shown || shown->attachments != m.attachments) {
            clear_flow(tiles);
            for (const auto& a : m.attachments) {
                auto* tile = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
                tile->set_name("composer-attachment-" + a.id);
                tile->add_css_class("composer-attachment");
                tile->append(*make_icon(icons::IconName::kFile, 14));
                tile->append(*Gtk::make_managed<Gtk::Label>(a.name));
                tile->append(*kit::make_text(size_text(a.size), Role::kMutedText, 11));
                tiles.append(*tile);
            }
        }
        tiles.set_visible(!m.attachments.empty());
        reminder_row.set_visible(m.reminder.has_value());
        reminder.set_text(m.reminder.value_or(""));

        conflict.set_visible(m.conflict_row);
        reload_saved->widget().set_visible(m.reload_saved);
        save_copy->set_look({.disabled = !m.can_save_copy});
    }

    void sync_toolbar(const Model& m) {
        for (auto& [word, frame] : format_buttons) {
            bool active = false;
            if (word == "link")
                active = m.format.link.has_value() || m.link_open;
            else if (word == "quote")
                active = m.format.quote_level > 0;
            else
                active = composer::format_checked(m.format, word);
            frame.set_look({.tint = active ? Role::kForeground : Role::kMutedText,
                            .selected = active,
                            .disabled = !m.toolbar_enabled});
        }
        auto* c = composer();
        if (m.link_open && c && c->link_field) {
            if (link_entry->get_text().raw() != c->link_field->input.text)
                link_entry->set_text(c->link_field->input.text);
            link_entry->set_placeholder_text(c->link_field->input.placeholder);
            host.bind_focus(c->link_field->input.focus, *link_entry);
            if (!link_popover->is_open())
                link_popover->set_open(true);
        } else if (link_popover->is_open()) {
            link_popover->set_open(false);
        }
    }

    // The same actions sit in the title bar on the full page and in the card's footer inline;
    // the card itself goes to the reader's slot while inline (when the reader gave one).
    void move_to(Gtk::Widget& w, Gtk::Box& to, Gtk::Widget* after) {
        w.reference();
        if (auto* parent = dynamic_cast<Gtk::Box*>(w.get_parent()))
            parent->remove(w);
        if (after)
            to.insert_child_after(w, *after);
        else
            to.insert_child_at_start(w);
        w.unreference();
    }

    void arrange(bool inline_card) {
        if (arranged_inline == inline_card)
            return;
        arranged_inline = inline_card;
        std::vector<Gtk::Widget*> group{&attach_button->widget(), &snippet_button->widget(),
                                        &settings_button->widget(), &remind_button->widget(),
                                        &discard_button->widget()};
        std::vector<Gtk::Widget*> ends{&send_later_icon->widget(), &send_later_wide->widget(),
                                       &send->widget()};
        if (inline_card) {
            Gtk::Widget* after = nullptr;
            for (auto* w : group) {
                move_to(*w, footer, after);
                after = w;
            }
            after = &footer_spacer;
            move_to(status, footer, after);
            after = &status;
            for (auto* w : ends) {
                move_to(*w, footer, after);
                after = w;
            }
        } else {
            Gtk::Widget* after = &nav_spacer;
            move_to(status, navigation, after);
            after = &status;
            for (auto* w : group) {
                move_to(*w, navigation, after);
                after = w;
            }
            after = nav_gap;
            for (auto* w : ends) {
                move_to(*w, navigation, after);
                after = w;
            }
        }
        footer.set_visible(inline_card);
        title_bar.set_visible(!inline_card);
        Gtk::Box& home = inline_card && inline_slot ? *inline_slot : column;
        if (card.get_parent() != &home) {
            move_to(card, home, nullptr);
            card.set_vexpand(!inline_card);
        }
    }

    double column_width(const WindowFacts& facts) const {
        const int width = page.get_width();
        return width > 0 ? width : facts.width;
    }

    void on_sync(const WindowFacts& facts) {
        auto model = app.composer_view({column_width(facts), facts.height, false});
        auto* c = composer();
        const bool new_session = c && c->session != session;
        if (c)
            session = c->session;
        // The body is framed every frame (its view follows layout); the rest only on change.
        if (model.open)
            sync_body(model, facts);
        if (shown && *shown == model && !new_session)
            return;
        ++changes;
        arrange(model.inline_card);
        page.set_visible(model.open && !(model.inline_card && inline_slot));
        card.set_visible(!(model.inline_card && inline_slot && model.carries_quick_reply));
        if (!model.open) {
            for (auto& row : fields)
                close_suggestions(row);
            if (from_picker->is_open())
                from_picker->set_open(false);
            if (link_popover->is_open())
                link_popover->set_open(false);
            shown = model;
            return;
        }
        column.set_size_request(
            static_cast<int>(
                std::min(model.composer_width, std::max(column_width(facts) - 48, 200.0))),
            -1);
        set_class_on(card, "drop-highlight", model.highlight);
        sync_header(model);
        rows.set_visible(model.rows);
        if (model.rows) {
            for (auto f : kFields)
                sync_field(f, model, new_session);
            show_cc->widget().set_visible(!model.fields[1].shown);
            show_bcc->widget().set_visible(!model.fields[2].shown);
            reveal.set_visible(!(model.fields[1].shown && model.fields[2].shown));
            sync_from(model, new_session);
            apply_input(subject, c->subject, new_session);
            subject.entry->set_sensitive(!model.locked);
            host.bind_focus(c->subject.focus, *subject.entry);
        }
        sync_toolbar(model);
        sync_footer(model);
        shown = std::move(model);
    }
};

ComposerView::ComposerView(WindowHost& host, app::MailApp& app,
                           std::function<Gtk::Widget*()> editor_view)
    : state_(std::make_unique<State>(host, app, std::move(editor_view))) {
    state_->build();
    state_->page.set_visible(false);
    auto* s = state_.get();
    state_->sync = host.frames().on_sync([s](const WindowFacts& facts) { s->on_sync(facts); });
    host.frames().notify();
}

ComposerView::~ComposerView() {
    auto& s = *state_;
    s.sync.reset();
    for (auto& row : s.fields)
        s.close_suggestions(row);
    s.from_picker.reset();
    s.link_popover.reset();
    if (auto* view = s.editor_view ? s.editor_view() : nullptr; view && view->get_parent())
        s.body.remove_overlay(*view);
}

void ComposerView::set_inline_slot(Gtk::Box* slot) {
    state_->inline_slot = slot;
    state_->arranged_inline.reset();
    state_->app.redraw();
}

Gtk::Widget& ComposerView::widget() {
    return state_->page;
}

unsigned long long ComposerView::changes() const {
    return state_->changes;
}

}  // namespace parvex_client::ui
