// Bodies show their pages where the reader lays them out, no taller than the visible area,
// measure them, fail when the renderer stops and come back when loaded again.
#include <gtkmm/adjustment.h>
#include <gtkmm/popovermenu.h>

#include "body_fixture.hpp"

namespace display_test {
using namespace body_test;

const gui::Rgba8 kRed{255, 0, 0, 255};
const gui::Rgba8 kBlue{0, 0, 255, 255};

std::string bands(const std::vector<std::string>& colours, int band_height) {
    std::string page = "<!doctype html><html><body style=\"margin:0\">";
    for (const auto& c : colours)
        page += "<div style=\"height:" + std::to_string(band_height) + "px;background:" + c +
                "\"></div>";
    return page + "</body></html>";
}

gui::Rgba8 pixel(Gtk::Window& window, double x, double y) {
    auto picture = gui::snapshot(window);
    EXPECT_TRUE(picture);
    return picture ? picture->at(x, y) : gui::Rgba8{};
}

TEST_F(BodyTest, ABodyShowsItsPixelsInPlaceUnderItsHeader) {
    BodyWindow w;
    ASSERT_TRUE(gui::show(w.window));
    auto body = w.add(bands({"#ff0000", "#0000ff"}, 150));
    ASSERT_TRUE(w.pump_until([&] { return w.shown(body); }));
    EXPECT_EQ(body->height, 300.0F);
    auto slot = gui::bounds(w.slots[0]->widget(), w.window);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->height, 300.0) << "the slot reserves the measured height";
    ASSERT_TRUE(gui::pump_until([&] { return gui::near(pixel(w.window, 50, slot->y + 75), kRed); }))
        << "the page's first band under the header";
    EXPECT_TRUE(gui::near(pixel(w.window, 50, slot->y + 225), kBlue));
    const auto above = pixel(w.window, 50, slot->y - 20);
    EXPECT_FALSE(gui::near(above, kRed) || gui::near(above, kBlue)) << "the header stays uncovered";
}

TEST_F(BodyTest, AViewIsNeverTallerThanTheVisibleAreaAndFollowsTheReaderScroll) {
    BodyWindow w({}, 800, 600);
    ASSERT_TRUE(gui::show(w.window));
    const std::vector<std::string> colours = {"#ff0000", "#00ff00", "#0000ff", "#ffff00",
                                              "#ff00ff", "#00ffff", "#800000", "#008000"};
    auto body = w.add(bands(colours, 500));  // 4000 px
    ASSERT_TRUE(w.pump_until([&] { return w.shown(body); }));
    EXPECT_EQ(body->height, 4000.0F);
    auto adjustment = w.scroll.get_vadjustment();
    GtkWidget* view = GTK_WIDGET(w.web(body));
    EXPECT_LE(gtk_widget_get_height(view), static_cast<int>(adjustment->get_page_size()) + 1);
    const auto slot = gui::bounds(w.slots[0]->widget(), w.column);
    ASSERT_TRUE(slot);
    struct Case {
        double scroll;     // reader offset
        double window_y;   // a point of the window
        std::size_t band;  // the band that must show there
    };
    const double end = 100 + 4000 - adjustment->get_page_size();
    for (const auto& c : {Case{0, 300, 0}, Case{1200, 300, 2}, Case{2600, 50, 5},
                          Case{end, adjustment->get_page_size() - 30, 7}}) {
        adjustment->set_value(c.scroll);
        const double content_y = adjustment->get_value() + c.window_y;
        const auto band = static_cast<std::size_t>((content_y - slot->y) / 500);
        ASSERT_EQ(band, c.band) << "the case's own arithmetic";
        const auto want = colours[c.band];
        const gui::Rgba8 rgb{static_cast<std::uint8_t>(std::stoi(want.substr(1, 2), nullptr, 16)),
                             static_cast<std::uint8_t>(std::stoi(want.substr(3, 2), nullptr, 16)),
                             static_cast<std::uint8_t>(std::stoi(want.substr(5, 2), nullptr, 16)),
                             255};
        EXPECT_TRUE(
            w.pump_until([&] { return gui::near(pixel(w.window, 50, c.window_y), rgb); }, 10s))
            << "scrolled to " << c.scroll;
        EXPECT_LE(gtk_widget_get_height(view), static_cast<int>(adjustment->get_page_size()) + 1);
    }
}

