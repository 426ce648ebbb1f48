#include "parvex_client/ui/kit/dates.hpp"

#include <gio/gio.h>

#include "parvex_client/kit/dates.hpp"

namespace parvex_client::ui::kit {

std::optional<std::string> desktop_clock_format() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<std::string> out;
    if (g_settings_schema_has_key(schema, "clock-format")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* value = g_settings_get_string(settings, "clock-format");
        if (value)
            out = value;
        g_free(value);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return out;
}

void install_desktop_clock_format() {
    parvex_client::kit::dates::set_clock_format_source(&desktop_clock_format);
}

}  // namespace parvex_client::ui::kit
