#include "parvex_client/shell/client.hpp"

#include <glibmm/dispatcher.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <optional>

#include "parvex_client/desktop/desktop.hpp"
#include "parvex_client/editor/web_editor.hpp"
#include "parvex_client/platform/operations.hpp"
#include "parvex_client/reader/reader_state.hpp"
#include "parvex_client/shell/menus.hpp"
#include "parvex_client/shell/ports.hpp"
#include "parvex_client/ui/composer/composer_view.hpp"
#include "parvex_client/ui/layers.hpp"
#include "parvex_client/ui/context/context_view.hpp"
#include "parvex_client/ui/frame.hpp"
#include "parvex_client/ui/reader/reader_view.hpp"
#include "parvex_client/ui/settings/settings_window.hpp"
#include "parvex_client/ui/settings/welcome_page.hpp"
#include "parvex_client/ui/palette/command_palette.hpp"
#include "parvex_client/ui/shell/main_view.hpp"
#include "parvex_client/ui/sidebar/sidebar_panel.hpp"
#include "parvex_client/ui/window_host.hpp"
#include "parvex_client/web/body_host.hpp"
#include "parvex_diagnostics/log.hpp"
#include "unsubscribe_dialog.hpp"
#include "window_keys.hpp"
#include "window_signals.hpp"

namespace parvex_client::shell {
namespace {

constexpr parvex_diagnostics::Logger kClientLog{"parvex_client::app::client"};

class SteadyClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::now();
    }
};

// A message body's slot in the reader's column, on the web body host.
class WebBodySlotPort final : public ui::BodySlotPort {
  public:
    explicit WebBodySlotPort(web::WebBodyHost& host) : slot_(host) {}
    Gtk::Widget& widget() override { return slot_.widget(); }
    // Also after the slot moved to another card: the body is laid out and placed anew.
    void set_body(std::shared_ptr<reader::HtmlBody> body) override {
        slot_.set_body(std::move(body));
    }
    void sync(int width) override {
        int requested = 0;
        int unused = 0;
        slot_.widget().get_size_request(requested, unused);
        if (requested != width)
            slot_.widget().set_size_request(width, -1);
        slot_.sync();
    }

  private:
    web::BodySlot slot_;
};

}  // namespace

struct Client::State {
    Gtk::Application& app;
    ClientOptions options;
    SteadyClock clock;
    std::unique_ptr<web::WebBodyHost> bodies;  // the reader pane mounts its surface
    editor::WebEditorHost editor;
    LinkChannel links;
    std::unique_ptr<rpc::RpcBridge> bridge;
    std::optional<rpc::RpcBridge::EndWatch> end;
    std::unique_ptr<Gtk::ApplicationWindow> window;
    std::unique_ptr<ui::WindowHost> host;
    std::unique_ptr<MainWindowPort> window_port;
    std::unique_ptr<platform::LinuxDesktop> desktop;
    std::unique_ptr<DesktopPlatformPort> platform_port;
    std::unique_ptr<app::MailApp> mail;
    std::unique_ptr<ui::MainView> view;
    std::unique_ptr<ui::ComposerView> composer;
    std::unique_ptr<ui::CommandPaletteView> palette;
    std::unique_ptr<ui::KeyboardHelpView> help;
    std::unique_ptr<WindowKeys> window_keys;
    std::unique_ptr<WindowSignals> signals;
    std::unique_ptr<ui::ReaderView> reader;
    std::unique_ptr<UnsubscribeDialogView> unsubscribe_dialog;
    std::unique_ptr<ui::SidebarPanel> sidebar;         // the docked column
    std::unique_ptr<ui::SidebarPanel> drawer_sidebar;  // the narrow window's drawer
    std::unique_ptr<ui::LabelDialogView> label_dialog;
    std::unique_ptr<ui::ContextPanelView> context_panel;
    std::unique_ptr<Menus> menus;
    std::unique_ptr<ui::SettingsWindow> settings;
    ui::Subscription settings_sync;
    std::unique_ptr<ui::WelcomePage> welcome;
    ui::Subscription welcome_sync;
    Glib::Dispatcher wake;
    sigc::connection pump_retry;
    sigc::connection tick;
    sigc::connection quit_watch;
    unsigned pump_attempts = 0;
    bool closing_allowed = false;

