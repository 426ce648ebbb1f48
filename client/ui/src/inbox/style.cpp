// The thread list's stylesheet, the colours it needs as values, and its one-line texts.
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <pango/pango.h>

#include <cmath>
#include <map>

#include "inbox_widgets.hpp"
#include "parvex_client/kit/text.hpp"
#include "parvex_client/ui/kit/style.hpp"
#include "parvex_client/ui/palette.hpp"

namespace parvex_client::ui::inbox_view {
namespace {

namespace colors = parvex_theme::colors;

// Every colour is a palette colour or one of the list's own (`split_selected`, `split_hover`,
// chip tints) defined from the colour set by `ListColours`.
constexpr std::string_view kInboxCss = R"css(
.inbox-view { background-color: @canvas; color: @text; }
.inbox-view .list-row { background: none; }
.row-fill { border-radius: 10px; }
.row-fill.fill-canvas { background-color: @canvas; }
.row-fill.fill-menu { background-color: @row_hover; }
.row-fill.fill-cursor { background-color: @row_cursor; }
.row-fill.fill-checked { background-color: @row_checked; }
.row-fill.fill-checked-cursor { background-color: @row_checked_cursor; }
.row-fill.hoverable:hover { background-color: @row_hover; }
.row-fill.ghost:hover { background: none; }
.row-fill:focus-visible { box-shadow: inset 0 0 0 2px @focus; }
.unread-dot { border-radius: 9999px; background-color: @text; }
.label-chip { border-radius: 9999px; background-color: @control; color: @text_secondary_on_controls; }
.skeleton-bar { border-radius: 9999px; }
.skeleton-bar.fill-a { background-color: @control; }
.skeleton-bar.fill-b { background-color: @hover; }
.split-tab { border-radius: 9999px; background: none; }
.split-tab:hover { background-color: @split_hover; }
.split-pill { border-radius: 9999px; background-color: @split_selected; }
.filter-control { border-radius: 9999px; }
.filter-control.active { background-color: @accent_tint; }
.search-field { border-radius: 9999px; background-color: @raised; border: 2px solid transparent; }
.search-field.focused { border-color: alpha(@accent, 0.35); }
.search-field entry.transparent-text > text { color: transparent; }
.bulk-separator { background-color: @line; }
.empty-disc { border-radius: 9999px; background-color: @control; }
.draft-card:focus-visible, .draft-row:focus-visible { box-shadow: inset 0 0 0 2px @focus; border-radius: 10px; }
.draft-row .row-fill:hover { background-color: @row_hover; }
.stale-list { opacity: 0.45; }
.menu-row { border-radius: 14px; }
)css";

void apply_attributes(Gtk::Label& label, TextStyle style,
                      const std::vector<inbox::TextRange>& ranges, const ListColours* colours,
                      std::size_t text_size) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(
                                      static_cast<int>(std::lround(style.size * PANGO_SCALE))));
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(std::lround(
                                      parvex_client::kit::line_height(style.size) * PANGO_SCALE))));
    pango_attr_list_insert(attrs, pango_attr_weight_new(static_cast<PangoWeight>(style.weight)));
    if (style.tabular)
        pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum 1"));
    if (colours && !ranges.empty()) {
        const auto& set = colours->colors();
        const auto to16 = [](float v) {
            return static_cast<guint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535));
        };
        const auto fill =
            colors::to_rgba(parvex_client::kit::role_colour(set, Role::kSearchHighlight));
        const auto ink =
            colors::to_rgba(parvex_client::kit::role_colour(set, Role::kHighlightText));
        for (const auto& r : ranges) {
            if (r.start >= text_size)
                continue;
            const auto start = static_cast<guint>(r.start);
            const auto end = static_cast<guint>(std::min(r.end, text_size));
            PangoAttribute* bg =
                pango_attr_background_new(to16(fill.r), to16(fill.g), to16(fill.b));
            bg->start_index = start;
            bg->end_index = end;
            pango_attr_list_insert(attrs, bg);
            PangoAttribute* alpha = pango_attr_background_alpha_new(to16(fill.a));
            alpha->start_index = start;
            alpha->end_index = end;
            pango_attr_list_insert(attrs, alpha);
            PangoAttribute* fg = pango_attr_foreground_new(to16(ink.r), to16(ink.g), to16(ink.b));
            fg->start_index = start;
            fg->end_index = end;
            pango_attr_list_insert(attrs, fg);
        }
    }
    gtk_label_set_attributes(label.gobj(), attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

void ensure_inbox_style() {
    static Glib::RefPtr<Gtk::CssProvider> provider;
    if (provider)
        return;
    kit::ensure_kit_style();
    provider = Gtk::CssProvider::create();
    provider->load_from_data(std::string(kInboxCss));
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

struct ListColours::State {
    colors::MailColors colors;
    Glib::RefPtr<Gtk::CssProvider> provider;
    std::string css;
    std::map<std::pair<std::string, std::string>, std::size_t> chips;  // label colour -> number
    bool dirty = true;

    void refresh() {
        const auto [selected, hover] =
            inbox::split_tab_fills(colors.canvas, colors.control, colors.text);
        std::string text;
        text += "@define-color split_selected " + css_color(selected) + ";\n";
        text += "@define-color split_hover " + css_color(hover) + ";\n";
        for (const auto& [colour, number] : chips) {
            const auto [fill, ink] = colors.tinted_chip(parse(colour.first));
            text += ".label-chip.chip-tint-" + std::to_string(number) +
                    " { background-color: " + css_color(fill) + "; color: " + css_color(ink) +
                    "; }\n";
        }
        if (provider && text == css)
            return;
        auto next = Gtk::CssProvider::create();
        next->load_from_data(text);
        Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), next,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
        if (provider)
            Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), provider);
        provider = std::move(next);
        css = std::move(text);
    }

    // "#rrggbb" (any case); grey for anything else.
    static colors::Hsla parse(const std::string& hex) {
        unsigned value = 0;
        bool ok = hex.size() == 7 && hex[0] == '#';
        for (std::size_t i = 1; ok && i < hex.size(); ++i) {
            const char c = hex[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                ok = false;
            value = value * 16 + digit;
        }
        if (!ok)
            return colors::Hsla{0, 0, 0.5f, 1};
        return colors::from_rgba_hex((value << 8) | 0xFFu);
    }
};

