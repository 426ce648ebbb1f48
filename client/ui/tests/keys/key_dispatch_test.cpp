#include "parvex_client/ui/key_dispatcher.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/key_contexts.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace key_dispatch_test {
using namespace parvex_client;
using namespace parvex_client::ui;
using namespace std::chrono_literals;

// A mailbox screen with a search field, a list stand-in (a focusable button) and a text view.
class KeyDispatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gui_testing::init()) << "no display: run under scripts/with-display";
        window_ = std::make_unique<Gtk::Window>();
        window_->set_decorated(false);
        window_->set_default_size(640, 480);
        host_ = std::make_unique<WindowHost>(*window_);

        screen_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        set_key_contexts(*screen_, {"Mailbox"});
        search_ = Gtk::make_managed<Gtk::Entry>();
        list_ = Gtk::make_managed<Gtk::Button>("list");
        notes_ = Gtk::make_managed<Gtk::TextView>();
        screen_->append(*search_);
        screen_->append(*list_);
        screen_->append(*notes_);
        host_->layers().set_screen(screen_);

        auto keymap = std::make_shared<keys::Keymap>();
        ASSERT_TRUE(keymap
                        ->add_all(std::vector<keys::BindingText>{
                            {"cmd-enter", "test::Send", "", "Mailbox"},
                            {"c", "test::Compose", "", "Mailbox && !Input"},
                            {"shift-3", "test::Trash", "", "Mailbox && !Input"},
                            {"shift-/", "test::Help", "", "Mailbox && !Input"},
                            {"x", "test::Declines", "", "Mailbox"},
                            {"enter", "test::Open", "", "Mailbox"},
                            {"enter", std::string(keys::kNoOpAction), "", "Dialog > Button"},
                            {"f12", "test::Done", "", ""},
                        })
                        .ok());
        host_->keys().set_keymap(keymap);
        for (const char* name : {"test::Send", "test::Compose", "test::Trash", "test::Help",
                                 "test::Open", "test::Done"}) {
            subscriptions_.push_back(
                on_action(*screen_, name, Phase::kBubble, [this, name](const keys::Action&) {
                    ++handled_[name];
                    return true;
                }));
        }
        subscriptions_.push_back(
            on_action(*screen_, "test::Declines", Phase::kBubble, [this](const keys::Action&) {
                ++handled_["test::Declines"];
                return false;
            }));
        ASSERT_TRUE(gui_testing::show(*window_));
    }
    void TearDown() override {
        subscriptions_.clear();
        host_.reset();
        window_.reset();
    }

    // Counts the key presses that reach a widget itself.
    int* count_presses(Gtk::Widget& widget) {
        auto counter = Gtk::EventControllerKey::create();
        auto* count = &press_counts_[&widget];
        counter->signal_key_pressed().connect(
            [count](guint, guint, Gdk::ModifierType) {
                ++*count;
                return false;
            },
            false);
        widget.add_controller(counter);
        return count;
    }

    bool focus(Gtk::Widget& widget) {
        widget.grab_focus();
        return gui_testing::pump_until([&] {
            for (auto* w = window_->get_focus(); w; w = w->get_parent()) {
                if (w == &widget)
                    return true;
            }
            return false;
        });
    }

    std::unique_ptr<Gtk::Window> window_;
    std::unique_ptr<WindowHost> host_;
    Gtk::Box* screen_ = nullptr;
    Gtk::Entry* search_ = nullptr;
    Gtk::Button* list_ = nullptr;
    Gtk::TextView* notes_ = nullptr;
    std::vector<Subscription> subscriptions_;
    std::map<std::string, int> handled_;
    std::map<Gtk::Widget*, int> press_counts_;
};

TEST_F(KeyDispatchTest, CtrlReturnReachesTheKeymapBeforeTheEntryAndNeverTheEntry) {
    ASSERT_TRUE(focus(*search_));
    bool activated = false;
    search_->signal_activate().connect([&] { activated = true; });
    int* entry_presses = count_presses(*search_->get_first_child());
    search_->set_text("draft");
    search_->set_position(-1);

    ASSERT_TRUE(gui_testing::xdotool_key("ctrl+Return"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return handled_["test::Send"] == 1; }));
    // A key the keymap leaves alone afterwards shows that the entry is listening.
    ASSERT_TRUE(gui_testing::xdotool_key("y"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return search_->get_text() == "drafty"; }));
    EXPECT_EQ(*entry_presses, 1) << "the entry saw Ctrl+Return";
    EXPECT_FALSE(activated);
    EXPECT_EQ(handled_["test::Open"], 0);
}