TEST_F(BodyTest, ThePageReportsItsHeightWithinTheAcceptedRange) {
    struct Case {
        const char* prefix;
        int content;
        bool fails;
        float height;  // the measured height when it does not fail
    };
    const std::string adaptive = "<!doctype html><html data-parvex-appearance=\"adaptive\">";
    const std::string plain = "<!doctype html><html>";
    for (const auto& c : {Case{"plain", 10, false, 80}, Case{"adaptive", 10, false, 22},
                          Case{"plain", 1000, false, 1000}, Case{"plain", 199000, false, 199000},
                          Case{"plain", 250000, true, 0}}) {
        BodyWindow w;
        ASSERT_TRUE(gui::show(w.window));
        const std::string page =
            (std::string(c.prefix) == "adaptive" ? adaptive : plain) +
            "<body style=\"margin:0\"><div style=\"height:" + std::to_string(c.content) +
            "px\"></div></body></html>";
        auto body = w.add(page);
        ASSERT_TRUE(w.pump_until([&] { return !body->load.loading_now(); })) << c.content;
        if (c.fails) {
            EXPECT_EQ(body->load, parvex_client::reader::HtmlLoadState::failed(
                                      "This HTML layout is too large to display."));
        } else {
            EXPECT_TRUE(body->load.ready_now()) << c.content << " " << body->load.message;
            EXPECT_EQ(body->height, c.height) << c.prefix << " " << c.content;
        }
    }
}

TEST_F(BodyTest, ACrashFailsEveryBodyAndLoadingAgainRestoresIt) {
    BodyWindow w;
    ASSERT_TRUE(gui::show(w.window));
    const std::string red = bands({"#ff0000"}, 120);
    const std::string blue = bands({"#0000ff"}, 120);
    auto first = w.add(red);
    auto second = w.add(blue);
    ASSERT_TRUE(w.pump_until([&] { return w.shown(first) && w.shown(second); }));
    w.host.terminate_web_process();
    ASSERT_TRUE(w.pump_until([&] { return first->load.failed_now() && second->load.failed_now(); }))
        << "the bodies share one web process";
    EXPECT_EQ(first->load.message, "The HTML renderer stopped.");
    EXPECT_EQ(second->load.message, "The HTML renderer stopped.");
    EXPECT_TRUE(gui::pump_until([&] {
        auto failed = gui::bounds(w.slots[0]->widget(), w.window);
        return failed && failed->height == 80.0;
    })) << "the failure notice takes the body's place";
    auto* notice = dynamic_cast<Gtk::Label*>(w.slots[0]->widget().get_first_child());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->get_visible());
    EXPECT_EQ(notice->get_text(), "Couldn't load the formatted message. Showing plain text.");
    // Retry of a body whose page failed: the same view loads its document again.
    ASSERT_TRUE(first->set_document(red, false).ok());
    ASSERT_TRUE(second->set_document(blue, false).ok());
    ASSERT_TRUE(w.pump_until([&] { return w.shown(first) && w.shown(second); }))
        << first->load.message;
    const auto slot = gui::bounds(w.slots[0]->widget(), w.window);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(
        gui::pump_until([&] { return gui::near(pixel(w.window, 50, slot->y + 60), kRed); }));
}

TEST_F(BodyTest, QuotingTheSelectionFromTheBodyMenuReachesTheBody) {
    BodyWindow w;
    ASSERT_TRUE(gui::show(w.window));
    auto body = w.add(
        "<!doctype html><html><body style=\"margin:0\"><p id=\"p\" "
        "style=\"font-size:30px\">Quote these words</p></body></html>");
    std::vector<std::string> quotes;
    auto listening = body->on_quote([&](const std::string& text) { quotes.push_back(text); });
    ASSERT_TRUE(w.pump_until([&] { return w.shown(body); }));
    gtk_widget_grab_focus(GTK_WIDGET(w.web(body)));
    page_value(w.web(body), "getSelection().selectAllChildren(document.getElementById('p')); 1");
    ASSERT_TRUE(w.pump_until([&] { return body->selection == "Quote these words"; }));
    EXPECT_TRUE(body->selection_rect) << "a settled selection has its rectangle";
    auto slot = gui::bounds(w.slots[0]->widget(), w.window);
    ASSERT_TRUE(slot);
    // A right click on the selection opens the body's own menu, not WebKit's.
    Gtk::Widget* menu = nullptr;
    ASSERT_TRUE(gui::xdotool_move(w.window, 40, slot->y + 20));
    ASSERT_EQ(std::system("xdotool click 3 >/dev/null 2>&1"), 0);
    ASSERT_TRUE(gui::pump_until([&] {
        menu = gui::find_by_name(w.host.surface(), "native-menu");
        return menu != nullptr && menu->get_mapped();
    }));
    gtk_widget_activate_action(menu->gobj(), "parvex-menu.row1", nullptr);
    static_cast<Gtk::PopoverMenu*>(menu)->popdown();
    ASSERT_TRUE(w.pump_until([&] { return !quotes.empty(); }));
    EXPECT_EQ(quotes, std::vector<std::string>{"Quote these words"});
}

}  // namespace display_test
