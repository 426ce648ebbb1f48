#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "parvex_client/keys/bindings.hpp"
#include "parvex_client/kit/initials.hpp"
#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/kit/avatar.hpp"
#include "parvex_client/ui/kit/button.hpp"
#include "parvex_client/ui/kit/controls.hpp"
#include "parvex_client/ui/kit/text.hpp"

namespace kit_widgets_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace parvex_client::ui::kit;
using gui_testing::Rgba8;
using kit_fixture::KitWindow;

class KitWidgets : public KitWindow {};

TEST_F(KitWidgets, TextTakesItsLineHeightAndLabelIconsSitLevelWithTheLetters) {
    struct Case {
        float size;
        int height;
    };
    const Case cases[] = {{11, 18}, {13, 20}, {14, 22}, {16, 24}};
    std::vector<Gtk::Label*> labels;
    for (const auto& c : cases) {
        labels.push_back(make_text("Ag", Role::kForeground, c.size));
        labels.back()->set_valign(Gtk::Align::START);
        screen_->append(*labels.back());
    }
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* lower = make_label_icon(icons::IconName::kInbox, "Inbox", Role::kMutedText, 14, 12);
    auto* upper = make_label_icon(icons::IconName::kInbox, "INBOX", Role::kMutedText, 14, 12);
    lower->set_valign(Gtk::Align::START);
    upper->set_valign(Gtk::Align::START);
    row->append(*lower);
    row->append(*upper);
    screen_->append(*row);
    ASSERT_TRUE(show());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ASSERT_TRUE(laid_out(*labels[i]));
        EXPECT_EQ(labels[i]->get_height(), cases[i].height) << cases[i].size;
    }
    // The icon is drawn lower than its place: 12 × (0.378 − k).
    const auto lower_icon = gui_testing::bounds(*lower->get_first_child(), *lower);
    const auto upper_icon = gui_testing::bounds(*upper->get_first_child(), *upper);
    ASSERT_TRUE(lower_icon && upper_icon);
    EXPECT_NEAR(lower_icon->y, 12 * (0.378 - 0.3075), 1e-3);
    EXPECT_NEAR(upper_icon->y, 12 * (0.378 - 0.355), 1e-3);
}

TEST_F(KitWidgets, TheTitleBarInsetsItsContentAndPaintsTheCanvasOnSolidWindows) {
    auto* content = Gtk::make_managed<Gtk::Box>();
    content->set_name("title-content");
    TitleBar bar(*content);
    bar.widget().set_size_request(400, -1);
    screen_->append(bar.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(*content));
    auto inset = [&] { return gui_testing::bounds(*content, bar.widget())->x; };
    EXPECT_EQ(bar.widget().get_height(), 40);
    EXPECT_EQ(inset(), 99);
    bar.sync(true, 1);
    ASSERT_TRUE(gui_testing::pump_until([&] { return inset() == 22; }));
    bar.sync(false, 1);
    ASSERT_TRUE(gui_testing::pump_until([&] { return inset() == 99; }));
    EXPECT_TRUE(gui_testing::near(pixel(bar.widget(), 50, 20, colour_of(Role::kCanvas)),
                                  colour_of(Role::kCanvas), 3));
    EXPECT_TRUE(bar.widget().has_css_class("solid"));
    bar.sync(false, 0.8f);
    EXPECT_FALSE(bar.widget().has_css_class("solid"));
}

TEST_F(KitWidgets, AnEntranceFadesAndSlidesItsChildOnTheFramesTime) {
    auto* panel = Gtk::make_managed<Gtk::Box>();
    panel->set_size_request(100, 40);
    EntranceBin bin(*panel, parvex_client::kit::popover_entrance(0, -5));
    screen_->append(bin.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(*panel));
    const parvex_client::kit::TimePoint t0{std::chrono::seconds(10)};
    EXPECT_TRUE(bin.update(true, false, t0));
    EXPECT_EQ(panel->get_opacity(), 0);
    ASSERT_TRUE(gui_testing::pump_until(
        [&] { return gui_testing::bounds(*panel, bin.widget())->y == -5; }));
    EXPECT_TRUE(bin.update(true, false, t0 + std::chrono::milliseconds(65)));
    const double half = parvex_client::kit::ease(0.5);
    EXPECT_NEAR(panel->get_opacity(), half, 1.0 / 255);  // the toolkit keeps 8 bits
    ASSERT_TRUE(gui_testing::pump_until([&] {
        return std::abs(gui_testing::bounds(*panel, bin.widget())->y + 5 * (1 - half)) < 0.01;
    }));
    EXPECT_FALSE(bin.update(true, false, t0 + std::chrono::milliseconds(130)));
    EXPECT_EQ(panel->get_opacity(), 1);
    ASSERT_TRUE(
        gui_testing::pump_until([&] { return gui_testing::bounds(*panel, bin.widget())->y == 0; }));
}

