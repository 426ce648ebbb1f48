// The composer in the real client on a demo engine: replies open with their recipients and the
// engine's quote, typing reaches the engine's draft, two saves of one version conflict, and
// Ctrl+Return sends (with undo) without the key reaching the editor page.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "parvex_client/app/intent.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/ui/composer/composer_view.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace composer_window_test {

using namespace parvex_client;
using composer::RecipientField;
using composer::SyncState;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

class ComposerWindow : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
    void TearDown() override {
        if (demo)
            demo->close();
    }
    app::MailApp& mail() { return demo->mail(); }

    Gtk::Widget* named(const char* name) { return gt::find_by_name(demo->client().window(), name); }
    Gtk::Entry* entry(const char* name) { return dynamic_cast<Gtk::Entry*>(named(name)); }

    // The composer holds its engine draft and its page is ready.
    bool ready() {
        return gt::pump_until(
            [&] {
                return mail().composer && mail().composer->sync == SyncState::Idle &&
                       !mail().composer->draft_id.empty() &&
                       mail().composer->body.has_ready_editor();
            },
            60s);
    }
    bool closed() {
        return gt::pump_until([&] { return !mail().composer; }, 60s);
    }
    std::string first_thread() {
        for (const auto& row : mail().snapshot->rows) {
            if (!row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix))
                return row.id;
        }
        return {};
    }
    // The engine's answer to one call, or its error text.
    std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params,
                                       std::string* error = nullptr) {
        auto slot = std::make_shared<app::CallbackSlot>();
        std::optional<nlohmann::json> answer;
        bool done = false;
        slot->callback = [&](app::MailApp&, const app::CallbackOutcome& outcome) {
            if (outcome.value)
                answer = *outcome.value;
            else if (error)
                *error = outcome.error;
            done = true;
        };
        if (!mail().dispatch_json(method, std::move(params), app::Intent::Callback{method, slot}))
            return std::nullopt;
        EXPECT_TRUE(gt::pump_until([&] { return done; }, 60s)) << method;
        return answer;
    }
    std::optional<nlohmann::json> engine_draft(const std::string& id) {
        auto got = call("draft.get", {{"accountId", *mail().account_id}, {"draftId", id}});
        if (!got || !got->contains("draft") || (*got)["draft"].is_null())
            return std::nullopt;
        return (*got)["draft"];
    }
};

TEST_F(ComposerWindow, RepliesAndForwardsOpenWithTheirRecipientsAndTheQuote) {
    const std::string thread = first_thread();
    ASSERT_FALSE(thread.empty());
    struct Case {
        const char* mode;
        bool recipients;
        const char* subject_prefix;
        bool quoted;  // the engine quotes a forward in the body; a reply's quote goes on send
    };
    std::size_t reply_recipients = 0;
    for (const auto& c : std::vector<Case>{{"reply", true, "Re:", false},
                                           {"reply-all", true, "Re:", false},
                                           {"forward", false, "Fwd:", true}}) {
        SCOPED_TRACE(c.mode);
        mail().show_thread_with(thread);
        ASSERT_TRUE(gt::pump_until([&] { return mail().selected == thread; }));
        mail().compose_message(c.mode);
        ASSERT_TRUE(ready());
        auto& composer = *mail().composer;
        const auto to = composer.fields[RecipientField::To].chips.size();
        const auto all = to + composer.fields[RecipientField::Cc].chips.size();
        if (c.recipients) {
            EXPECT_GE(to, 1u);
            if (std::string_view(c.mode) == "reply")
                reply_recipients = all;
            else
                EXPECT_GE(all, reply_recipients);
        } else {
            EXPECT_EQ(all, 0u) << "a forward starts without recipients";
        }
        EXPECT_TRUE(composer.subject.text.starts_with(c.subject_prefix)) << composer.subject.text;
        EXPECT_EQ(composer.loaded.html.value_or("").empty(), !c.quoted) << "the engine's quote";
        // What the page holds is what the engine quoted.
        EXPECT_EQ(composer.body.html.empty(), composer.loaded.html.value_or("").empty());
        mail().close_composer();
        ASSERT_TRUE(closed());
    }
}

