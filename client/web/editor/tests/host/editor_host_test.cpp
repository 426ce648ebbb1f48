// The composer's editor host with the committed editor page in a real web view: the page protocol
// round trip, keys routed between the page and the keymap, and what the host answers for itself.
#include "parvex_client/editor/web_editor.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/key_dispatcher.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace editor_host_test {
using namespace parvex_client;
using namespace std::chrono_literals;
using nlohmann::json;
namespace gui_testing = parvex_client::ui::gui_testing;

class EditorHost : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(640, 400);
        ui_ = std::make_unique<ui::WindowHost>(*window_);
        screen_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        ui::set_key_contexts(*screen_, {"Composer"});
        ui_->layers().set_screen(screen_);
        host_ = std::make_unique<editor::WebEditorHost>();
        auto made = host_->create_editor([this] { ++wakes_; });
        ASSERT_TRUE(made.ok());
        native_ = std::move(made).value();
        ASSERT_TRUE(native_);
        Gtk::Widget* view = host_->newest_view();
        ASSERT_NE(view, nullptr);
        view->set_expand(true);
        ui::set_key_contexts(*view, {"ComposerBody"});
        screen_->append(*view);
        ASSERT_TRUE(gui_testing::show(*window_));
    }
    void TearDown() override {
        native_.reset();
        host_.reset();
        ui_.reset();
        window_.reset();
    }

    // Takes the queued events into `seen` until one matches, or the limit passes.
    std::optional<json> wait_for(const std::function<bool(const json&)>& match,
                                 std::chrono::milliseconds limit = 20s) {
        std::optional<json> found;
        gui_testing::pump_until(
            [&] {
                while (auto e = native_->next_event()) {
                    json event = json::parse(*e);
                    seen_.push_back(event);
                    if (!found && match(event))
                        found = event;
                }
                return found.has_value();
            },
            limit);
        return found;
    }
    std::optional<json> wait_type(const std::string& type) {
        return wait_for([&](const json& e) { return e["type"] == type; });
    }
    json command(const json& c) {
        const std::uint64_t number = ++number_;
        native_->send(c.dump(), number);
        auto reply =
            wait_for([&](const json& e) { return e["type"] == "reply" && e["id"] == number; });
        return reply ? (*reply)["result"] : json();
    }
    void ready() {
        ASSERT_TRUE(wait_type("ready")) << "the page never reported ready";
        ASSERT_TRUE(native_->frame(true, {0, 0, 640, 400}, {0, 0, 640, 400}));
    }

    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<ui::WindowHost> ui_;
    Gtk::Box* screen_ = nullptr;
    std::unique_ptr<editor::WebEditorHost> host_;
    std::unique_ptr<composer::NativeEditor> native_;
    std::vector<json> seen_;
    std::uint64_t number_ = 0;
    int wakes_ = 0;
};

