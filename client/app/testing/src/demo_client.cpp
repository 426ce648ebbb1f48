#include "parvex_client/shell/demo_client.hpp"

#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <cstdlib>
#include <filesystem>

#include "parvex_client/app/intent.hpp"
#include "parvex_client/layout/window_view.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_protocol/snapshot.hpp"

// Xlib's macros (Status, None …) clash with names above: it comes after every other header.
#include <gdk/x11/gdkx.h>

namespace parvex_client::shell::testing {
namespace {

namespace gt = ui::gui_testing;

std::string temporary_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parvex-demo-client-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

}  // namespace

struct DemoClient::Counter {
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    std::uint64_t frames = 0;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

    static void tick(Counter* self) {
        ++self->frames;
        self->last = std::chrono::steady_clock::now();
    }
    void attach(Gtk::Widget& window) {
        if (clock)
            return;
        if (GdkFrameClock* c = gtk_widget_get_frame_clock(window.gobj())) {
            clock = c;
            handler = g_signal_connect_swapped(c, "after-paint", G_CALLBACK(&Counter::tick), this);
        }
    }
    ~Counter() {
        if (clock && handler)
            g_signal_handler_disconnect(clock, handler);
    }
};

Gtk::Application& test_application() {
    static Glib::RefPtr<Gtk::Application> app = [] {
        auto a =
            Gtk::Application::create("org.parvex.ClientDemo", Gio::Application::Flags::NON_UNIQUE);
        a->register_application();
        // Nothing moves or blinks unless the test makes it.
        GtkSettings* settings = gtk_settings_get_default();
        g_object_set(settings, "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
        return a;
    }();
    return *app;
}

parvex_base::Result<std::unique_ptr<DemoClient>, std::string> DemoClient::open(
    DemoOptions options) {
    auto& app = test_application();
    std::unique_ptr<DemoClient> demo(new DemoClient());
    demo->own_dir_ = options.data_dir.empty();
    demo->data_dir_ = demo->own_dir_ ? temporary_folder() : options.data_dir;
    if (demo->data_dir_.empty())
        return parvex_base::Err{std::string("no temporary folder")};

    ClientOptions client;
    client.launch.data_dir = demo->data_dir_;
    client.launch.demo = true;
    client.launch.engine_path = options.engine_path;
#ifdef PARVEX_SERVER_PROGRAM
    if (client.launch.engine_path.empty())
        client.launch.engine_path = PARVEX_SERVER_PROGRAM;
#endif
    client.background = true;
    client.width = options.width;
    client.height = options.height;
    client.mail = std::move(options.mail);
    client.hold_engine_events = options.hold_engine_events;
    auto opened = Client::open(app, std::move(client));
    if (!opened.ok())
        return parvex_base::Err{opened.error()};
    demo->client_ = std::move(opened).value();
    demo->counter_ = std::make_shared<Counter>();
    return demo;
}

DemoClient::~DemoClient() {
    (void)close();
}

bool DemoClient::wait_shown(std::chrono::milliseconds limit) {
    auto& window = client_->window();
    if (!gt::pump_until([&] { return window.get_realized() && window.get_mapped(); }, limit))
        return false;
    counter_->attach(window);
    const auto start = counter_->frames;
    window.queue_draw();
    return gt::pump_until([&] { return counter_->frames > start; }, limit);
}

bool DemoClient::wait_for_mailbox(std::chrono::milliseconds limit) {
    if (!wait_shown(limit))
        return false;
    auto& view = client_->view();
    auto& mail = client_->mail();
    const bool shown = gt::pump_until(
        [&] {
            return view.view().screen == screens::Screen::Mailbox && mail.snapshot &&
                   !mail.snapshot->rows.empty();
        },
        limit);
    if (!shown)
        return false;
    const auto start = counter_->frames;
    client_->window().queue_draw();
    return gt::pump_until([&] { return counter_->frames > start; }, limit);
}

std::uint64_t DemoClient::painted() const {
    return counter_ ? counter_->frames : 0;
}

bool DemoClient::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    return gt::pump_until([&] { return std::chrono::steady_clock::now() - counter_->last > quiet; },
                          limit);
}

bool DemoClient::resize(int width, int height, std::chrono::milliseconds limit) {
    auto& window = client_->window();
    auto* content = window.get_child();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    if (!content || !surface || !GDK_IS_X11_SURFACE(surface))
        return false;
    // The window's own frame (a hairline without a compositor) comes on top of the content.
    const int extra_w = gdk_surface_get_width(surface) - content->get_width();
    const int extra_h = gdk_surface_get_height(surface) - content->get_height();
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XResizeWindow(display, gdk_x11_surface_get_xid(surface), static_cast<unsigned>(width + extra_w),
                  static_cast<unsigned>(height + extra_h));
    XFlush(display);
    auto& view = client_->view();
    return gt::pump_until(
        [&] {
            const auto& v = view.view();
            return content->get_width() == width && content->get_height() == height &&
                   (v.screen != screens::Screen::Mailbox ||
                    (v.mailbox.width == width && v.mailbox.height == height));
        },
        limit);
}

bool DemoClient::archive_first_row(std::chrono::milliseconds limit) {
    auto& mail = client_->mail();
    if (!mail.snapshot || mail.snapshot->rows.empty() || !mail.account_id)
        return false;
    const auto revision = mail.snapshot->revision;
    mail.request_json("thread.triage",
                      {{"accountId", *mail.account_id},
                       {"threadIds", {mail.snapshot->rows.front().id}},
                       {"action", "archive"}},
                      app::Intent::Mutation{});
    auto& view = client_->view();
    return gt::pump_until(
        [&] {
            const auto& v = view.view();
            return mail.snapshot && mail.snapshot->revision > revision && v.toast.model &&
                   v.toast.interactive;
        },
        limit);
}

std::optional<gt::Picture> DemoClient::picture() {
    auto* root = client_->window().get_child();
    if (!root)
        return std::nullopt;
    return gt::snapshot_with_popovers(*root);
}

bool DemoClient::close(std::chrono::milliseconds limit) {
    bool stopped = true;
    if (client_) {
        counter_.reset();
        stopped = client_->shut_down(limit);
        client_.reset();
    }
    if (own_dir_ && !data_dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(data_dir_, ec);
        data_dir_.clear();
    }
    return stopped;
}

}  // namespace parvex_client::shell::testing
