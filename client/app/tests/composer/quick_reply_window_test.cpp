// The quick reply in the real client on a demo engine: it sits under the open conversation in
// the reader, its text reaches the engine's reply draft, a save refused because the draft changed
// elsewhere moves the text into the composer, "Open in Composer" grows it into the inline
// composer, and Ctrl+Return in its text area sends it.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/textview.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "parvex_client/app/intent.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/composer/body.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace quick_reply_window_test {

using namespace parvex_client;
using composer::QuickReplyState;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

class QuickReplyWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
    void SetUp() override {
        DemoMailboxTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const auto& row : mail().snapshot->rows) {
            if (!row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix) && !row.draft) {
                thread = row.id;
                break;
            }
        }
        ASSERT_FALSE(thread.empty());
        mail().show_thread_with(thread);
        ASSERT_TRUE(gt::pump_until([&] { return mapped("quick-reply"); }, 60s))
            << "the quick reply sits under the open conversation";
        key = *mail().quick_reply_key();
    }
    void TearDown() override {
        if (demo)
            demo->close();
    }
    app::MailApp& mail() { return demo->mail(); }
    Gtk::Widget* named(const char* name) { return gt::find_by_name(demo->client().window(), name); }
    bool mapped(const char* name) {
        auto* w = named(name);
        return w && w->get_mapped();
    }
    bool inside(const char* name, const char* holder) {
        auto* w = named(name);
        auto* h = named(holder);
        return w && h && w->get_mapped() && w->is_ancestor(*h);
    }
    Gtk::TextView& text_area() { return *dynamic_cast<Gtk::TextView*>(named("quick-reply-text")); }
    composer::QuickReply* reply() {
        auto it = mail().quick_replies.find(key);
        return it == mail().quick_replies.end() ? nullptr : &it->second;
    }
    bool click(const char* name) {
        auto* w = named(name);
        if (!w || !w->get_mapped())
            return false;
        auto& window = demo->client().window();
        const auto at = gt::bounds(*w, window);
        return at && gt::xdotool_click(window, at->x + at->width / 2, at->y + at->height / 2);
    }
    // Opens the card and types into its text area as the keyboard would.
    void write(const std::string& text) {
        if (!mapped("quick-reply-text")) {
            ASSERT_TRUE(click("quick-reply-open"));
            ASSERT_TRUE(gt::pump_until([&] { return mapped("quick-reply-text"); }));
        }
        text_area().get_buffer()->set_text(text);
    }
    // The id of the quick reply's saved draft.
    std::string saved_id() {
        auto* r = reply();
        return r != nullptr && r->engine_copy ? r->engine_copy->id : std::string();
    }
    bool saved_as(const std::string& text) {
        return gt::pump_until(
            [&] {
                auto* r = reply();
                return r && r->state == QuickReplyState::Saved && r->saved_text == text &&
                       !r->saving;
            },
            60s);
    }
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params) {
        auto slot = std::make_shared<app::CallbackSlot>();
        std::optional<nlohmann::json> answer;
        bool done = false;
        slot->callback = [&](app::MailApp&, const app::CallbackOutcome& outcome) {
            if (outcome.value)
                answer = *outcome.value;
            done = true;
        };
        if (!mail().dispatch_json(method, std::move(params), app::Intent::Callback{method, slot}))
            return std::nullopt;
        EXPECT_TRUE(gt::pump_until([&] { return done; }, 60s)) << method;
        return answer;
    }
    std::optional<nlohmann::json> engine_draft(const std::string& id) {
        auto got = call("draft.get", {{"accountId", key.first}, {"draftId", id}});
        if (!got || !got->contains("draft") || (*got)["draft"].is_null())
            return std::nullopt;
        return (*got)["draft"];
    }

    std::string thread;
    composer::QuickReplyKey key;
};