TEST_F(KeyDispatchTest, WhileAnInputMethodComposesEveryKeyIsItsOwn) {
    std::vector<bool> told;
    host_->keys().on_preedit_changed([&told](bool on) { told.push_back(on); });
    // The input method's uncommitted text, as the entry's text widget and the text view report it.
    const auto compose = [](Gtk::Widget& input, const char* text) {
        g_signal_emit_by_name(input.gobj(), "preedit-changed", text);
    };
    struct Case {
        Gtk::Widget* input;  // focused; reports the preedit
        const char* what;
    };
    for (const Case& c : {Case{search_->get_first_child(), "entry"}, Case{notes_, "text view"}}) {
        SCOPED_TRACE(c.what);
        handled_.clear();
        told.clear();
        ASSERT_TRUE(focus(*c.input));
        compose(*c.input, "\u304b");
        EXPECT_TRUE(host_->keys().preedit());
        // Ctrl+Return would send: the input method keeps it, and the keymap runs nothing.
        EXPECT_FALSE(host_->keys().press(keys::Keystroke{keys::kCtrl, "enter"}));
        EXPECT_EQ(handled_["test::Send"], 0);
        compose(*c.input, "");
        EXPECT_FALSE(host_->keys().preedit());
        EXPECT_TRUE(host_->keys().press(keys::Keystroke{keys::kCtrl, "enter"}));
        EXPECT_EQ(handled_["test::Send"], 1);
        EXPECT_EQ(told, (std::vector<bool>{true, false}));
    }
    // The focus leaving an input mid-composition ends what the dispatcher follows.
    told.clear();
    ASSERT_TRUE(focus(*search_));
    compose(*search_->get_first_child(), "\u304b");
    ASSERT_TRUE(focus(*list_));
    EXPECT_FALSE(host_->keys().preedit());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Only the focused input counts: the entry composing behind the list's focus changes nothing.
    compose(*search_->get_first_child(), "\u304b");
    EXPECT_FALSE(host_->keys().preedit());
    EXPECT_TRUE(host_->keys().press(keys::Keystroke{keys::kCtrl, "enter"}));
    host_->keys().on_preedit_changed(nullptr);
}

TEST_F(KeyDispatchTest, ContextsDecideWhereALetterIsACommandAndWhereItIsTyped) {
    struct Case {
        Gtk::Widget* focus;
        const char* keys;
        const char* action;  // expected to run once, or none
        bool typed;          // the letter lands in the text
    };
    const Case cases[] = {
        {list_, "c", "test::Compose", false},
        {search_, "c", nullptr, true},
        {notes_, "c", nullptr, true},
        // Matched on the key's unshifted symbol: Shift+3 is "shift-3", Shift+/ is "shift-/".
        {list_, "shift+3", "test::Trash", false},
        {list_, "shift+slash", "test::Help", false},
        {search_, "shift+3", nullptr, true},
        // A handler that declines lets the key through to the widget.
        {search_, "x", "test::Declines", true},
    };
    for (const auto& c : cases) {
        handled_.clear();
        search_->set_text("");
        notes_->get_buffer()->set_text("");
        ASSERT_TRUE(focus(*c.focus)) << c.keys;
        // F12 afterwards: once its handler ran, the key before it has been dealt with.
        ASSERT_TRUE(gui_testing::xdotool_key(c.keys));
        ASSERT_TRUE(gui_testing::xdotool_key("F12"));
        ASSERT_TRUE(gui_testing::pump_until([&] { return handled_["test::Done"] == 1; })) << c.keys;
        handled_.erase("test::Done");
        if (c.focus != list_) {
            const std::string text = c.focus == search_
                                         ? std::string(search_->get_text())
                                         : std::string(notes_->get_buffer()->get_text());
            EXPECT_EQ(!text.empty(), c.typed) << c.keys << " typed \"" << text << '"';
        }
        if (c.action) {
            EXPECT_EQ(handled_[c.action], 1) << c.keys;
        }
        for (const auto& [name, count] : handled_) {
            if (!c.action || name != c.action) {
                EXPECT_EQ(count, 0) << c.keys << " ran " << name;
            }
        }
    }
}

