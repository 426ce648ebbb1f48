#include "parvex_client/ui/palette.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "parvex_client/ui/resources.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace palette_test {
using namespace parvex_client::ui;
using parvex_theme::colors::Hsla;
using parvex_theme::colors::MailColors;

gui_testing::Rgba8 as_pixel(const Hsla& colour) {
    const auto c = parvex_theme::colors::to_rgba(colour);
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {byte(c.r), byte(c.g), byte(c.b), 255};
}

TEST(PaletteCss, ColoursAreWrittenInEightBitChannels) {
    struct Case {
        Hsla colour;
        const char* css;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, "rgba(0,0,0,1)"},           {{0, 0, 1, 1}, "rgba(255,255,255,1)"},
        {{0, 1, 0.5f, 0.5f}, "rgba(255,0,0,0.5)"}, {{0, 0, 0, 0}, "rgba(0,0,0,0)"},
        {{0, 0, 0, 1.7f}, "rgba(0,0,0,1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(css_color(c.colour), c.css);
}

TEST(PaletteCss, EveryRoleAndTheToolkitsOwnNamesAreDefined) {
    const auto light = MailColors::current(nullptr, false);
    const auto css = palette_css(light);
    for (const char* line :
         {"@define-color canvas ", "@define-color text ", "@define-color accent ",
          "@define-color shadow_medium ", "@define-color surface_pressed ",
          "@define-color window_bg_color @canvas;", "@define-color accent_bg_color @accent;"}) {
        EXPECT_NE(css.find(line), std::string::npos) << line;
    }
    EXPECT_NE(css.find("@define-color canvas " + css_color(light.canvas) + ";"), std::string::npos);
    // Every name the base stylesheet reads is defined by the palette.
    const auto base = resource_bytes("/parvex/style/base.css");
    ASSERT_TRUE(base);
    for (std::size_t at = base->find('@'); at != std::string::npos; at = base->find('@', at + 1)) {
        std::size_t end = at + 1;
        while (end < base->size() &&
               (std::isalnum(static_cast<unsigned char>((*base)[end])) || (*base)[end] == '_'))
            ++end;
        const auto name = base->substr(at + 1, end - at - 1);
        EXPECT_NE(css.find("@define-color " + name + " "), std::string::npos) << name;
    }
}

TEST(PaletteStyleTest, ApplyingAnotherPaletteRepaintsTheWindow) {
    ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
    PaletteStyle style;
    const auto light = MailColors::current(nullptr, false);
    const auto dark = MailColors::current(nullptr, true);
    ASSERT_NE(as_pixel(light.canvas), as_pixel(dark.canvas));
    style.apply(light);

    Gtk::Window window;
    window.set_decorated(false);
    window.add_css_class("parvex");
    window.set_default_size(200, 120);
    WindowHost host(window);
    auto* screen = Gtk::make_managed<Gtk::Box>();
    host.layers().set_screen(screen);
    ASSERT_TRUE(gui_testing::show(window));

    auto canvas_is = [&](const Hsla& colour) {
        return gui_testing::pump_until([&] {
            const auto picture = gui_testing::snapshot(window);
            return picture && gui_testing::near(picture->at(100, 60), as_pixel(colour));
        });
    };
    EXPECT_TRUE(canvas_is(light.canvas));
    style.apply(dark);
    EXPECT_TRUE(canvas_is(dark.canvas));
    style.apply(light);
    EXPECT_TRUE(canvas_is(light.canvas));
}

}  // namespace palette_test
