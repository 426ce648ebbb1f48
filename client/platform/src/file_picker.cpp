#include "parvex_client/desktop/file_picker.hpp"

#include <gtk/gtk.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include <optional>
#include <utility>
#include <vector>

namespace parvex_client::platform {

struct NativeFilePicker::State {
    Gtk::Window* window = nullptr;
    sigc::connection window_gone;
    bool background = false;
    // Choosers that wait for the person, kept alive until they answer.
    std::vector<Glib::RefPtr<Gtk::FileChooserNative>> open;

    void forget(Gtk::FileChooserNative* chooser) {
        std::erase_if(open, [&](const auto& c) { return c.get() == chooser; });
    }
};

namespace {

PickedFiles picked_paths(Gtk::FileChooserNative& chooser) {
    // Read through GTK itself: the C++ wrapper of the list's items does not know them as files.
    std::vector<std::string> paths;
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser.gobj()));
    const guint n = files ? g_list_model_get_n_items(files) : 0;
    std::optional<std::string> failure;
    for (guint i = 0; i < n && !failure; ++i) {
        auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
        if (!file)
            continue;
        gchar* path = g_file_get_path(file);
        if (path)
            paths.emplace_back(path);
        else
            failure = std::string(kRemoteFile);
        g_free(path);
        g_object_unref(file);
    }
    if (files)
        g_object_unref(files);
    if (failure)
        return parvex_base::Err{std::move(*failure)};
    return paths;
}

}  // namespace

NativeFilePicker::NativeFilePicker(const DesktopOptions& options)
    : state_(std::make_shared<State>()) {
    state_->background = options.background;
}

NativeFilePicker::~NativeFilePicker() {
    state_->window_gone.disconnect();
    for (auto& chooser : state_->open)
        chooser->hide();
    state_->open.clear();
}

void NativeFilePicker::set_window(Gtk::Window* window) {
    state_->window_gone.disconnect();
    state_->window = window;
    if (window) {
        state_->window_gone =
            window->signal_destroy().connect([state = state_.get()] { state->window = nullptr; });
    }
}

void NativeFilePicker::choose_files(std::string prompt, Sender<PickedFiles> chosen) {
    if (state_->background) {
        chosen.send(parvex_base::Err{std::string(kBackgroundRefusal)});
        return;
    }
    auto chooser = state_->window ? Gtk::FileChooserNative::create(prompt, *state_->window,
                                                                   Gtk::FileChooser::Action::OPEN,
                                                                   prompt, "_Cancel")
                                  : Gtk::FileChooserNative::create(
                                        prompt, Gtk::FileChooser::Action::OPEN, prompt, "_Cancel");
    chooser->set_select_multiple(true);
    chooser->set_modal(true);
    auto kept = std::make_shared<Sender<PickedFiles>>(std::move(chosen));
    std::weak_ptr<State> weak = state_;
    Gtk::FileChooserNative* raw = chooser.get();
    chooser->signal_response().connect([weak, raw, kept](int response) {
        if (response == Gtk::ResponseType::ACCEPT)
            kept->send(picked_paths(*raw));
        else
            kept->send(std::vector<std::string>{});
        if (auto state = weak.lock())
            state->forget(raw);
    });
    state_->open.push_back(chooser);
    chooser->show();
}

}  // namespace parvex_client::platform