TEST_F(KitWidgets, KeycapsShowTheLinuxKeysWithThenAndOr) {
    struct Case {
        const char* text;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"cmd-k", {"Ctrl+K"}},
        {"g i", {"G", "then", "I"}},
        {"cmd-enter / escape", {"Ctrl+Enter", "or", "Esc"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto* row = make_keycaps(c.text, CapLook::kKeycaps);
        std::vector<std::string> shown;
        for (auto* w = row->get_first_child(); w; w = w->get_next_sibling())
            shown.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(row->get_spacing(), 4);
        screen_->append(*row);
    }
}

TEST_F(KitWidgets, ButtonFillsFollowTheirLook) {
    auto primary = primary_button("primary", "Send", std::nullopt, false);
    auto danger = button("danger", "Delete", std::nullopt, {.primary = true, .danger = true});
    auto disabled = primary_button("disabled", "Send", std::nullopt, true);
    auto plain = button("plain", "Plain", icons::IconName::kInbox, {.disabled = true});
    for (auto* frame : {&primary, &danger, &disabled, &plain})
        screen_->append(frame->widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(plain.widget()));
    // The fill is sampled at the pill's middle, left of the label.
    const auto accent = colour_of(Role::kAccent);
    EXPECT_TRUE(gui_testing::near(pixel(primary.widget(), 8, 14, accent), accent, 3));
    const auto danger_fill = colour_of(Role::kDangerFill);
    EXPECT_TRUE(gui_testing::near(pixel(danger.widget(), 8, 14, danger_fill), danger_fill, 3));
    const auto mixed = parvex_theme::colors::to_rgba(
        parvex_theme::colors::mix(colors_.raised, colors_.text, 0.08f));
    const Rgba8 expected{static_cast<std::uint8_t>(std::lround(mixed.r * 255)),
                         static_cast<std::uint8_t>(std::lround(mixed.g * 255)),
                         static_cast<std::uint8_t>(std::lround(mixed.b * 255)), 255};
    EXPECT_TRUE(gui_testing::near(pixel(disabled.widget(), 8, 14, expected), expected, 4));
    EXPECT_EQ(disabled.widget().get_opacity(), 1);
    EXPECT_NEAR(plain.widget().get_opacity(), 0.45, 0.01);
    // Sizes: 28 px high pills; the plain button's label starts after its icon, 12 px in.
    EXPECT_EQ(primary.widget().get_height(), 28);
    const auto label = gui_testing::bounds(
        *gui_testing::find_by_name(plain.widget(), "plain-label"), plain.widget());
    EXPECT_EQ(label->x, 12 + 14 + 6);
}

TEST_F(KitWidgets, TitleBarControlsStillClickInsideTheTitleBar) {
    // The claim that keeps presses from the window-drag strip must not cost the button its click.
    auto* content = Gtk::make_managed<Gtk::Box>();
    TitleBar bar(*content);
    bar.widget().set_size_request(400, -1);
    int clicks = 0;
    int strip_presses = 0;
    auto control = icon_button_hint("control", "Control", std::nullopt,
                                    parvex_client::icons::IconName::kClose, {});
    control.title_bar_control();
    control.on_click([&] { ++clicks; });
    auto strip_click = Gtk::GestureClick::create();
    strip_click->signal_pressed().connect([&](int, double, double) { ++strip_presses; });
    bar.widget().add_controller(strip_click);
    content->append(control.widget());
    screen_->append(bar.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(control.widget()));
    ASSERT_TRUE(gui_testing::xdotool_click(control.widget(), 14, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return clicks == 1; }));
    gui_testing::pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(strip_presses, 0);  // the press never reached the strip behind
}

TEST_F(KitWidgets, ClicksReachOnlyTheLastHandlerAndNeverADisabledFrame) {
    std::vector<std::string> calls;
    auto enabled = button("enabled", "Go", std::nullopt, {});
    enabled.on_click([&] { calls.push_back("first"); });
    enabled.on_click([&] { calls.push_back("second"); });
    auto off = button("off", "Off", std::nullopt, {.disabled = true});
    off.on_click([&] { calls.push_back("disabled"); });
    // A press on the disabled frame goes no further than the frame.
    int parent_presses = 0;
    auto parent_click = Gtk::GestureClick::create();
    parent_click->signal_pressed().connect([&](int, double, double) { ++parent_presses; });
    screen_->add_controller(parent_click);
    screen_->append(enabled.widget());
    screen_->append(off.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(off.widget()));
    ASSERT_TRUE(gui_testing::xdotool_click(enabled.widget(), 10, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"second"});
    EXPECT_EQ(window_->get_focus(), &enabled.widget());  // a left press focuses the frame
    ASSERT_TRUE(gui_testing::xdotool_click(off.widget(), 10, 14));
    gui_testing::pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(parent_presses, 1);  // only the enabled frame's press reached the parent
    EXPECT_FALSE(off.widget().get_focusable());
}

