#include "parvex_client/ui/actions.hpp"

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace parvex_client::ui {
namespace {

struct ActionEntry {
    std::string name;
    Phase phase;
    ActionHandler handler;
};

// The handlers of one widget, shared with the subscriptions so either may go first.
struct WidgetActions {
    std::vector<std::shared_ptr<ActionEntry>> entries;
};
using ActionsRef = std::shared_ptr<WidgetActions>;

GQuark actions_quark() {
    static const GQuark quark = g_quark_from_static_string("parvex-actions");
    return quark;
}

ActionsRef actions_of(GtkWidget* widget, bool create) {
    auto* stored = static_cast<ActionsRef*>(g_object_get_qdata(G_OBJECT(widget), actions_quark()));
    if (stored)
        return *stored;
    if (!create)
        return nullptr;
    auto* fresh = new ActionsRef(std::make_shared<WidgetActions>());
    g_object_set_qdata_full(G_OBJECT(widget), actions_quark(), fresh,
                            [](gpointer p) { delete static_cast<ActionsRef*>(p); });
    return *fresh;
}

// Runs the widget's handlers of one phase in registration order; true when one handled it.
bool run_handlers(GtkWidget* widget, const keys::Action& action, Phase phase) {
    const auto actions = actions_of(widget, false);
    if (!actions)
        return false;
    const auto entries = actions->entries;  // a handler may unregister itself
    for (const auto& entry : entries) {
        if (entry->phase == phase && entry->name == action.name && entry->handler(action))
            return true;
    }
    return false;
}

}  // namespace

Subscription on_action(Gtk::Widget& widget, std::string name, Phase phase, ActionHandler handler) {
    const auto actions = actions_of(widget.gobj(), true);
    auto entry =
        std::make_shared<ActionEntry>(ActionEntry{std::move(name), phase, std::move(handler)});
    actions->entries.push_back(entry);
    std::weak_ptr<WidgetActions> weak_actions = actions;
    std::weak_ptr<ActionEntry> weak_entry = entry;
    return Subscription([weak_actions, weak_entry] {
        auto a = weak_actions.lock();
        auto e = weak_entry.lock();
        if (a && e)
            std::erase(a->entries, e);
    });
}

bool dispatch_action(Gtk::Widget& target, const keys::Action& action) {
    // A handler may close what it runs in: every widget of the path is kept alive until the
    // dispatch ends, and walked as a toolkit object, not through its C++ wrapper.
    struct Path {
        std::vector<GtkWidget*> widgets;  // target first
        ~Path() {
            for (auto* w : widgets)
                g_object_unref(w);
        }
    } path;
    for (GtkWidget* w = target.gobj(); w != nullptr; w = gtk_widget_get_parent(w))
        path.widgets.push_back(GTK_WIDGET(g_object_ref(w)));
    for (auto it = path.widgets.rbegin(); it != path.widgets.rend(); ++it) {
        if (run_handlers(*it, action, Phase::kCapture))
            return true;
    }
    for (auto* w : path.widgets) {
        if (run_handlers(w, action, Phase::kBubble))
            return true;
    }
    return false;
}

}  // namespace parvex_client::ui
