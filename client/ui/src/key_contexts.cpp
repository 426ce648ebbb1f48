#include "parvex_client/ui/key_contexts.hpp"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <utility>

namespace parvex_client::ui {
namespace {

using Names = std::vector<std::string>;

GQuark key_contexts_quark() {
    static const GQuark quark = g_quark_from_static_string("parvex-key-contexts");
    return quark;
}

Names* table_entry(const Gtk::Widget& widget) {
    return static_cast<Names*>(g_object_get_qdata(G_OBJECT(const_cast<Gtk::Widget&>(widget).gobj()),
                                                  key_contexts_quark()));
}

void store_entry(Gtk::Widget& widget, Names names) {
    if (names.empty()) {
        g_object_set_qdata(G_OBJECT(widget.gobj()), key_contexts_quark(), nullptr);
        return;
    }
    g_object_set_qdata_full(G_OBJECT(widget.gobj()), key_contexts_quark(),
                            new Names(std::move(names)),
                            [](gpointer p) { delete static_cast<Names*>(p); });
}

}  // namespace

void set_key_contexts(Gtk::Widget& widget, std::vector<std::string> names) {
    store_entry(widget, std::move(names));
}

void add_key_context(Gtk::Widget& widget, std::string_view name) {
    Names names;
    if (const auto* entry = table_entry(widget))
        names = *entry;
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
    store_entry(widget, std::move(names));
}

void remove_key_context(Gtk::Widget& widget, std::string_view name) {
    Names names;
    if (const auto* entry = table_entry(widget))
        names = *entry;
    std::erase(names, std::string(name));
    store_entry(widget, std::move(names));
}

keys::ContextEntry key_contexts(const Gtk::Widget& widget) {
    keys::ContextEntry out;
    if (const auto* entry = table_entry(widget))
        out = *entry;
    auto* w = const_cast<Gtk::Widget&>(widget).gobj();
    if (GTK_IS_EDITABLE(w) || GTK_IS_TEXT_VIEW(w))
        out.emplace_back(kInputContext);
    else if (GTK_IS_BUTTON(w))
        out.emplace_back(kButtonContext);
    return out;
}

std::vector<keys::ContextEntry> context_path(const Gtk::Widget& focus) {
    std::vector<keys::ContextEntry> path;
    for (const Gtk::Widget* w = &focus; w != nullptr; w = w->get_parent()) {
        auto entry = key_contexts(*w);
        if (!entry.empty())
            path.push_back(std::move(entry));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace parvex_client::ui
