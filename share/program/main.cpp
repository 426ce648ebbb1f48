// parvex-share: shares text, links and files with Parvex as a new draft.
//
//   parvex-share [--text TEXT] [--url URL] [FILE...]
//
// Saves what it is given as one share folder, opens the client with the link that names it and
// ends with 0; when the share is refused it shows the reason and ends with 1 once the user
// presses OK.
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "share_window.hpp"

namespace {

// The items in the order given; none and a message for a malformed command line.
std::optional<std::vector<parvex_share::shared_draft::Item>> items_of(int argc, char** argv) {
    using Item = parvex_share::shared_draft::Item;
    std::vector<Item> items;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--text" || arg == "--url")) {
            if (i + 1 >= argc) {
                std::cerr << "parvex-share: " << arg << " needs a value\n";
                return std::nullopt;
            }
            items.push_back({arg == "--text" ? Item::Kind::Text : Item::Kind::Link, argv[++i]});
        } else if (options && arg.starts_with("--")) {
            std::cerr << "parvex-share: unknown option " << arg
                      << "\nusage: parvex-share [--text TEXT] [--url URL] [FILE...]\n";
            return std::nullopt;
        } else {
            items.push_back({Item::Kind::File, std::string(arg)});
        }
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    auto items = items_of(argc, argv);
    if (!items)
        return 2;
    auto app =
        Gtk::Application::create("com.brixo.parvex.Share", Gio::Application::Flags::NON_UNIQUE);
    int status = 1;
    std::unique_ptr<parvex_share::ShareWindow> window;
    app->signal_activate().connect([&] {
        window = std::make_unique<parvex_share::ShareWindow>([&] { app->quit(); });
        app->add_window(window->window());
        window->window().present();
        Glib::signal_idle().connect_once([&] {
            parvex_share::run_share(*window, parvex_share::shares_folder(), std::move(*items),
                                    [&](bool handed_over) {
                                        status = handed_over ? 0 : 1;
                                        app->quit();
                                    });
        });
    });
    char* program_only[] = {argv[0], nullptr};
    (void)app->run(1, program_only);
    return status;
}
