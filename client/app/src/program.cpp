// The client program: logging first, then the launch settings, then the single-instance
// application whose first activation opens the main window; a second launch on the same desktop
// session only asks the running client to show its window (and hands it its links).
#include <giomm/file.h>
#include <glibmm/miscutils.h>
#include <glib-unix.h>
#include <gtkmm/application.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "parvex_client/platform/background.hpp"
#include "parvex_client/platform/logging.hpp"
#include "parvex_client/rpc/launch.hpp"
#include "parvex_client/shell/client.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::shell {
namespace {

constexpr parvex_diagnostics::Logger kProgramLog{"parvex_client::app::program"};

// Who a signal asks to quit.
struct QuitTarget {
    Gtk::Application* app = nullptr;
    std::unique_ptr<Client>* client = nullptr;
    void quit() const {
        if (client && *client)
            (*client)->request_quit();
        else
            app->quit();
    }
};

// Ctrl-C in the terminal, or the session ending the program: quit as the Quit action does (the
// quit guard lets pending sends and saves finish), so the engine is stopped cleanly rather than
// left to notice its closed input.
gboolean quit_on_signal(gpointer target) {
    static_cast<const QuitTarget*>(target)->quit();
    return G_SOURCE_CONTINUE;
}

std::optional<std::string> program_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int run_program(int argc, char** argv) {
    diagnostics::init_host_logging();

    auto launch = rpc::EngineLaunch::from_environment();
    if (!launch.ok()) {
        std::cerr << "configure mail engine: " << launch.error().text() << "\n";
        return EXIT_FAILURE;
    }
    const bool background = platform::background_launch();

    auto app = Gtk::Application::create(std::string(kApplicationId),
                                        Gio::Application::Flags::HANDLES_OPEN);
    std::unique_ptr<Client> client;
    // Links that come before the window exists wait here, then in the client's channel.
    LinkChannel early_links;
    int status = EXIT_SUCCESS;
    auto launch_settings = std::move(launch).value();

    auto open_window = [&]() -> bool {
        if (client)
            return true;
        ClientOptions options;
        options.launch = launch_settings;
        options.background = background;
        options.title = main_window_title(background, program_variable);
        const auto size = app::qa::window_size(background, program_variable);
        options.width = static_cast<int>(size.width);
        options.height = static_cast<int>(size.height);
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        options.mail.automation = app::automation_from(background, program_variable, now_ms);
        // Shares arrive in the data folder ParvexShare writes to; their files are copied into
        // the temporary folder.
        options.mail.share_folders =
            share_in::ShareFolders::from(Glib::get_user_data_dir(), Glib::get_tmp_dir());
        auto opened = Client::open(*app, std::move(options));
        if (!opened.ok()) {
            std::cerr << "open Parvex window: " << opened.error() << "\n";
            status = EXIT_FAILURE;
            app->quit();
            return false;
        }
        client = std::move(opened).value();
        early_links.listen(
            [&](std::vector<std::string> links) { client->links().send(std::move(links)); });
        return true;
    };

    app->signal_activate().connect([&] {
        if (client) {
            client->reopen();
            return;
        }
        (void)open_window();
    });
    app->signal_open().connect(
        [&](const std::vector<Glib::RefPtr<Gio::File>>& files, const Glib::ustring&) {
            std::vector<std::string> links;
            links.reserve(files.size());
            for (const auto& f : files)
                links.push_back(f->get_uri());
            early_links.send(std::move(links));
            if (!client)
                (void)open_window();
            else
                client->reopen();
        });
    app->signal_shutdown().connect([&] {
        if (client)
            client->allow_close();
    });

    QuitTarget quit_target{app.get(), &client};
    app->add_action("quit", [&quit_target] { quit_target.quit(); });
    const guint interrupt = g_unix_signal_add(SIGINT, &quit_on_signal, &quit_target);
    const guint terminate = g_unix_signal_add(SIGTERM, &quit_on_signal, &quit_target);
    const int run_status = app->run(argc, argv);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    if (client) {
        kProgramLog.info("client_quitting", {});
        client->shut_down(std::chrono::seconds(40));
        client.reset();
    }
    return status != EXIT_SUCCESS ? status : run_status;
}

}  // namespace parvex_client::shell
