// The unsubscribe dialog over the real client's window: its buttons, its place and closing it.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "parvex_client/app/unsubscribe.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace unsubscribe_dialog_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

bool dialog_layer_open(DemoClient& demo) {
    const auto open = demo.client().host().layers().open_layers();
    return std::find(open.begin(), open.end(), "dialog") != open.end();
}

TEST(UnsubscribeDialog, ShowsOneButtonPerTargetAndCloses) {
    auto opened = DemoClient::open({});
    ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
    auto demo = std::move(opened).value();
    ASSERT_TRUE(demo->wait_for_mailbox());
    auto& mail = demo->mail();
    const nlohmann::json answer = {
        {"accountId", mail.account_id.value_or("")},
        {"status", "fallback"},
        {"targets",
         {{{"kind", "web"}, {"url", "https://news.example/leave"}, {"host", "news.example"}},
          {{"kind", "mail"}, {"to", "leave@news.example"}}}}};
    ASSERT_TRUE(mail.open_unsubscribe_dialog(answer).ok());
    auto& window = demo->client().window();
    ASSERT_TRUE(gt::pump_until([&] {
        auto* w = gt::find_by_name(window, "unsubscribe-target-1");
        return w && w->get_mapped();
    }));
    EXPECT_TRUE(dialog_layer_open(*demo));
    EXPECT_FALSE(gt::find_by_name(window, "unsubscribe-target-2"));

    auto* card = gt::find_by_name(window, "unsubscribe-dialog");
    ASSERT_TRUE(card);
    auto* root = window.get_child();
    ASSERT_TRUE(root);
    // Once laid out: 460 wide in a wide window, its top at 16 % of the height (at most 155).
    const double width = app::unsubscribe::dialog_width(root->get_width());
    const double top = app::unsubscribe::dialog_top(root->get_height());
    std::optional<gt::Bounds> bounds;
    const bool placed = gt::pump_until([&] {
        bounds = gt::bounds(*card, *root);
        return bounds && std::abs(bounds->width - width) <= 1 && std::abs(bounds->y - top) <= 1;
    });
    ASSERT_TRUE(bounds);
    EXPECT_TRUE(placed) << "at " << bounds->x << "," << bounds->y << " " << bounds->width << "x"
                        << bounds->height << ", wanted top " << top << " width " << width;
    EXPECT_NEAR(bounds->x + bounds->width / 2, root->get_width() / 2.0, 1) << "centred";

    auto* close = gt::find_by_name(window, "unsubscribe-close");
    ASSERT_TRUE(close);
    gtk_widget_activate(close->gobj());
    ASSERT_TRUE(gt::pump_until([&] { return !dialog_layer_open(*demo); }));
    EXPECT_FALSE(mail.unsubscribe_dialog);
    EXPECT_FALSE(gt::find_by_name(window, "unsubscribe-target-0"));
}

}  // namespace unsubscribe_dialog_test
