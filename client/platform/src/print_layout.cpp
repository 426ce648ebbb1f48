#include "parvex_client/desktop/print_layout.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

#include "parvex_client/platform/text.hpp"

namespace parvex_client::platform {

namespace {
constexpr double kColumnWidth = 520;  // points
constexpr double kColumnInset = 10;
constexpr double kPrintFontPoints = 11;
}  // namespace

PlainTextPages::PlainTextPages(PangoContext* context, std::string_view text,
                               std::string_view font_family, double width, double height) {
    scale_ = width > 0 ? width / kColumnWidth : 1;
    layout_ = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(
        font, font_family.empty() ? "Sans" : std::string(font_family).c_str());
    pango_font_description_set_size(font, static_cast<int>(kPrintFontPoints * PANGO_SCALE));
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout_,
                           static_cast<int>((kColumnWidth - 2 * kColumnInset) * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    const std::string clean = lossy_utf8(text);
    pango_layout_set_text(layout_, clean.data(), static_cast<int>(clean.size()));

    // A page holds the lines that end within its height; the first page starts one inset above
    // the first line. A line taller than a page gets a page of its own.
    const double page_units = std::max(1.0, height / scale_) * PANGO_SCALE;
    Page current{0, 0, -kColumnInset * PANGO_SCALE};
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int index = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const double bottom = static_cast<double>(logical.y) + logical.height;
        if (index > current.first_line && bottom - current.top > page_units) {
            current.end_line = index;
            pages_.push_back(current);
            current = Page{index, index, static_cast<double>(logical.y)};
        }
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    current.end_line = index;
    pages_.push_back(current);
}

PlainTextPages::~PlainTextPages() {
    if (layout_)
        g_object_unref(layout_);
}

void PlainTextPages::draw(cairo_t* cr, int page) const {
    if (page < 0 || page >= count())
        return;
    const Page& p = pages_[static_cast<std::size_t>(page)];
    cairo_save(cr);
    cairo_scale(cr, scale_, scale_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int index = 0;
    do {
        if (index >= p.end_line)
            break;
        if (index >= p.first_line) {
            const double baseline = pango_layout_iter_get_baseline(iter);
            cairo_move_to(cr, kColumnInset, (baseline - p.top) / PANGO_SCALE);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
        }
        ++index;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    cairo_restore(cr);
}

}  // namespace parvex_client::platform
