#include "parvex_client/desktop/main_queue.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace parvex_client::platform {

void GlibMainQueue::post(std::function<void()> work) {
    using Work = std::function<void()>;
    // Idle sources of one priority run in the order they were added; adding one is safe from
    // any thread and wakes the main loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), +[](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace parvex_client::platform
