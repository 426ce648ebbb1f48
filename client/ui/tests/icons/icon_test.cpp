#include "parvex_client/ui/icon.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "parvex_client/ui/resources.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_theme/colors.hpp"

namespace icon_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace std::chrono_literals;

TEST(IconFiles, EveryIconIsEmbeddedSixteenUnitsSquareAndPaintsOnlyInTheCurrentColour) {
    for (const auto icon : icons::all_icons()) {
        const auto svg = resource_bytes("/" + std::string(icons::path(icon)));
        ASSERT_TRUE(svg) << icons::name(icon);
        EXPECT_NE(svg->find(R"(width="16" height="16" viewBox="0 0 16 16")"), std::string::npos)
            << icons::name(icon);
        EXPECT_NE(svg->find("currentColor"), std::string::npos) << icons::name(icon);
        EXPECT_EQ(svg->find('#'), std::string::npos) << icons::name(icon);
        EXPECT_EQ(svg->find("rgb("), std::string::npos) << icons::name(icon);
    }
    EXPECT_FALSE(resource_bytes("/parvex/icons/Done.svg"));
}

TEST(IconFiles, TheLicenceListNamesTheIconSetAndItsLicence) {
    const auto licences = resource_bytes("/parvex/licences.txt");
    ASSERT_TRUE(licences);
    EXPECT_NE(licences->find("Phosphor"), std::string::npos);
    EXPECT_NE(licences->find("MIT License"), std::string::npos);
    EXPECT_NE(licences->find("Permission is hereby granted"), std::string::npos);
}

TEST(IconDrawing, EveryIconRendersAtEverySizeWithSomeCoverage) {
    ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
    for (const auto icon : icons::all_icons()) {
        for (int pixels : {16, 32}) {
            GdkTexture* texture = icon_texture(icon, pixels);
            ASSERT_NE(texture, nullptr) << icons::name(icon);
            EXPECT_EQ(gdk_texture_get_width(texture), pixels);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(pixels) * pixels * 4);
            gdk_texture_download(texture, data.data(), static_cast<gsize>(pixels) * 4);
            int covered = 0;
            for (std::size_t i = 3; i < data.size(); i += 4)
                covered += data[i] > 0;
            EXPECT_GT(covered, pixels / 2) << icons::name(icon) << " at " << pixels;
            EXPECT_LT(covered, pixels * pixels) << icons::name(icon) << " at " << pixels;
        }
    }
    EXPECT_EQ(icon_texture(icons::IconName::kDone, 16), icon_texture(icons::IconName::kDone, 16));
}

TEST(IconDrawing, TheIconIsPaintedInTheColourGivenOrElseItsStylesheetColour) {
    ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
    Gtk::Window window;
    window.set_decorated(false);
    auto* box = Gtk::make_managed<Gtk::Box>();
    auto* icon = make_icon(icons::IconName::kStarFill, 32);
    icon->set_name("star");
    box->append(*icon);
    window.set_child(*box);
    ASSERT_TRUE(gui_testing::show(window));
    ASSERT_EQ(gui_testing::find_by_name(window, "star"), icon);
    ASSERT_TRUE(gui_testing::pump_until([&] { return icon->get_width() == 32; }))
        << icon->get_width() << " mapped " << icon->get_mapped();

    // Covered pixels take the colour; none shows the drawing's own black. The picture waits for
    // the window to have drawn the change.
    auto painted_in = [&](gui_testing::Rgba8 expected) {
        int matching = 0;
        gui_testing::pump_until(
            [&] {
                const auto picture = gui_testing::snapshot(*icon);
                matching = 0;
                if (!picture)
                    return false;
                for (int y = 0; y < picture->height(); ++y) {
                    for (int x = 0; x < picture->width(); ++x) {
                        const auto p = picture->at(x, y);
                        if (gui_testing::near(p, {0, 0, 0, 255}, 40))
                            return false;
                        matching += gui_testing::near(p, expected, 3);
                    }
                }
                return matching > 100;
            },
            5s);
        return matching;
    };
    set_icon_color(*icon, parvex_theme::colors::Hsla{0, 1, 0.5f, 1});  // red
    EXPECT_GT(painted_in({255, 0, 0, 255}), 100);
    set_icon_color(*icon, parvex_theme::colors::Hsla{240.0f / 360, 1, 0.5f, 1});  // blue
    EXPECT_GT(painted_in({0, 0, 255, 255}), 100);

    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".icon { color: rgb(0, 128, 0); }");
    Gtk::StyleContext::add_provider_for_display(window.get_display(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
    set_icon_color(*icon, std::nullopt);
    EXPECT_GT(painted_in({0, 128, 0, 255}), 100);
    Gtk::StyleContext::remove_provider_for_display(window.get_display(), provider);

    // Another icon in the same widget draws another shape.
    const auto star = gui_testing::snapshot(*icon);
    set_icon(*icon, icons::IconName::kClose);
    std::optional<gui_testing::Picture> close;
    gui_testing::pump_until(
        [&] {
            close = gui_testing::snapshot(*icon);
            return close && star && !gui_testing::near(close->at(16, 5), star->at(16, 5), 3);
        },
        5s);
    ASSERT_TRUE(star && close);
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            differing += !gui_testing::near(star->at(x, y), close->at(x, y), 3);
    }
    EXPECT_GT(differing, 50);
}

}  // namespace icon_test
