// The palette stylesheet: the theme engine's role colours as named colours of the toolkit's
// stylesheets (`@define-color canvas rgba(…);`), read by the client's base stylesheet and by the
// views' style classes. Applying another colour set swaps the palette's style provider, and the
// toolkit restyles every widget that reads a changed colour.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace parvex_theme::colors {
struct Hsla;
struct MailColors;
}  // namespace parvex_theme::colors

namespace parvex_client::ui {

// The colour in the stylesheets' notation ("rgba(r,g,b,a)" with 8-bit channels).
std::string css_color(const parvex_theme::colors::Hsla& colour);
// Every role colour of the set as a named colour, then the toolkit's own named colours (window,
// view, popover, accent …) given the matching roles.
std::string palette_css(const parvex_theme::colors::MailColors& colors);

// The client's stylesheets on the default display: the base stylesheet (embedded with the
// program) and the palette. Lives as long as the application; main thread only.
class PaletteStyle {
  public:
    PaletteStyle();
    ~PaletteStyle();
    PaletteStyle(const PaletteStyle&) = delete;
    PaletteStyle& operator=(const PaletteStyle&) = delete;

    void apply(const parvex_theme::colors::MailColors& colors);
    // The palette stylesheet last applied.
    const std::string& css() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace parvex_client::ui
