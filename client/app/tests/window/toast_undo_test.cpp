// The toast's Undo end to end on a demo engine: archiving a conversation offers UNDO, whose click
// brings the conversation back into the Inbox; a sent message waits in its undo window with
// UNDO SEND, whose click takes the send back.
#include <gtest/gtest.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include <algorithm>
#include <memory>
#include <string>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/shell/demo_mailbox_test.hpp"
#include "parvex_client/toast/toast.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace toast_undo_test {

using namespace parvex_client;
using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;
using namespace std::chrono_literals;

class ToastUndo : public parvex_client::shell::testing::DemoMailboxTest {
  protected:
    void TearDown() override {
        if (demo)
            demo->close();
    }
    app::MailApp& mail() { return demo->mail(); }
    Gtk::Widget* named(const std::string& name) {
        return gt::find_by_name(demo->client().window(), name);
    }
    // The toast's button of `kind` as drawn now, once it is clickable.
    Gtk::Button* toast_button(toast::ToastActionKind kind) {
        Gtk::Button* found = nullptr;
        gt::pump_until(
            [&] {
                const auto& t = demo->client().view().view().toast;
                if (!t.model || !t.interactive)
                    return false;
                found =
                    dynamic_cast<Gtk::Button*>(named(toast::toast_button_id(t.model->key, kind)));
                return found != nullptr && found->get_mapped();
            },
            60s);
        return found;
    }
    bool inbox_holds(const std::string& id) {
        const auto& s = mail().snapshot;
        return s && std::any_of(s->rows.begin(), s->rows.end(),
                                [&](const auto& row) { return row.id == id; });
    }
};

TEST_F(ToastUndo, ArchiveThenUndoFromTheToastBringsTheConversationBack) {
    ASSERT_TRUE(mail().snapshot && !mail().snapshot->rows.empty());
    const std::string id = mail().snapshot->rows.front().id;
    ASSERT_TRUE(demo->archive_first_row());
    ASSERT_TRUE(gt::pump_until([&] { return !inbox_holds(id); }, 60s));
    ASSERT_TRUE(demo->settle()) << "the toast has become the engine's notice of the change";
    auto* undo = toast_button(toast::ToastActionKind::Undo);
    ASSERT_NE(undo, nullptr) << "the toast offers UNDO";
    EXPECT_EQ(undo->get_label(), "UNDO");
    undo->activate();
    EXPECT_TRUE(gt::pump_until(
        [&] {
            // The list asks for the Inbox again once the undo's answer is in.
            if (!inbox_holds(id))
                mail().refresh();
            return inbox_holds(id);
        },
        60s))
        << "the conversation is back in the Inbox";
}

TEST_F(ToastUndo, UndoSendTakesTheMessageBackDuringItsUndoWindow) {
    mail().compose_mail();
    ASSERT_TRUE(gt::pump_until(
        [&] {
            return mail().composer && !mail().composer->draft_id.empty() &&
                   mail().composer->body.has_ready_editor();
        },
        60s));
    auto* to = dynamic_cast<Gtk::Entry*>(named("draft-to-input"));
    auto* subject = dynamic_cast<Gtk::Entry*>(named("draft-subject"));
    ASSERT_TRUE(to && subject);
    to->set_text("sam@parvex.example, ");
    subject->set_text("Lunch");
    mail().insert_composer_text("See you at noon");
    ASSERT_TRUE(gt::pump_until([&] { return mail().composer && mail().composer->saved(); }, 60s));
    const std::string draft = mail().composer->draft_id;
    mail().send_composer_message();
    const auto held = [&] {
        const auto& s = mail().snapshot;
        return s && ((s->undo_send && s->undo_send->draft_id == draft) ||
                     (s->pending_send && s->pending_send->draft_id == draft));
    };
    ASSERT_TRUE(gt::pump_until(held, 60s)) << "the send waits for its undo time";
    auto* undo = toast_button(toast::ToastActionKind::Undo);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->get_label(), "UNDO SEND");
    undo->activate();
    EXPECT_TRUE(gt::pump_until([&] { return !held(); }, 60s)) << "the send was taken back";
}

}  // namespace toast_undo_test
