#include "parvex_client/web/reader_mount.hpp"

#include <glib.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/bridge.hpp"
#include "parvex_client/web/body_host.hpp"

namespace parvex_client::web::testing {
namespace {

using parvex_protocol::reader::MailMessage;

// What the column shows of one message, to tell when it must be laid out again.
struct MessageLook {
    std::string id;
    bool open = false;
    const reader::HtmlBody* body = nullptr;  // shown in a slot
    bool retry = false;                      // plain text with the failure notice and Retry
    friend bool operator==(const MessageLook&, const MessageLook&) = default;
};

}  // namespace

struct ReaderMount::Impl {
    app::MailApp& app;
    WebBodyHost& host;
    Gtk::Overlay overlay;
    Gtk::ScrolledWindow scroll;
    Gtk::Box column{Gtk::Orientation::VERTICAL, 8};
    std::vector<MessageLook> shown;
    std::vector<std::unique_ptr<Gtk::Widget>> widgets;
    std::map<std::string, std::unique_ptr<BodySlot>> slots;
    std::map<std::string, Gtk::Button*> retries;
    std::map<std::string, Gtk::Widget*> headers;

    Impl(app::MailApp& a, WebBodyHost& h) : app(a), host(h) {
        scroll.set_name("reader-scroll");
        scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroll.set_child(column);
        overlay.set_child(scroll);
        overlay.add_overlay(host.surface());
        host.attach_reader(&scroll);
    }
    ~Impl() {
        host.attach_reader(nullptr);
        clear();
        overlay.remove_overlay(host.surface());
    }

    void clear() {
        for (auto& [id, slot] : slots)
            column.remove(slot->widget());
        slots.clear();
        for (auto& w : widgets)
            column.remove(*w);
        widgets.clear();
        retries.clear();
        headers.clear();
    }

    std::vector<MessageLook> looks() const {
        std::vector<MessageLook> out;
        const auto* open = app.reader_shown ? app.conversation.open_thread() : nullptr;
        if (open == nullptr)
            return out;
        for (const auto& m : open->messages) {
            MessageLook look{m.id, app.reader.expanded.contains(m.id)};
            if (look.open) {
                auto body = app.reader.bodies.find(m.id);
                const bool has_body = body != app.reader.bodies.end();
                const bool failed = app.reader.html_failures.contains(m.id) ||
                                    (has_body && body->second->load.failed_now());
                if (has_body && !failed && !app.reader.plain.contains(m.id) &&
                    !app.reader.fallbacks.contains(m.id))
                    look.body = body->second.get();
                look.retry = failed;
            }
            out.push_back(look);
        }
        return out;
    }

    template <typename W>
    W& add(std::unique_ptr<W> widget) {
        W& w = *widget;
        column.append(w);
        widgets.push_back(std::move(widget));
        return w;
    }

    void rebuild(const std::vector<MessageLook>& now) {
        clear();
        const auto* open = app.conversation.open_thread();
        for (const auto& look : now) {
            const MailMessage* m = nullptr;
            for (const auto& candidate : open->messages)
                m = candidate.id == look.id ? &candidate : m;
            if (m == nullptr)
                continue;
            auto& header = add(std::make_unique<Gtk::Label>(m->from + " — " + open->subject));
            header.set_xalign(0);
            header.set_name("message-header-" + look.id);
            headers[look.id] = &header;
            if (!look.open)
                continue;
            if (look.body != nullptr) {
                auto slot = std::make_unique<BodySlot>(host);
                slot->widget().set_halign(Gtk::Align::START);
                slot->set_body(app.reader.bodies.at(look.id));
                column.append(slot->widget());
                slots[look.id] = std::move(slot);
                continue;
            }
            auto& text = add(std::make_unique<Gtk::Label>(m->body));
            text.set_wrap(true);
            text.set_xalign(0);
            text.set_name("plain-body-" + look.id);
            if (look.retry) {
                add(std::make_unique<Gtk::Label>(std::string(reader::HtmlBody::kFailedNotice)));
                auto& retry = add(std::make_unique<Gtk::Button>("Retry"));
                retry.set_name("retry-" + look.id);
                const std::string id = look.id;
                retry.signal_clicked().connect([this, id] { app.retry_html_body(id); });
                retries[look.id] = &retry;
            }
        }
        shown = now;
    }

