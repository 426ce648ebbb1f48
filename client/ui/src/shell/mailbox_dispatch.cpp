#include "mailbox_dispatch.hpp"

#include <gtkmm/widget.h>

#include <string>

#include "parvex_client/app/actions.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/ui/actions.hpp"
#include "parvex_client/ui/window_host.hpp"

namespace parvex_client::ui::shell {

MailboxDispatch::MailboxDispatch(WindowHost& host, app::MailApp& app, Gtk::Widget& mailbox_root) {
    namespace actions = app::actions;
    // The facts are read when the action comes: the focus and the pointer as they are now, not as
    // the last frame saw them.
    listeners_.push_back(on_action(mailbox_root, std::string(actions::kConfirm), Phase::kCapture,
                                   [&host, &app](const keys::Action& action) {
                                       return app.capture_mailbox_action(action,
                                                                         host.collect_facts());
                                   }));
    for (const auto& info : actions::registered_actions()) {
        if (info.handler != actions::Handler::MailApp)
            continue;
        listeners_.push_back(on_action(mailbox_root, std::string(info.name), Phase::kBubble,
                                       [&host, &app](const keys::Action& action) {
                                           return app.handle_mailbox_action(action,
                                                                            host.collect_facts());
                                       }));
    }
}

}  // namespace parvex_client::ui::shell
