// The mailbox's key and menu actions reaching MailApp: listeners on the mailbox screen's root,
// the widget that carries the key context "Mailbox", so an action dispatched at the focus (a key
// of the keymap, a menu item) reaches MailApp while the focus is inside the mailbox.
//
// Every action MailApp answers is listened for in the bubble phase, so a widget nearer the focus
// that handles the same action goes first; a dialog's confirm is seen in the capture phase, before
// the dialog's own handling closes it. MailApp itself refuses everything while no mailbox is
// shown (before the first snapshot, while the demo mailbox asks for sign-in); a refused action
// goes on, and its key reaches the focused widget.
#pragma once

#include <vector>

#include "parvex_client/ui/subscription.hpp"

namespace Gtk {
class Widget;
}

namespace parvex_client::app {
class MailApp;
}

namespace parvex_client::ui {
class WindowHost;
}

namespace parvex_client::ui::shell {

class MailboxDispatch {
  public:
    MailboxDispatch(WindowHost& host, app::MailApp& app, Gtk::Widget& mailbox_root);

  private:
    std::vector<Subscription> listeners_;
};

}  // namespace parvex_client::ui::shell
