#include "parvex_client/ui/resources.hpp"

#include <gio/gio.h>

extern "C" {
// Made by glib-compile-resources with manual registration: a static library must not rely on a
// constructor in an object file nothing else refers to.
GResource* parvex_ui_get_resource(void);
void parvex_ui_register_resource(void);
}

namespace parvex_client::ui {

void ensure_resources() {
    static const bool registered = [] {
        parvex_ui_register_resource();
        return true;
    }();
    (void)registered;
}

std::optional<std::string> resource_bytes(std::string_view path) {
    ensure_resources();
    GBytes* bytes =
        g_resources_lookup_data(std::string(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data, size);
    g_bytes_unref(bytes);
    return out;
}

}  // namespace parvex_client::ui
