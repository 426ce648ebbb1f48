#include "share_window.hpp"

#include <gdk/gdkkeysyms.h>
#include <giomm/dbusconnection.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <glibmm/spawn.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace parvex_share {
namespace {

constexpr const char* kClientBusName = "com.brixo.parvex";

// The process id behind the client's bus name; none when no client runs (or there is no bus).
std::optional<guint32> client_owner_pid() {
    try {
        auto bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
        if (!bus)
            return std::nullopt;
        auto args = Glib::VariantContainerBase::create_tuple(
            Glib::Variant<Glib::ustring>::create(kClientBusName));
        auto reply =
            bus->call_sync("/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", args, "org.freedesktop.DBus", 2000);
        Glib::Variant<guint32> pid;
        reply.get_child(pid, 0);
        return pid.get();
    } catch (const Glib::Error&) {
        return std::nullopt;
    }
}

// Waits for the spawned client: it exits at once after handing the link to a running client, or
// it becomes the running client itself (it then owns the bus name).
struct ClientWait {
    GPid pid = 0;
    std::function<void(bool)> done;
    sigc::connection exit_watch;
    sigc::connection owner_poll;
    void finish(bool ok) {
        if (!done)
            return;
        exit_watch.disconnect();
        owner_poll.disconnect();
        auto call = std::move(done);
        done = nullptr;
        call(ok);
    }
};

}  // namespace

std::optional<unsigned> client_owner_process() {
    auto pid = client_owner_pid();
    return pid ? std::optional<unsigned>(*pid) : std::nullopt;
}

ShareWindow::ShareWindow(std::function<void()> closed) : window_(std::make_unique<Gtk::Window>()) {
    window_->set_title("Share with Parvex");
    window_->set_resizable(false);
    window_->set_name("share-window");
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    stack->set_margin(20);
    stack->set_size_request(300, -1);
    message_ = Gtk::make_managed<Gtk::Label>("Adding to Parvex\u2026");
    message_->set_name("share-message");
    message_->set_wrap(true);
    message_->set_justify(Gtk::Justification::CENTER);
    message_->set_max_width_chars(36);
    done_ = Gtk::make_managed<Gtk::Button>("OK");
    done_->set_name("share-done");
    done_->set_visible(false);
    done_->set_halign(Gtk::Align::CENTER);
    done_->signal_clicked().connect([closed] {
        if (closed)
            closed();
    });
    stack->append(*message_);
    stack->append(*done_);
    window_->set_child(*stack);
    // Return presses OK, once it is shown.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType) {
            if ((key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) && done_->get_visible()) {
                done_->activate();
                return true;
            }
            return false;
        },
        false);
    window_->add_controller(keys);
    window_->signal_close_request().connect(
        [closed] {
            if (closed)
                closed();
            return true;
        },
        false);
}

ShareWindow::~ShareWindow() = default;

Gtk::Window& ShareWindow::window() {
    return *window_;
}

void ShareWindow::refuse(const std::string& message) {
    message_->set_text(message);
    done_->set_visible(true);
    done_->grab_focus();
}

std::string ShareWindow::message() const {
    return message_->get_text();
}

bool ShareWindow::button_shown() const {
    return done_->get_visible();
}

std::optional<std::filesystem::path> shares_folder() {
    const std::string data = Glib::get_user_data_dir();
    if (data.empty() || data.front() != '/')
        return std::nullopt;
    return std::filesystem::path(data) / "parvex" / std::string(shared_draft::kSharesName);
}

std::filesystem::path client_program() {
    if (const char* path = std::getenv("PARVEX_CLIENT_PATH"); path && *path)
        return path;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = self.parent_path() / "parvex";
        if (std::filesystem::exists(beside, ec))
            return beside;
    }
#ifdef PARVEX_BUILD_CLIENT
    return PARVEX_BUILD_CLIENT;
#else
    return "parvex";
#endif
}

void open_in_client(const std::string& link, std::function<void(bool)> done) {
    auto wait = std::make_shared<ClientWait>();
    wait->done = std::move(done);
    try {
        Glib::spawn_async("", std::vector<std::string>{client_program().string(), link},
                          Glib::SpawnFlags::DO_NOT_REAP_CHILD, {}, &wait->pid);
    } catch (const Glib::Error&) {
        Glib::signal_idle().connect_once([wait] { wait->finish(false); });
        return;
    }
    wait->exit_watch = Glib::signal_child_watch().connect(
        [wait](GPid pid, int status) {
            Glib::spawn_close_pid(pid);
            wait->finish(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        },
        wait->pid);
    // A client that stays running has become the one client of this session once it owns the
    // bus name; it takes the link from its own command line.
    wait->owner_poll = Glib::signal_timeout().connect(
        [wait] {
            if (auto owner = client_owner_pid(); owner && *owner == static_cast<guint32>(wait->pid))
                wait->finish(true);
            return true;
        },
        200);
}

void run_share(ShareWindow& window, const std::optional<std::filesystem::path>& shares,
               std::vector<shared_draft::Item> items, std::function<void(bool)> finished) {
    if (!shares) {
        window.refuse("Parvex can't take shares on this computer.");
        return;
    }
    auto saved = shared_draft::save(items, *shares, shared_draft::Limits::desktop());
    if (!saved.ok()) {
        window.refuse(saved.error().message);
        return;
    }
    const std::string id = *saved;
    open_in_client(shared_draft::share_link(id),
                   [&window, folder = *shares / id, finished](bool opened) {
                       if (opened) {
                           finished(true);
                           return;
                       }
                       std::error_code ignored;
                       std::filesystem::remove_all(folder, ignored);
                       window.refuse("Parvex couldn't be opened.");
                   });
}

}  // namespace parvex_share