TEST_F(EditorHost, TheEmbeddedPageIsOneFileUnderAHashedPolicy) {
    const std::string page = editor::WebEditorHost::page();
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(page.find("script-src 'sha256-"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST_F(EditorHost, ACommandBeforeReadyIsUnavailableAtOnce) {
    native_->send(R"({"type":"getHTML"})", 7);
    EXPECT_TRUE(gui_testing::pump_until([&] { return wakes_ >= 1; })) << "no wake-up";
    auto reply = wait_type("reply");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 7);
    EXPECT_EQ((*reply)["result"], json({{"error", "unavailable"}, {"ok", false}}));
}

TEST_F(EditorHost, LoadFormatAndReadBack) {
    ready();
    json loaded = command({{"type", "load"}, {"html", "<p>Hello <b>you</b></p><pre>a  b\n</pre>"}});
    EXPECT_EQ(loaded["ok"], true);
    EXPECT_EQ(loaded["html"], "<div>Hello <strong>you</strong></div><div>a &nbsp;b</div>");
    EXPECT_EQ(loaded["empty"], false);
    const auto v = loaded["version"].get<std::uint64_t>();

    EXPECT_EQ(command({{"type", "focus"}, {"at", "end"}})["ok"], true);
    EXPECT_EQ(command({{"type", "insertText"}, {"text", " see www.example.org now"}})["ok"], true);
    json read = command({{"type", "getHTML"}});
    EXPECT_GT(read["version"].get<std::uint64_t>(), v);
    EXPECT_NE(read["html"].get<std::string>().find(
                  "<a href=\"https://www.example.org\">www.example.org</a>"),
              std::string::npos)
        << read["html"];
    // A change report came before the read's answer, with the same document.
    bool changed = false;
    for (const auto& e : seen_)
        changed = changed || (e["type"] == "change" && e["html"] == read["html"]);
    EXPECT_TRUE(changed);

    EXPECT_EQ(command({{"type", "command"}, {"name", "bold"}})["ok"], true);
    EXPECT_EQ(command({{"type", "setLink"}, {"href", "javascript:alert(1)"}}),
              json({{"ok", false}, {"error", "refused"}}));
    EXPECT_EQ(command({{"type", "focus"}, {"at", {{"afterBlock", 9}}}}),
              json({{"ok", false}, {"error", "invalid"}}));
    EXPECT_EQ(
        command({{"type", "setInsets"}, {"top", 200.5}, {"right", 0}, {"bottom", 0}, {"left", 0}}),
        json({{"ok", false}, {"error", "invalid"}}));
    EXPECT_EQ(command({{"type", "getHTML"}, {"extra", 1}}),
              json({{"ok", false}, {"error", "invalid"}}));
}

TEST_F(EditorHost, AReadOnlyPageRefusesEditsButStillAnswersReads) {
    ready();
    EXPECT_EQ(command({{"type", "setEditable"}, {"editable", false}})["ok"], true);
    EXPECT_EQ(command({{"type", "command"}, {"name", "italic"}}),
              json({{"ok", false}, {"error", "refused"}}));
    EXPECT_EQ(command({{"type", "insertText"}, {"text", "x"}}),
              json({{"ok", false}, {"error", "refused"}}));
    json read = command({{"type", "getHTML"}});
    EXPECT_EQ(read["html"], "");
    EXPECT_EQ(read["empty"], true);
}

TEST_F(EditorHost, TypedKeysReachThePageAndCtrlReturnOnlyTheKeymap) {
    ready();
    int sends = 0;
    auto keymap = std::make_shared<keys::Keymap>();
    ASSERT_TRUE(keymap->add({"cmd-enter", "parvex::SendMessage", "", "ComposerBody"}).ok());
    ui_->keys().set_keymap(keymap);
    auto subscription = ui::on_action(*window_, "parvex::SendMessage", ui::Phase::kBubble,
                                      [&](const keys::Action&) {
                                          ++sends;
                                          return true;
                                      });
    native_->focus();
    ASSERT_TRUE(wait_type("focus")) << "the page never took the focus";
    ASSERT_TRUE(gui_testing::xdotool_key("h"));
    ASSERT_TRUE(gui_testing::xdotool_key("i"));
    auto change = wait_for([](const json& e) {
        return e["type"] == "change" &&
               e["html"].get<std::string>().find("hi") != std::string::npos;
    });
    ASSERT_TRUE(change) << "typed keys never reached the page";
    ASSERT_TRUE(gui_testing::xdotool_key("ctrl+Return"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return sends == 1; }));
    ASSERT_TRUE(gui_testing::xdotool_key("Escape"));
    auto escape = wait_for([](const json& e) { return e["type"] == "key"; });
    ASSERT_TRUE(escape);
    EXPECT_EQ((*escape)["name"], "escape") << "Escape is handed back to the client";
    for (const auto& e : seen_)
        EXPECT_FALSE(e["type"] == "key" && e["name"] == "send") << "Ctrl+Return reached the page";
    json read = command({{"type", "getHTML"}});
    EXPECT_EQ(read["html"], "<div>hi</div>") << "Ctrl+Return typed nothing into the page";
}

TEST_F(EditorHost, AHiddenEditorParksFocusUntilShown) {
    ready();
    EXPECT_FALSE(native_->frame(false, {0, 0, 640, 400}, {0, 0, 640, 400}));
    EXPECT_FALSE(native_->frame(true, {0, 0, 0, 400}, {0, 0, 640, 400})) << "zero width";
    native_->focus();
    EXPECT_TRUE(native_->frame(true, {0, 0, 640, 400}, {0, 0, 640, 400}));
    native_->resume();
    EXPECT_TRUE(gui_testing::pump_until([&] { return host_->newest_view()->has_focus(); }));
}

}  // namespace editor_host_test