TEST_F(KitWidgets, TheFocusRingShowsAfterKeyboardInputOnly) {
    auto first = button("first", "First", std::nullopt, {});
    auto second = button("second", "Second", std::nullopt, {});
    screen_->append(first.widget());
    screen_->append(second.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(second.widget()));
    const auto focus = colour_of(Role::kFocus);
    const auto canvas = colour_of(Role::kCanvas);
    ASSERT_TRUE(gui_testing::xdotool_click(second.widget(), 30, 14));
    ASSERT_TRUE(gui_testing::pump_until([&] { return second.widget().has_focus(); }));
    // On the left edge's middle: no ring after a click.
    EXPECT_FALSE(gui_testing::near(pixel(second.widget(), 1, 14), focus, 10));
    ASSERT_TRUE(gui_testing::xdotool_key("shift+Tab"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return first.widget().has_focus(); }));
    // The window counts keyboard focus as shown once the key is released.
    ASSERT_TRUE(gui_testing::pump_until([&] { return window_->get_focus_visible(); }));
    // The window hides keyboard focus again after a few idle seconds: both probes come from one
    // picture taken as soon as the ring is drawn.
    bool ring = false;
    bool band = false;
    gui_testing::pump_until(
        [&] {
            const auto picture = gui_testing::snapshot(first.widget());
            if (!picture)
                return false;
            ring = gui_testing::near(picture->at(1, 14), focus, 10);
            band = gui_testing::near(picture->at(2.5, 14), canvas, 10);
            return ring;
        },
        std::chrono::seconds(3));
    EXPECT_TRUE(ring);
    EXPECT_TRUE(band);  // inside the 2 px ring, a 1 px band of canvas
}

TEST_F(KitWidgets, IconButtonsAreRoundWithALabelAndAHint) {
    auto more = icon_button_hint("more", "More", "shift-m", icons::IconName::kMore, {});
    screen_->append(more.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(more.widget()));
    EXPECT_EQ(more.widget().get_width(), 28);
    EXPECT_EQ(more.widget().get_height(), 28);
    // The hint: the label, then the keycaps.
    auto* content = hint("More", std::string("shift-m"))();
    std::vector<std::string> texts;
    for (auto* w = content->get_first_child(); w; w = w->get_next_sibling()) {
        if (auto* l = dynamic_cast<Gtk::Label*>(w))
            texts.push_back(l->get_text());
        else
            for (auto* cap = w->get_first_child(); cap; cap = cap->get_next_sibling())
                texts.push_back(dynamic_cast<Gtk::Label*>(cap)->get_text());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"More", "Shift+M"}));
    g_object_ref_sink(content->gobj());
    g_object_unref(content->gobj());
}

TEST_F(KitWidgets, TheDialogHeaderCloseButtonSendsCancelToTheFocusedWidget) {
    auto* header = make_dialog_header("Snooze until");
    auto* field = Gtk::make_managed<Gtk::Entry>();
    screen_->append(*header);
    screen_->append(*field);
    int cancels = 0;
    auto sub =
        on_action(*field, std::string(keys::kCancel), Phase::kBubble, [&](const keys::Action&) {
            ++cancels;
            return true;
        });
    ASSERT_TRUE(show());
    field->grab_focus();
    auto* close = gui_testing::find_by_name(*header, "close");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(laid_out(*close));
    EXPECT_EQ(header->get_height(), 52);
    auto* cap =
        dynamic_cast<Gtk::Label*>(close->get_first_child()->get_first_child()->get_first_child());
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(std::string(cap->get_text()), "Esc");
    dynamic_cast<Gtk::Button*>(close)->activate();
    field->grab_focus();
    ASSERT_TRUE(gui_testing::pump_until([&] { return cancels == 1; }));
}