    State(Gtk::Application& a, ClientOptions o) : app(a), options(std::move(o)) {}

    bool sheet_attached() const {
        if (!host)
            return false;
        const auto open = host->layers().open_layers();
        return std::find(open.begin(), open.end(), kSheetLayer) != open.end();
    }

    // Applies every waiting engine event; a MailApp busy in an update is tried again shortly.
    void drain() {
        if (!mail || options.hold_engine_events)
            return;
        switch (mail->pump_events()) {
            case app::PumpResult::Drained:
            case app::PumpResult::Closed:
                pump_attempts = 0;
                break;
            case app::PumpResult::Retry:
                if (!pump_retry.connected()) {
                    pump_retry = Glib::signal_timeout().connect(
                        [this] {
                            drain();
                            return false;
                        },
                        static_cast<unsigned>(app::pump_retry_delay(pump_attempts++).count()));
                }
                break;
        }
    }

    void build_window() {
        window = std::make_unique<Gtk::ApplicationWindow>();
        window->set_title(options.title);
        window->add_css_class("parvex");
        window->set_default_size(options.width, options.height);
        // Client-side decorations without the toolkit's title bar: the views draw the window's
        // buttons and drag strips where the title bar would be.
        auto* titlebar = Gtk::make_managed<Gtk::Box>();
        titlebar->set_visible(false);
        window->set_titlebar(*titlebar);
        app.add_window(*window);
        window->signal_close_request().connect(
            [this] {
                if (closing_allowed)
                    return false;
                // Closing hides: the window, MailApp and the engine stay. A sheet attached to
                // the window keeps it open and shown.
                if (!sheet_attached())
                    window->set_visible(false);
                return true;
            },
            false);
        // Ctrl+W hides the window like its close button, when nothing else took the key.
        auto keys = Gtk::EventControllerKey::create();
        keys->signal_key_pressed().connect(
            [this](guint keyval, guint, Gdk::ModifierType state) {
                const auto has = [state](Gdk::ModifierType m) { return (state & m) == m; };
                const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
                const std::string key = c == 'w' ? "w" : "";
                if (!hides_main_window({.key = key,
                                        .ctrl = has(Gdk::ModifierType::CONTROL_MASK),
                                        .shift = has(Gdk::ModifierType::SHIFT_MASK),
                                        .alt = has(Gdk::ModifierType::ALT_MASK),
                                        .super = has(Gdk::ModifierType::SUPER_MASK)}))
                    return false;
                if (!sheet_attached())
                    window->set_visible(false);
                return true;
            },
            false);
        window->add_controller(keys);
        host = std::make_unique<ui::WindowHost>(*window);
        if (auto* root = window->get_child())
            root->set_size_request(kMinimumWidth, kMinimumHeight);
        window_port = std::make_unique<MainWindowPort>(*host);
    }
};

Client::Client(std::unique_ptr<State> state) : state_(std::move(state)) {}

