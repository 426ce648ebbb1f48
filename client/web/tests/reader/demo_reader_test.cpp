// The client's state on the real engine's demo mailbox with its bodies on WebKit: a formatted
// message shows, a stopped renderer fails its body until Retry, and the neighbour of the open
// conversation is warmed so that it opens with its body already rendered.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <cstdlib>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/web/body_host.hpp"
#include "parvex_client/web/reader_mount.hpp"

namespace demo_reader_test {

namespace gui = parvex_client::ui::gui_testing;
using parvex_client::web::testing::DemoReader;
using namespace std::chrono_literals;

// The demo conversation whose one message is formatted, and the one listed before it.
constexpr const char* kHtmlThread = "demo-7";
constexpr const char* kHtmlMessage = "msg-7";
constexpr const char* kBeforeHtml = "demo-6";

class DemoReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gui::init())
            GTEST_SKIP() << "no display";
        reader = DemoReader::start({PARVEX_SERVER_PROGRAM, {}});
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->pump_until([&] { return app().snapshot != nullptr; }, 90s))
            << app().notices.status;
    }
    parvex_client::app::MailApp& app() { return reader->app(); }
    parvex_client::reader::BodyRef body(const std::string& key) {
        auto it = app().reader.bodies.find(key);
        return it == app().reader.bodies.end() ? nullptr : it->second;
    }
    // The message's body is shown in its slot, measured and opaque.
    bool shown(const std::string& key) {
        auto b = body(key);
        return b && reader->mount().slot(key) != nullptr && b->load.ready_now() &&
               !b->reserved_height && reader->host().opaque(b->native_id());
    }
    // How many pixels of the slot's area are dark, as text is.
    int dark_pixels(const std::string& key) {
        auto* slot = reader->mount().slot(key);
        if (slot == nullptr)
            return 0;
        auto at = gui::bounds(slot->widget(), reader->window());
        auto picture = gui::snapshot(reader->window());
        if (!at || !picture)
            return 0;
        if (const char* out = std::getenv("PARVEX_TEST_PICTURES"))
            picture->save_png(std::string(out) + "/demo-reader.png");
        int dark = 0;
        for (double y = at->y; y < at->y + std::min(at->height, 300.0); y += 2) {
            for (double x = at->x; x < at->x + at->width; x += 2) {
                const auto p = picture->at(x, y);
                dark += (p.r + p.g + p.b < 240) ? 1 : 0;
            }
        }
        return dark;
    }

    std::unique_ptr<DemoReader> reader;
};

TEST_F(DemoReaderTest, AConversationWithAnHtmlBodyShowsItsPixelsInPlace) {
    app().show_thread_with(kHtmlThread);
    ASSERT_TRUE(reader->pump_until([&] { return shown(kHtmlMessage); }))
        << (body(kHtmlMessage) ? body(kHtmlMessage)->load.message : "no body");
    EXPECT_GT(body(kHtmlMessage)->height, 100.0F) << "measured: several paragraphs";
    EXPECT_TRUE(reader->pump_until([&] { return dark_pixels(kHtmlMessage) > 50; }))
        << "the message's text is drawn inside its slot";
}

TEST_F(DemoReaderTest, AStoppedRendererShowsThePlainTextWithRetryAndRetryRestoresTheBody) {
    app().show_thread_with(kHtmlThread);
    ASSERT_TRUE(reader->pump_until([&] { return shown(kHtmlMessage); }));
    const auto view = body(kHtmlMessage)->native_id();
    reader->host().terminate_web_process();
    ASSERT_TRUE(reader->pump_until([&] { return reader->mount().retry(kHtmlMessage) != nullptr; }));
    EXPECT_EQ(body(kHtmlMessage)->load.message, "The HTML renderer stopped.");
    auto* plain =
        gui::find_by_name(reader->mount().widget(), std::string("plain-body-") + kHtmlMessage);
    ASSERT_NE(plain, nullptr) << "the message stays readable as plain text";
    EXPECT_FALSE(static_cast<Gtk::Label*>(plain)->get_text().empty());
    reader->mount().retry(kHtmlMessage)->activate();
    ASSERT_TRUE(reader->pump_until([&] { return shown(kHtmlMessage); }))
        << body(kHtmlMessage)->load.message;
    EXPECT_EQ(body(kHtmlMessage)->native_id(), view) << "the same view loads it again";
    EXPECT_TRUE(reader->pump_until([&] { return dark_pixels(kHtmlMessage) > 50; }));
}

TEST_F(DemoReaderTest, TheNeighbouringConversationOpensWithItsWarmBody) {
    app().show_thread_with(kBeforeHtml);
    auto warm = [&]() -> parvex_client::reader::BodyRef {
        for (const auto& e : app().reader.warmup.rendered.entries()) {
            if (!e.parked && e.key.thread_id == kHtmlThread && e.key.message_id == kHtmlMessage)
                return e.body;
        }
        return nullptr;
    };
    ASSERT_TRUE(reader->pump_until([&] { return warm() && warm()->load.ready_now(); }))
        << "the next conversation's newest message is rendered off screen";
    const auto warmed = warm();
    const auto views = reader->host().open_count();
    app().show_thread_with(kHtmlThread);
    ASSERT_TRUE(reader->pump_until([&] { return shown(kHtmlMessage); }));
    EXPECT_EQ(body(kHtmlMessage), warmed) << "the warm body itself is shown";
    EXPECT_LE(reader->host().open_count(), views) << "no new view was made for it";
}

}  // namespace demo_reader_test
