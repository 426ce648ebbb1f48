// A window with the client's substrate and the light palette, for the UI kit's GUI tests.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <cmath>
#include <memory>

#include "parvex_client/kit/roles.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/palette.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_client/window.hpp"
#include "parvex_theme/mail_colors.hpp"

namespace kit_fixture {

class TestClock final : public parvex_client::Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    std::chrono::system_clock::time_point wall_now() const override { return {}; }
    std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
};

class KitWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(parvex_client::ui::gui_testing::init())
            << "no display: run under scripts/with-display";
        colors_ = parvex_theme::colors::MailColors::current(nullptr, false);
        palette_ = std::make_unique<parvex_client::ui::PaletteStyle>();
        palette_->apply(colors_);
        window_ = std::make_unique<Gtk::Window>();
        window_->add_css_class("parvex");
        window_->set_decorated(false);
        window_->set_default_size(640, 480);
        host_ = std::make_unique<parvex_client::ui::WindowHost>(*window_);
        screen_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        screen_->set_halign(Gtk::Align::START);
        screen_->set_valign(Gtk::Align::START);
        screen_->set_margin_start(40);
        screen_->set_margin_top(40);
        host_->layers().set_screen(screen_);
    }
    void TearDown() override {
        host_.reset();
        window_.reset();
        palette_.reset();
    }

    bool show() { return parvex_client::ui::gui_testing::show(*window_); }
    bool laid_out(Gtk::Widget& w) {
        return parvex_client::ui::gui_testing::pump_until(
            [&] { return w.get_mapped() && w.get_width() > 0; });
    }
    parvex_client::ui::gui_testing::Rgba8 colour_of(parvex_client::kit::Role role) const {
        const auto c =
            parvex_theme::colors::to_rgba(parvex_client::kit::role_colour(colors_, role));
        auto ch = [](float v) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        };
        return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
    }
    // The pixel at a point of a widget, once the window shows `expected` there (or the limit).
    parvex_client::ui::gui_testing::Rgba8 pixel(
        Gtk::Widget& w, double x, double y,
        std::optional<parvex_client::ui::gui_testing::Rgba8> expected = std::nullopt) {
        parvex_client::ui::gui_testing::Rgba8 got{};
        parvex_client::ui::gui_testing::pump_until(
            [&] {
                const auto picture = parvex_client::ui::gui_testing::snapshot(w);
                if (!picture)
                    return false;
                got = picture->at(x, y);
                return !expected || parvex_client::ui::gui_testing::near(got, *expected, 3);
            },
            std::chrono::seconds(5));
        return got;
    }

    parvex_theme::colors::MailColors colors_;
    std::unique_ptr<parvex_client::ui::PaletteStyle> palette_;
    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<parvex_client::ui::WindowHost> host_;
    Gtk::Box* screen_ = nullptr;
};

}  // namespace kit_fixture
