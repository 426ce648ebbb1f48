// The reader pane in the real client on the demo engine: an HTML body painted inside the pane,
// a fold of the history opened with the pointer, and an attachment downloaded by the engine and
// opened through the platform port (a recording stand-in here).
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parvex_client/shell/demo_client.hpp"

namespace reader_pane_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
using parvex_client::shell::testing::DemoOptions;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

// Records what the state hands the desktop; opens nothing.
class RecordingPlatform final : public PlatformPort {
  public:
    std::optional<std::string> native_response(std::string_view action,
                                               const nlohmann::json& answer) override {
        const auto path = answer.contains("path") && answer["path"].is_string()
                              ? answer["path"].get<std::string>()
                              : std::string();
        handed.emplace_back(std::string(action), path);
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> handed;
};

class ReaderPaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DemoOptions options;
        options.platform = &platform;
        auto opened = DemoClient::open(std::move(options));
        ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        demo = std::move(opened).value();
        ASSERT_TRUE(demo->wait_for_mailbox());
    }
    void TearDown() override {
        if (demo)
            demo->close();
    }

    Gtk::Widget* named(const std::string& name) {
        return gt::find_by_name(demo->client().window(), name);
    }
    bool open(const std::string& id) {
        auto& mail = demo->mail();
        mail.show_thread_with(id);
        return gt::pump_until(
            [&] {
                const auto* open = mail.conversation.open_thread();
                return open && open->id == id && named("reader-subject") &&
                       named("reader-subject")->get_mapped();
            },
            60s);
    }

    RecordingPlatform platform;
    std::unique_ptr<DemoClient> demo;
};

TEST_F(ReaderPaneTest, AnHtmlBodyIsPaintedInsideItsMessageCard) {
    ASSERT_TRUE(open("demo-7"));
    auto& mail = demo->mail();
    ASSERT_TRUE(gt::pump_until(
        [&] {
            auto body = mail.reader.bodies.find("msg-7");
            return body != mail.reader.bodies.end() && body->second->load.ready_now() &&
                   !body->second->reserved_height;
        },
        60s));
    ASSERT_TRUE(demo->settle());
    auto& window = demo->client().window();
    // Dark text pixels of the page inside the card's content column, none above the card.
    const auto dark_rows_in = [&](const gt::Bounds& b) {
        auto picture = gt::snapshot(window);
        int rows = 0;
        for (double y = b.y; y < b.y + b.height && picture; y += 2) {
            for (double x = b.x; x < b.x + std::min(b.width, 500.0); x += 2) {
                const auto p = picture->at(x, y);
                if (p.r < 110 && p.g < 110 && p.b < 110) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    auto* content = named("message-body-msg-7");
    ASSERT_NE(content, nullptr);
    std::optional<gt::Bounds> where;
    ASSERT_TRUE(gt::pump_until(
        [&] {
            where = gt::bounds(*content, window);
            return where && where->height > 100 && dark_rows_in(*where) > 10;
        },
        30s))
        << "the page's text is drawn where the body's slot is";
    auto* card = named("message-msg-7");
    ASSERT_NE(card, nullptr);
    auto card_at = gt::bounds(*card, window);
    ASSERT_TRUE(card_at);
    EXPECT_GE(where->y, card_at->y);
    EXPECT_LE(where->y + where->height, card_at->y + card_at->height + 1);
}

TEST_F(ReaderPaneTest, AFoldOfTheHistoryOpensRowByRowWithThePointer) {
    ASSERT_TRUE(open("demo-long"));
    auto& window = demo->client().window();
    Gtk::Widget* fold = nullptr;
    ASSERT_TRUE(gt::pump_until(
        [&] {
            fold = named("history-fold-demo-long-21");
            return fold && fold->get_mapped();
        },
        30s));
    EXPECT_EQ(named("message-demo-long-22"), nullptr) << "folded messages have no row";
    auto at = gt::bounds(*fold, window);
    ASSERT_TRUE(at);
    ASSERT_TRUE(gt::xdotool_click(window, at->x + at->width / 2, at->y + at->height / 2));
    ASSERT_TRUE(gt::pump_until([&] {
        auto* row = named("message-demo-long-22");
        return row && row->get_mapped();
    }));
    EXPECT_TRUE(demo->mail().reader.unfolded.contains("demo-long-117"));
    EXPECT_EQ(named("history-fold-demo-long-21"), nullptr);
}

TEST_F(ReaderPaneTest, AnAttachmentIsDownloadedByTheEngineAndOpenedThroughThePlatform) {
    ASSERT_TRUE(open("demo-0"));
    auto& mail = demo->mail();
    ASSERT_TRUE(
        gt::pump_until([&] { return named("attachment/msg-0:demo-document") != nullptr; }, 30s))
        << "the card of the PDF";
    // The card's Open action, as a click on it runs it.
    mail.attachment_action("msg-0", "demo-document", "open");
    EXPECT_TRUE(mail.attachment_downloading("msg-0:demo-document"));
    ASSERT_TRUE(gt::pump_until([&] { return !platform.handed.empty(); }, 60s));
    EXPECT_EQ(platform.handed[0].first, "open");
    EXPECT_NE(platform.handed[0].second.find("Review notes"), std::string::npos)
        << platform.handed[0].second;
    EXPECT_FALSE(mail.attachment_downloading("msg-0:demo-document"));
}

}  // namespace reader_pane_test