TEST_F(QuickReplyWindow, TheTextReachesTheEnginesReplyDraftAndClosingSettlesIt) {
    EXPECT_TRUE(inside("quick-reply", "reader-reply-slot"));
    EXPECT_TRUE(mapped("quick-reply-open")) << "the bar until it is opened";
    write("Thanks, see you there");
    ASSERT_TRUE(saved_as("Thanks, see you there"));
    const std::string id = saved_id();
    auto engine = engine_draft(id);
    ASSERT_TRUE(engine) << "draft.get finds the reply draft";
    EXPECT_EQ((*engine)["threadId"], thread);
    EXPECT_NE((*engine)["html"].get<std::string>().find("Thanks, see you there"),
              std::string::npos);

    write("Thanks, see you there at noon");
    ASSERT_TRUE(click("quick-reply-close"));
    ASSERT_TRUE(gt::pump_until(
        [&] {
            auto* r = reply();
            return r != nullptr && r->text.empty();
        },
        60s))
        << "closing saves the newer text, then the quick reply settles";
    engine = engine_draft(id);
    ASSERT_TRUE(engine);
    EXPECT_NE((*engine)["html"].get<std::string>().find("at noon"), std::string::npos);
    ASSERT_TRUE(gt::pump_until([&] { return mapped("quick-reply-open"); }));
    EXPECT_EQ(text_area().get_buffer()->get_text(), "");
}

TEST_F(QuickReplyWindow, ADraftChangedElsewhereMovesTheTextIntoTheComposer) {
    write("First words");
    ASSERT_TRUE(saved_as("First words"));
    const std::string id = saved_id();
    auto saved = engine_draft(id);
    ASSERT_TRUE(saved);
    auto other = *saved;
    other["html"] = "<div>Written on another device</div>";
    other.erase("body");
    ASSERT_TRUE(call("draft.save", {{"accountId", key.first},
                                    {"draft", other},
                                    {"expectedUpdatedAt", (*saved)["updatedAt"]}}));
    write("First words, and more");
    ASSERT_TRUE(gt::pump_until([&] { return mail().composer.has_value(); }, 60s))
        << "the refused save is checked and the conflict promoted";
    EXPECT_EQ(mail().composer->status,
              "Saved draft changed elsewhere. Your text is preserved below.");
    EXPECT_TRUE(mail().composer->recovering());
    EXPECT_NE(mail().composer->body.html.find("First words, and more"), std::string::npos);
    ASSERT_NE(reply(), nullptr);
    EXPECT_EQ(reply()->text, "");
    auto engine = engine_draft(id);
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)["html"], "<div>Written on another device</div>")
        << "the other device's text was kept";
    ASSERT_TRUE(gt::pump_until([&] { return mapped("save-recovered-copy"); }, 60s));
    EXPECT_TRUE(inside("composer", "reader-reply-slot")) << "inline under the conversation";
}

TEST_F(QuickReplyWindow, OpenInComposerGrowsItIntoTheInlineComposer) {
    write("Longer answer follows");
    ASSERT_TRUE(saved_as("Longer answer follows"));
    const std::string id = saved_id();
    ASSERT_TRUE(click("quick-reply-expand"));
    ASSERT_TRUE(gt::pump_until([&] { return mail().composer.has_value(); }, 60s));
    EXPECT_EQ(mail().composer->draft_id, id) << "the quick reply's own draft";
    EXPECT_NE(mail().composer->body.html.find("Longer answer follows"), std::string::npos);
    EXPECT_FALSE(mail().composer->quick_reply);
    ASSERT_TRUE(gt::pump_until([&] { return inside("composer", "reader-reply-slot"); }, 60s));
    EXPECT_FALSE(mapped("quick-reply")) << "the composer stands in for the quick reply";
}

TEST_F(QuickReplyWindow, CtrlReturnInTheTextAreaSendsThroughTheComposer) {
    write("Quick yes");
    ASSERT_TRUE(gt::pump_until([&] {
        demo->client().window().present();
        text_area().grab_focus();
        return text_area().has_focus();
    }));
    ASSERT_TRUE(gt::xdotool_key("ctrl+Return"));
    ASSERT_TRUE(gt::pump_until(
        [&] {
            const auto& s = mail().snapshot;
            return s && ((s->undo_send && s->undo_send->account_id == key.first) ||
                         (s->pending_send && s->pending_send->account_id == key.first));
        },
        60s))
        << "the reply waits for its undo time";
    ASSERT_TRUE(gt::pump_until([&] { return !mail().composer; }, 60s));
    EXPECT_TRUE(gt::pump_until([&] { return text_area().get_buffer()->get_text().empty(); }))
        << "the sent text left the quick reply";
}

}  // namespace quick_reply_window_test