    void sync() {
        const int width = scroll.get_width();
        if (width > 0)
            app.reader.column_width = static_cast<float>(width);
        app.reader.scroll->offset = static_cast<float>(scroll.get_vadjustment()->get_value());
        app.sync_body_visibility(false);
        const auto now = looks();
        if (now != shown)
            rebuild(now);
        // Bodies are as wide as the reader lays them out off screen, so a warm body fits at once.
        const int body_width = static_cast<int>(app.reader_body_width());
        for (auto& [id, slot] : slots) {
            int requested = 0;
            int unused = 0;
            slot->widget().get_size_request(requested, unused);
            if (requested != body_width)
                slot->widget().set_size_request(body_width, -1);
            slot->sync();
        }
        if (auto entry = std::exchange(app.reader.scroll_to_entry, std::nullopt)) {
            Gtk::Widget* target = nullptr;
            if (*entry < shown.size())
                target = headers[shown[*entry].id];
            graphene_point_t at;
            graphene_point_t origin{0, 0};
            if (target != nullptr &&
                gtk_widget_compute_point(target->gobj(), GTK_WIDGET(column.gobj()), &origin, &at))
                scroll.get_vadjustment()->set_value(at.y);
        }
    }
};

ReaderMount::ReaderMount(app::MailApp& app, WebBodyHost& host)
    : impl_(std::make_unique<Impl>(app, host)) {}

ReaderMount::~ReaderMount() = default;

Gtk::Widget& ReaderMount::widget() {
    return impl_->overlay;
}

Gtk::ScrolledWindow& ReaderMount::scroll() {
    return impl_->scroll;
}

void ReaderMount::sync() {
    impl_->sync();
}

BodySlot* ReaderMount::slot(const std::string& message_id) {
    auto it = impl_->slots.find(message_id);
    return it == impl_->slots.end() ? nullptr : it->second.get();
}

Gtk::Button* ReaderMount::retry(const std::string& message_id) {
    auto it = impl_->retries.find(message_id);
    return it == impl_->retries.end() ? nullptr : it->second;
}

// ---- the demo reader ----

namespace {

class FrameRequests final : public WindowPort {
  public:
    void notify() override { g_main_context_wakeup(nullptr); }
    void focus(FocusHandle) override {}
};

class SteadyClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::now();
    }
};

class NoPlatform final : public PlatformPort {};
class NoEditor final : public composer::EditorHost {};

gboolean demo_keep_waking(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

struct DemoReader::Impl {
    std::string folder;
    std::unique_ptr<rpc::RpcBridge> bridge;
    FrameRequests frames;
    SteadyClock clock;
    NoPlatform platform;
    NoEditor editor;
    std::unique_ptr<WebBodyHost> host;
    std::unique_ptr<app::MailApp> app;
    std::unique_ptr<ReaderMount> mount;
    Gtk::Window window;

    ~Impl() {
        window.unset_child();
        mount.reset();
        app.reset();  // its bodies go before their host
        host.reset();
        bridge.reset();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
};

std::unique_ptr<DemoReader> DemoReader::start(Options options) {
    auto impl = std::make_unique<Impl>();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parvex-demo-reader-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return nullptr;
    impl->folder = pattern;
    rpc::EngineLaunch launch{impl->folder, options.engine_path, true};
    rpc::BridgeOptions bridge_options;
    bridge_options.timings.ready = std::chrono::milliseconds(60'000);
    bridge_options.timings.connect = std::chrono::milliseconds(20'000);
    auto bridge = rpc::RpcBridge::start(std::move(launch), std::move(bridge_options));
    if (!bridge.ok())
        return nullptr;
    impl->bridge = std::move(bridge).value();
    impl->bridge->set_wake([] { g_main_context_wakeup(nullptr); });
    impl->host = std::make_unique<WebBodyHost>(BodyHostOptions{std::move(options.open_link)});
    impl->app = std::make_unique<app::MailApp>(
        app::MailAppPorts{*impl->bridge, *impl->bridge, impl->frames, impl->clock, impl->platform,
                          *impl->host, impl->editor});
    impl->mount = std::make_unique<ReaderMount>(*impl->app, *impl->host);
    impl->window.set_default_size(options.width, options.height);
    impl->window.set_child(impl->mount->widget());
    impl->window.present();
    return std::unique_ptr<DemoReader>(new DemoReader(std::move(impl)));
}

DemoReader::DemoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DemoReader::~DemoReader() = default;

app::MailApp& DemoReader::app() {
    return *impl_->app;
}

WebBodyHost& DemoReader::host() {
    return *impl_->host;
}

ReaderMount& DemoReader::mount() {
    return *impl_->mount;
}

Gtk::Window& DemoReader::window() {
    return impl_->window;
}

void DemoReader::turn() {
    (void)impl_->app->pump_events();
    impl_->mount->sync();
}

bool DemoReader::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const guint tick = g_timeout_add(10, &demo_keep_waking, nullptr);
    turn();
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        turn();
        held = done();
    }
    g_source_remove(tick);
    return held;
}

}  // namespace parvex_client::web::testing
