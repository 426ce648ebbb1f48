// The reader pane's states for parvex-screens: a conversation with an HTML body, folded history,
// attachments, an invitation, a toast over a body and the reader's popup menu. Each starts from
// the mailbox in the light theme, so the table's order can change.
#pragma once

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <gtkmm/applicationwindow.h>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace reader_screens {

using parvex_client::shell::testing::DemoClient;
namespace gt = parvex_client::ui::gui_testing;

inline bool reader_step(bool done, const char* what) {
    if (!done)
        std::cerr << "screens: " << what << " did not happen\n";
    return done;
}

// Back to the mailbox in the light theme with nothing open over it, then the conversation.
inline bool open_conversation(DemoClient& demo, const std::string& id) {
    auto& mail = demo.mail();
    mail.close_reader_menu();
    mail.cancel_invite_reply();
    if (mail.unsubscribe_dialog)
        mail.close_unsubscribe_dialog();
    mail.apply_theme(parvex_client::model::ThemePreference::Light);
    mail.close_picker();
    if (mail.composer) {
        mail.close_composer();
        if (!reader_step(gt::pump_until([&] { return !mail.composer; }, std::chrono::seconds(30)),
                         "closing the composer"))
            return false;
    }
    if (mail.reader_shown)
        mail.close_reader();
    mail.show_thread_with(id);
    return reader_step(gt::pump_until(
                           [&] {
                               const auto* open = mail.conversation.open_thread();
                               return mail.reader_shown && open != nullptr && open->id == id;
                           },
                           std::chrono::seconds(30)),
                       "opening the conversation");
}

// Every open HTML body of the conversation has painted.
inline bool bodies_painted(DemoClient& demo) {
    auto& mail = demo.mail();
    return reader_step(gt::pump_until(
                           [&] {
                               if (mail.reader.bodies.empty())
                                   return false;
                               for (const auto& [id, body] : mail.reader.bodies)
                                   if (mail.reader.expanded.contains(id) &&
                                       (body->load.loading_now() || body->reserved_height))
                                       return false;
                               return true;
                           },
                           std::chrono::seconds(30)),
                       "painting the body") &&
           demo.settle();
}

template <typename State>
std::vector<State> reader_states() {
    return {
        {"conversation-html",
         [](DemoClient& demo) {
             return open_conversation(demo, "demo-7") && bodies_painted(demo);
         }},
        {"conversation-history",
         [](DemoClient& demo) { return open_conversation(demo, "demo-long") && demo.settle(); }},
        {"conversation-attachments",
         [](DemoClient& demo) { return open_conversation(demo, "demo-0") && demo.settle(); }},
        {"conversation-invitation",
         [](DemoClient& demo) {
             return open_conversation(demo, "demo-calendar") && demo.settle();
         }},
        {"conversation-toast",
         [](DemoClient& demo) {
             if (!open_conversation(demo, "demo-7") || !bodies_painted(demo))
                 return false;
             demo.mail().run_command(parvex_client::commands::CommandKind::Star);
             return reader_step(gt::pump_until([&] {
                                    return demo.client().view().view().toast.model.has_value();
                                }),
                                "showing the toast") &&
                    demo.settle();
         }},
        {"reader-menu",
         [](DemoClient& demo) {
             if (!open_conversation(demo, "demo-7") || !bodies_painted(demo))
                 return false;
             const double right = demo.client().window().get_width() - 40;
             demo.mail().reader_menu({static_cast<float>(right), 40, 1, 1}, false);
             return reader_step(gt::pump_until([&] {
                                    const auto open = demo.client().host().layers().open_layers();
                                    return std::find(open.begin(), open.end(), "reader-menu") !=
                                           open.end();
                                }),
                                "opening the menu") &&
                    demo.settle();
         }},
    };
}

}  // namespace reader_screens