ListColours::ListColours() : state_(std::make_unique<State>()) {
    state_->colors = colors::MailColors::current(nullptr, false);
}

ListColours::~ListColours() {
    if (state_->provider)
        Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(),
                                                       state_->provider);
}

void ListColours::apply(const colors::MailColors& set) {
    state_->colors = set;
    state_->refresh();
}

const colors::MailColors& ListColours::colors() const {
    return state_->colors;
}

std::string ListColours::chip_class(
    const std::optional<parvex_protocol::snapshot::LabelColor>& color) {
    if (!color || color->background_color.empty())
        return {};
    const auto key = std::make_pair(color->background_color, color->text_color);
    auto found = state_->chips.find(key);
    if (found == state_->chips.end()) {
        found = state_->chips.emplace(key, state_->chips.size()).first;
        state_->refresh();
    }
    return "chip-tint-" + std::to_string(found->second);
}

Gtk::Label* make_line(Role colour, TextStyle style) {
    ensure_inbox_style();
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    label->set_xalign(0);
    label->add_css_class("kit-text");
    kit::set_fg(*label, colour);
    apply_attributes(*label, style, {}, nullptr, 0);
    return label;
}

void set_line(Gtk::Label& label, const std::string& text, TextStyle style,
              const std::vector<inbox::TextRange>& ranges, const ListColours* colours) {
    label.set_text(text);
    apply_attributes(label, style, ranges, colours, text.size());
}

}  // namespace parvex_client::ui::inbox_view
