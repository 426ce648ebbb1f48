#include "composer_states.hpp"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include <iostream>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace composer_screens {
namespace {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;
using namespace std::chrono_literals;

bool said(bool done, const char* what) {
    if (!done)
        std::cerr << "screens: " << what << " did not happen\n";
    return done;
}

// Every composer state starts from the mailbox in the light theme with no composer open.
bool from_mailbox(DemoClient& demo) {
    auto& mail = demo.mail();
    mail.apply_theme(parvex_client::model::ThemePreference::Light);
    mail.close_unsubscribe_dialog();
    if (mail.composer)
        mail.close_composer();
    return said(gt::pump_until([&] { return !mail.composer; }, 30s), "closing the composer") &&
           said(demo.wait_for_mailbox(), "the mailbox");
}

bool editor_ready(DemoClient& demo) {
    auto& mail = demo.mail();
    const bool ready = gt::pump_until(
        [&] {
            return mail.composer && mail.composer->body.has_ready_editor() &&
                   mail.composer->sync == parvex_client::composer::SyncState::Idle;
        },
        30s);
    if (!ready) {
        std::cerr << "screens: the editor page did not happen: composer "
                  << mail.composer.has_value() << " editor "
                  << (mail.composer && mail.composer->body.editor.has_value()) << " ready "
                  << (mail.composer && mail.composer->body.ready) << " sync "
                  << (mail.composer ? static_cast<int>(mail.composer->sync) : -1) << " status "
                  << (mail.composer ? mail.composer->status : "") << "\n";
        return false;
    }
    return demo.settle(500ms);
}

Gtk::Entry* entry(DemoClient& demo, const char* name) {
    auto* root = demo.client().window().get_child();
    auto* w = root ? gt::find_by_name(*root, name) : nullptr;
    return dynamic_cast<Gtk::Entry*>(w);
}

bool type_into(DemoClient& demo, const char* name, const std::string& text) {
    auto* e = entry(demo, name);
    if (!said(e != nullptr, name))
        return false;
    e->grab_focus();
    e->set_text(text);
    e->set_position(-1);
    return true;
}

bool new_message(DemoClient& demo) {
    if (!from_mailbox(demo))
        return false;
    demo.mail().compose_mail();
    return editor_ready(demo) && type_into(demo, "draft-subject", "Plans for the offsite") &&
           demo.settle();
}

}  // namespace

std::vector<std::pair<std::string, Reach>> composer_states() {
    return {
        {"composer-new", new_message},
        {"composer-recipients",
         [](DemoClient& demo) {
             if (!type_into(demo, "draft-to-input", "Sam Park <sam@parvex.example>, nobody@, "))
                 return false;
             if (!type_into(demo, "draft-to-input", "a"))
                 return false;
             auto& mail = demo.mail();
             return said(gt::pump_until([&] {
                             return mail.composer && mail.composer->suggestions &&
                                    !mail.composer->suggestions->rows.empty();
                         }),
                         "suggestions") &&
                    demo.settle();
         }},
        {"composer-format-menu",
         [](DemoClient& demo) {
             auto& mail = demo.mail();
             if (!type_into(demo, "draft-to-input", ""))
                 return false;
             mail.open_link_field(true);
             return said(gt::pump_until([&] { return mail.composer && mail.composer->link_field; }),
                         "the link field") &&
                    demo.settle();
         }},
        {"composer-reply",
         [](DemoClient& demo) {
             if (!from_mailbox(demo))
                 return false;
             auto& mail = demo.mail();
             std::string thread;
             for (const auto& row :
                  mail.snapshot ? mail.snapshot->rows : decltype(mail.snapshot->rows){}) {
                 if (!row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix)) {
                     thread = row.id;
                     break;
                 }
             }
             if (!said(!thread.empty(), "a conversation"))
                 return false;
             mail.show_thread_with(thread);
             if (!said(gt::pump_until([&] { return mail.selected == thread; }), "the conversation"))
                 return false;
             mail.compose_message("reply-all");
             if (!said(gt::pump_until([&] { return mail.composer.has_value(); }), "the reply"))
                 return false;
             // The card is shown on its full page here (the reader hosts the inline one).
             mail.composer->full_page = true;
             mail.redraw();
             return editor_ready(demo);
         }},
        {"composer-send-later",
         [](DemoClient& demo) {
             auto& mail = demo.mail();
             mail.open_composer_time(true);
             return said(mail.time_picker != nullptr, "the time picker") && demo.settle();
         }},
        {"quick-reply",
         [](DemoClient& demo) {
             if (!from_mailbox(demo))
                 return false;
             auto& mail = demo.mail();
             if (mail.time_picker)
                 mail.time_picker.reset();
             std::string thread;
             for (const auto& row :
                  mail.snapshot ? mail.snapshot->rows : decltype(mail.snapshot->rows){}) {
                 if (!row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix) &&
                     !row.draft) {
                     thread = row.id;
                     break;
                 }
             }
             if (!said(!thread.empty(), "a conversation"))
                 return false;
             mail.show_thread_with(thread);
             if (!said(gt::pump_until([&] { return mail.quick_reply_key().has_value(); }),
                       "the conversation"))
                 return false;
             mail.prepare_quick_reply();
             mail.open_quick_reply_with(false);
             const auto key = *mail.quick_reply_key();
             // Typed into the card's text area, as the keyboard would.
             Gtk::TextView* text = nullptr;
             if (!said(gt::pump_until([&] {
                           text = dynamic_cast<Gtk::TextView*>(
                               gt::find_by_name(demo.client().window(), "quick-reply-text"));
                           return text && text->get_mapped();
                       }),
                       "the quick reply's card"))
                 return false;
             text->get_buffer()->set_text("Thanks, sounds good. See you then.\n\nAlex");
             return said(gt::pump_until(
                             [&] {
                                 auto it = mail.quick_replies.find(key);
                                 return it != mail.quick_replies.end() &&
                                        it->second.state ==
                                            parvex_client::composer::QuickReplyState::Saved &&
                                        !it->second.saving;
                             },
                             30s),
                         "the quick reply's draft") &&
                    demo.settle();
         }},
    };
}

}  // namespace composer_screens