TEST_F(KitWidgets, SwitchesCarryTheirIdAndState) {
    auto* row = make_switch("notify-switch", "Notify me", true, false);
    screen_->append(*row);
    ASSERT_TRUE(show());
    auto* toggle = dynamic_cast<Gtk::Switch*>(gui_testing::find_by_name(*row, "notify-switch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->get_active());
    auto* off = make_switch("off-switch", "Off", false, true);
    screen_->append(*off);
    auto* disabled = gui_testing::find_by_name(*off, "off-switch");
    EXPECT_FALSE(disabled->get_sensitive());
}

TEST_F(KitWidgets, SlidersStepByKeysAndAnnounceEachStep) {
    parvex_client::kit::SliderModel model(0, 100, 1, 50);
    std::vector<std::pair<float, bool>> events;
    auto sub = model.subscribe(
        [&](const parvex_client::kit::SliderEvent& e) { events.emplace_back(e.value, e.release); });
    Slider slider(model, "Tint");
    slider.widget().set_size_request(200, -1);
    screen_->append(slider.widget());
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(slider.widget()));
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(slider.widget().gobj())),
              GTK_ACCESSIBLE_ROLE_SLIDER);
    slider.widget().grab_focus();
    ASSERT_TRUE(gui_testing::pump_until([&] { return slider.widget().has_focus(); }));
    struct Case {
        const char* key;
        float value;
    };
    const Case cases[] = {{"Right", 51}, {"Left", 50}, {"Page_Up", 60}, {"End", 100}, {"Home", 0}};
    for (const auto& c : cases) {
        events.clear();
        ASSERT_TRUE(gui_testing::xdotool_key(c.key));
        ASSERT_TRUE(gui_testing::pump_until([&] { return events.size() == 2; })) << c.key;
        EXPECT_EQ(model.value(), c.value) << c.key;
        EXPECT_EQ(events[0], std::make_pair(c.value, false)) << c.key;
        EXPECT_EQ(events[1], std::make_pair(c.value, true)) << c.key;
    }
    // Held modifiers leave the arrows alone.
    events.clear();
    ASSERT_TRUE(gui_testing::xdotool_key("shift+Right"));
    gui_testing::pump_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(events.empty());
    // Focused: the ring grows in.
    ASSERT_TRUE(gui_testing::pump_until([&] { return slider.ring() == 1.0; }));
    slider.set_disabled(true);
    EXPECT_FALSE(slider.widget().get_focusable());
}

std::string tiny_png_base64() {
    // A 2×2 opaque green PNG, as the engine sends photos.
    const std::uint8_t pixels[16] = {0, 255, 0, 255, 0, 255, 0, 255,
                                     0, 255, 0, 255, 0, 255, 0, 255};
    GBytes* data = g_bytes_new(pixels, sizeof pixels);
    GdkTexture* texture = gdk_memory_texture_new(2, 2, GDK_MEMORY_R8G8B8A8, data, 8);
    g_bytes_unref(data);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    gsize size = 0;
    const auto* bytes = static_cast<const guchar*>(g_bytes_get_data(png, &size));
    gchar* encoded = g_base64_encode(bytes, size);
    std::string out(encoded);
    g_free(encoded);
    g_bytes_unref(png);
    return out;
}

TEST_F(KitWidgets, AvatarsShowAPhotoOrInitials) {
    auto* initials = make_avatar("Jane Doe", "jane@example.com", std::nullopt, 32);
    auto* photo = make_avatar("Jane Doe", "jane@example.com", tiny_png_base64(), 32);
    auto* broken = make_avatar("Jane Doe", "jane@example.com", std::string("bm90IGEgcG5n"), 32);
    screen_->append(*initials);
    screen_->append(*photo);
    screen_->append(*broken);
    ASSERT_TRUE(show());
    ASSERT_TRUE(laid_out(*photo));
    EXPECT_EQ(avatar_initials(*initials), "J D");
    EXPECT_FALSE(avatar_has_photo(*initials));
    EXPECT_TRUE(avatar_has_photo(*photo));
    EXPECT_FALSE(avatar_has_photo(*broken));  // not a PNG: the initials show
    EXPECT_EQ(photo->get_width(), 32);
    const Rgba8 green{0, 255, 0, 255};
    EXPECT_TRUE(gui_testing::near(pixel(*photo, 16, 16, green), green, 6));
    // Round: the corner shows what lies behind.
    EXPECT_FALSE(gui_testing::near(pixel(*photo, 0.5, 0.5), green, 60));
    // The initials' fill is one of the twelve hues: the same letters give the same colour.
    auto* again = make_avatar("Jane Doe", "", std::nullopt, 32);
    screen_->append(*again);
    ASSERT_TRUE(laid_out(*again));
    EXPECT_EQ(pixel(*initials, 4, 16), pixel(*again, 4, 16));
}

}  // namespace kit_widgets_test
