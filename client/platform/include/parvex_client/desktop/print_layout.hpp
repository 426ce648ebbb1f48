// Plain text laid out for printing: the text in an 11-point font, black, in a column of 520
// points with 10-point insets that is scaled to fill the printable width, broken into pages
// between lines (never through one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

namespace parvex_client::platform {

class PlainTextPages {
  public:
    // `context` measures in points; `width` and `height` are the printable area in points.
    PlainTextPages(PangoContext* context, std::string_view text, std::string_view font_family,
                   double width, double height);
    ~PlainTextPages();
    PlainTextPages(const PlainTextPages&) = delete;
    PlainTextPages& operator=(const PlainTextPages&) = delete;

    int count() const { return static_cast<int>(pages_.size()); }
    // The scale from the column's points to the page's.
    double scale() const { return scale_; }
    // Draws one page at the top left of the printable area, in points.
    void draw(cairo_t* cr, int page) const;

  private:
    struct Page {
        int first_line = 0;
        int end_line = 0;  // exclusive
        double top = 0;    // where the page starts in the column, in Pango units
    };
    PangoLayout* layout_ = nullptr;
    double scale_ = 1;
    std::vector<Page> pages_;
};

}  // namespace parvex_client::platform