parvex_base::Result<std::unique_ptr<Client>, std::string> Client::open(Gtk::Application& app,
                                                                       ClientOptions options) {
    auto state = std::make_unique<State>(app, std::move(options));
    auto& s = *state;
    s.build_window();

    auto started = rpc::RpcBridge::start(s.options.launch, s.options.bridge);
    if (!started.ok())
        return parvex_base::Err{started.error().text()};
    s.bridge = std::move(started).value();
    s.end = s.bridge->end_watch();

    platform::DesktopOptions desktop_options;
    desktop_options.background = s.options.background;
    s.desktop = std::make_unique<platform::LinuxDesktop>(app, desktop_options);
    s.desktop->set_window(s.window.get());
    s.platform_port = std::make_unique<DesktopPlatformPort>(app, s.desktop->desktop());
    s.platform_port->set_window(s.window.get());

    // Links clicked in message bodies open on the desktop.
    s.bodies = std::make_unique<web::WebBodyHost>(
        web::BodyHostOptions{[desktop = s.desktop.get()](const std::string& url) {
            auto services = desktop->desktop();
            (void)platform::open_url(services, url);
        }});
    PlatformPort& platform =
        s.options.platform ? *s.options.platform : static_cast<PlatformPort&>(*s.platform_port);
    s.mail =
        std::make_unique<app::MailApp>(app::MailAppPorts{*s.bridge, *s.bridge, *s.window_port,
                                                         s.clock, platform, *s.bodies, s.editor},
                                       s.options.mail);
    s.view = std::make_unique<ui::MainView>(*s.host, *s.mail);
    s.composer = std::make_unique<ui::ComposerView>(
        *s.host, *s.mail, [editor = &s.editor] { return editor->newest_view(); });
    s.view->area(ui::MainView::Area::Composer).append(s.composer->widget());
    s.palette = std::make_unique<ui::CommandPaletteView>(*s.host, *s.mail);
    s.help = std::make_unique<ui::KeyboardHelpView>(*s.host, *s.mail);
    s.window_keys = std::make_unique<WindowKeys>(*s.host, *s.mail);
    // The reader pane, with the bodies' surface laid over its scrolled column.
    s.reader = std::make_unique<ui::ReaderView>(
        *s.host, *s.mail, s.view->area(ui::MainView::Area::Reader),
        [bodies = s.bodies.get()] { return std::make_unique<WebBodySlotPort>(*bodies); });
    s.reader->overlay().add_overlay(s.bodies->surface());
    s.bodies->attach_reader(&s.reader->scroll());
    s.sidebar = std::make_unique<ui::SidebarPanel>(
        *s.host, *s.mail, s.view->area(ui::MainView::Area::Sidebar), false);
    s.drawer_sidebar = std::make_unique<ui::SidebarPanel>(
        *s.host, *s.mail, s.view->area(ui::MainView::Area::DrawerSidebar), true);
    s.label_dialog = std::make_unique<ui::LabelDialogView>(*s.host, *s.mail);
    s.context_panel = std::make_unique<ui::ContextPanelView>(
        *s.host, *s.mail, s.view->area(ui::MainView::Area::ContextPanel));
    s.menus = std::make_unique<Menus>(app, *s.window, *s.mail, s.options.background);
    s.platform_port->set_launcher(
        [menus = s.menus.get()](bool usable) { menus->set_launcher_actions(usable); });
    // The settings window shows MailApp's panel; it follows MailApp in the main window's frames.
    s.settings = std::make_unique<ui::SettingsWindow>(*s.mail);
    s.platform_port->set_settings_opener([raw_state = &s] {
        raw_state->settings->present(!raw_state->options.background);
    });
    s.settings_sync = s.host->frames().on_sync(
        [settings = s.settings.get()](const WindowFacts&) { settings->sync(); });
    s.welcome = std::make_unique<ui::WelcomePage>(
        *s.mail, s.view->area(ui::MainView::Area::WelcomeSettings));
    s.welcome_sync = s.host->frames().on_sync(
        [welcome = s.welcome.get()](const WindowFacts&) { welcome->sync(); });
    s.platform_port->set_reporter([app_state = s.mail.get()](std::string text) {
        if (!text.empty())
            app_state->report_error(text);
        app_state->redraw();
    });

    s.unsubscribe_dialog = std::make_unique<UnsubscribeDialogView>(
        *s.host, *s.window, [raw = s.mail.get()](std::optional<std::size_t> press) {
            if (press)
                raw->press_unsubscribe_target(*press);
            else
                raw->close_unsubscribe_dialog();
        });
    s.platform_port->set_dialog_shower(
        [dialog = s.unsubscribe_dialog.get()](
            std::optional<std::pair<std::string, std::vector<std::string>>> shown) {
            if (shown)
                dialog->show(shown->first, shown->second);
            else
                dialog->close();
        });

    // Links the desktop hands over (mailto:, parvex:) go to MailApp in arrival order; those that
    // came before the window was built were waiting in the channel.
    s.links.listen(
        [raw = s.mail.get()](std::vector<std::string> urls) { raw->handle_links(urls); });

    // Engine events: the bridge thread only rings; the main loop drains.
    auto* raw = state.get();
    s.wake.connect([raw] { raw->drain(); });
    s.bridge->set_wake([raw] { raw->wake.emit(); });
    Glib::signal_idle().connect_once([raw] { raw->drain(); });

    // The window's own events: activation (the engine is told "frontmost"), the desktop's
    // appearance, the focus.
    s.signals = std::make_unique<WindowSignals>(*s.host, *s.mail);
    s.tick = Glib::signal_timeout().connect_seconds(
        [raw] {
            raw->mail->tick();
            return true;
        },
        1);
    s.quit_watch = Glib::signal_timeout().connect(
        [raw] {
            raw->mail->quit_watch();
            if (raw->mail && raw->menus)
                raw->menus->show_sidebar_state(!raw->mail->sidebar_pane.hidden);
            return true;
        },
        100);

    if (s.options.background) {
        s.window->set_visible(true);  // shown, never brought forward
    } else {
        s.window->present();
    }
    kClientLog.info("main_window_opened", {{"width", std::to_string(s.options.width)},
                                           {"height", std::to_string(s.options.height)}});
    return std::unique_ptr<Client>(new Client(std::move(state)));
}

