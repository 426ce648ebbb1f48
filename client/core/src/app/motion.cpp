// Turning the client's own animations on and off.
#include "parvex_client/app/mail_app.hpp"

namespace parvex_client::app {

void MailApp::set_animations(bool on) {
    if (on != sidebar_pane.reduce_motion)
        return;  // already so: nothing to store
    sidebar_pane.reduce_motion = !on;
    sidebar.set_pane(sidebar_pane);
    // The desktop's own request for reduced motion still holds when the client's animations
    // are on.
    appearance.reduce_motion = ports_.platform.system_reduce_motion() || !on;
    redraw();
}

}  // namespace parvex_client::app