TEST_F(KeyDispatchTest, ContextPathRunsFromTheRootAndAddsInputAndButton) {
    const auto path_of = [](Gtk::Widget& w) {
        std::vector<std::string> out;
        for (const auto& entry : context_path(w)) {
            std::string names;
            for (const auto& n : entry)
                names += (names.empty() ? "" : "+") + n;
            out.push_back(names);
        }
        return out;
    };
    auto* inner_text = search_->get_first_child();
    EXPECT_EQ(path_of(*inner_text), (std::vector<std::string>{"Mailbox", "Input", "Input"}));
    EXPECT_EQ(path_of(*list_), (std::vector<std::string>{"Mailbox", "Button"}));
    EXPECT_EQ(path_of(*notes_), (std::vector<std::string>{"Mailbox", "Input"}));
    add_key_context(*list_, "Row");
    EXPECT_EQ(path_of(*list_), (std::vector<std::string>{"Mailbox", "Row+Button"}));
    remove_key_context(*list_, "Row");
    set_key_contexts(*screen_, {});
    EXPECT_EQ(path_of(*list_), (std::vector<std::string>{"Button"}));
}

TEST_F(KeyDispatchTest, ReturnOnAButtonInADialogReachesTheButtonNotTheMailbox) {
    auto* dialog = Gtk::make_managed<Gtk::Box>();
    auto* ok = Gtk::make_managed<Gtk::Button>("OK");
    dialog->append(*ok);
    int clicked = 0;
    ok->signal_clicked().connect([&] { ++clicked; });
    const auto id = host_->layers().open(
        *dialog,
        LayerOptions{.name = "dialog", .priority = 30, .key_context = "Dialog", .modal = true});
    ASSERT_TRUE(focus(*ok));
    ASSERT_TRUE(gui_testing::xdotool_key("Return"));
    ASSERT_TRUE(gui_testing::pump_until([&] { return clicked == 1; }));
    EXPECT_EQ(handled_["test::Open"], 0);

    // Without the dialog, Return on the list is the mailbox's.
    host_->layers().close(id);
    ASSERT_TRUE(focus(*list_));
    ASSERT_TRUE(gui_testing::xdotool_key("Return"));
    EXPECT_TRUE(gui_testing::pump_until([&] { return handled_["test::Open"] == 1; }));
}

TEST_F(KeyDispatchTest, ActionsVisitCaptureHandlersRootFirstThenBubbleHandlersTargetFirst) {
    std::vector<std::string> order;
    auto record = [&order](std::string label, bool handles) {
        return [&order, label, handles](const keys::Action&) {
            order.push_back(label);
            return handles;
        };
    };
    std::vector<Subscription> subs;
    subs.push_back(on_action(*screen_, "probe", Phase::kCapture, record("screen capture", false)));
    subs.push_back(on_action(*list_, "probe", Phase::kCapture, record("list capture", false)));
    subs.push_back(on_action(*list_, "probe", Phase::kBubble, record("list bubble", false)));
    subs.push_back(on_action(*screen_, "probe", Phase::kBubble, record("screen bubble", true)));
    subs.push_back(on_action(*window_, "probe", Phase::kBubble, record("window bubble", true)));
    EXPECT_TRUE(dispatch_action(*list_, keys::Action{"probe", ""}));
    EXPECT_EQ(order, (std::vector<std::string>{"screen capture", "list capture", "list bubble",
                                               "screen bubble"}));

    // A dropped subscription stops its handler; an action nobody handles is reported as such.
    subs[3].reset();
    subs[4].reset();
    order.clear();
    EXPECT_FALSE(dispatch_action(*list_, keys::Action{"probe", ""}));
    EXPECT_EQ(order.size(), 3u);
    EXPECT_FALSE(dispatch_action(*list_, keys::Action{"other", ""}));
}

}  // namespace key_dispatch_test