Client::~Client() {
    (void)shut_down(std::chrono::milliseconds(0));
}

Gtk::ApplicationWindow& Client::window() {
    return *state_->window;
}
ui::WindowHost& Client::host() {
    return *state_->host;
}
ui::MainView& Client::view() {
    return *state_->view;
}
ui::ComposerView& Client::composer() {
    return *state_->composer;
}
app::MailApp& Client::mail() {
    return *state_->mail;
}
Menus& Client::menus() {
    return *state_->menus;
}
ui::SettingsWindow& Client::settings() {
    return *state_->settings;
}
LinkChannel& Client::links() {
    return state_->links;
}

void Client::reopen() {
    auto& window = *state_->window;
    window.set_visible(true);
    if (!state_->options.background)
        window.present();
}

void Client::release_engine_events() {
    state_->options.hold_engine_events = false;
    state_->drain();
}

void Client::request_quit() {
    if (state_->platform_port)
        state_->platform_port->request_termination();
    else
        state_->app.quit();
}

void Client::allow_close() {
    state_->closing_allowed = true;
}

bool Client::shut_down(std::chrono::milliseconds limit) {
    auto& s = *state_;
    s.tick.disconnect();
    s.quit_watch.disconnect();
    s.signals.reset();
    s.pump_retry.disconnect();
    if (s.bridge)
        s.bridge->set_wake(nullptr);
    if (s.platform_port) {
        s.platform_port->set_dialog_shower(nullptr);
        s.platform_port->set_launcher(nullptr);
        s.platform_port->set_settings_opener(nullptr);
    }
    s.window_keys.reset();
    s.welcome_sync.reset();
    s.welcome.reset();
    s.settings_sync.reset();
    s.settings.reset();
    s.menus.reset();
    s.unsubscribe_dialog.reset();
    s.composer.reset();
    s.help.reset();
    s.palette.reset();
    if (s.reader) {
        s.bodies->attach_reader(nullptr);
        s.reader->overlay().remove_overlay(s.bodies->surface());
        s.reader.reset();
    }
    s.context_panel.reset();
    s.label_dialog.reset();
    s.drawer_sidebar.reset();
    s.sidebar.reset();
    s.view.reset();
    s.mail.reset();
    s.bodies.reset();  // after the state holding its bodies
    s.platform_port.reset();
    s.desktop.reset();
    s.bridge.reset();  // asks the bridge thread to stop the engine
    if (s.window) {
        s.window_port.reset();
        s.host.reset();
        s.app.remove_window(*s.window);
        s.closing_allowed = true;
        s.window.reset();
    }
    return s.end ? s.end->ended() || s.end->wait_for(limit) : true;
}

}  // namespace parvex_client::shell