TEST_F(ComposerWindow, TypingReachesTheEnginesDraftAndASecondSaveOfOneVersionConflicts) {
    mail().compose_mail();
    ASSERT_TRUE(ready());
    ASSERT_TRUE(gt::pump_until([&] { return entry("draft-subject") != nullptr; }));
    entry("draft-subject")->set_text("Quarterly numbers");
    ASSERT_TRUE(gt::pump_until(
        [&] {
            return mail().composer && mail().composer->saved() &&
                   mail().composer->subject.text == "Quarterly numbers";
        },
        60s));
    const std::string id = mail().composer->draft_id;
    auto saved = engine_draft(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["subject"], "Quarterly numbers");

    // Another writer saves the same version first.
    auto other = *saved;
    other["subject"] = "Changed elsewhere";
    auto answer = call("draft.save", {{"accountId", *mail().account_id},
                                      {"draft", other},
                                      {"expectedUpdatedAt", mail().composer->loaded.version()}});
    ASSERT_TRUE(answer);
    entry("draft-subject")->set_text("Quarterly numbers, revised");
    ASSERT_TRUE(
        gt::pump_until([&] { return mail().composer && mail().composer->recovering(); }, 60s));
    EXPECT_EQ(mail().composer->subject.text, "Quarterly numbers, revised")
        << "the user's text stays";
    auto engine = engine_draft(id);
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)["subject"], "Changed elsewhere") << "the refused save changed nothing";
    ASSERT_TRUE(gt::pump_until([&] {
        auto* w = named("save-recovered-copy");
        return w && w->get_mapped();
    }));
}

TEST_F(ComposerWindow, CtrlReturnSendsWithUndoAndNeverReachesThePage) {
    mail().compose_mail();
    ASSERT_TRUE(ready());
    entry("draft-to-input")->set_text("sam@parvex.example, ");
    entry("draft-subject")->set_text("Lunch");
    mail().insert_composer_text("See you at noon");
    ASSERT_TRUE(gt::pump_until(
        [&] {
            return mail().composer && mail().composer->saved() &&
                   mail().composer->body.html.find("See you at noon") != std::string::npos;
        },
        60s));
    const std::string html = mail().composer->body.html;
    const std::string id = mail().composer->draft_id;
    auto* view = named("draft-body");
    ASSERT_NE(view, nullptr);
    // The keyboard is in the editor page.
    ASSERT_TRUE(gt::pump_until([&] {
        demo->client().window().present();
        for (auto* w = view->get_first_child(); w; w = w->get_next_sibling()) {
            if (std::string(G_OBJECT_TYPE_NAME(w->gobj())).find("WebView") != std::string::npos) {
                w->grab_focus();
                return w->has_focus();
            }
        }
        return false;
    }));
    ASSERT_TRUE(gt::xdotool_key("ctrl+Return"));
    ASSERT_TRUE(closed()) << "the message was handed to the engine";
    ASSERT_TRUE(gt::pump_until(
        [&] {
            const auto& s = mail().snapshot;
            return s && ((s->undo_send && s->undo_send->draft_id == id) ||
                         (s->pending_send && s->pending_send->draft_id == id));
        },
        60s))
        << "the send waits for its undo time";
    auto sent = engine_draft(id);
    if (sent) {
        EXPECT_EQ((*sent)["html"], html) << "the key typed nothing into the page";
    }
}

}  // namespace composer_window_test

namespace composer_window_test {

TEST_F(ComposerWindow, AnInlineReplyCarriesItsActionsInTheCardAndTheFullPageInTheTitleBar) {
    auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    slot->set_name("test-inline-slot");
    demo->client().view().area(ui::MainView::Area::Reader).append(*slot);
    demo->client().composer().set_inline_slot(slot);
    const std::string thread = first_thread();
    mail().show_thread_with(thread);
    ASSERT_TRUE(gt::pump_until([&] { return mail().selected == thread; }));
    mail().compose_message("reply");
    ASSERT_TRUE(ready());
    ASSERT_TRUE(mail().composer_inline());
    const auto inside = [&](const char* name, const char* holder) {
        auto* w = named(name);
        auto* h = named(holder);
        return w && h && w->get_mapped() && w->is_ancestor(*h);
    };
    ASSERT_TRUE(gt::pump_until([&] { return inside("composer", "test-inline-slot"); }));
    EXPECT_TRUE(inside("send", "composer-footer"));
    EXPECT_TRUE(inside("reply-header", "composer"));

    mail().open_composer_full_page();
    ASSERT_TRUE(gt::pump_until([&] { return inside("send", "compose-navigation"); }));
    EXPECT_TRUE(inside("composer", "composer-page"));
    demo->client().composer().set_inline_slot(nullptr);
}

}  // namespace composer_window_test
