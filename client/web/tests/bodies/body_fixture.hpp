// A window with the reader's scrolled column, the body surface over it and one slot per body,
// and a local HTTP server that logs every connection and request, for the body host's tests.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "parvex_client/platform/fake_desktop.hpp"
#include "parvex_client/reader/html_body.hpp"
#include "parvex_client/ui/testing.hpp"
#include "parvex_client/web/body_host.hpp"

namespace body_test {

namespace gui = parvex_client::ui::gui_testing;
using parvex_client::reader::HtmlBody;
using parvex_client::web::BodySlot;
using parvex_client::web::WebBodyHost;
using namespace std::chrono_literals;

// Answers every request on 127.0.0.1 with an empty 200 and remembers the connections and the
// request lines it saw.
class LoggingServer {
  public:
    LoggingServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoggingServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++connections_;
            std::string got;
            char buffer[4096];
            for (;;) {
                pollfd c{client, POLLIN, 0};
                if (poll(&c, 1, 1000) <= 0)
                    break;
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got.append(buffer, static_cast<std::size_t>(n));
                if (got.find("\r\n\r\n") != std::string::npos)
                    break;
            }
            if (!got.empty()) {
                std::lock_guard lock(mu_);
                requests_.push_back(got.substr(0, got.find("\r\n")));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!write(client, answer.data(), answer.size());
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The reader's column as the later reader pane lays it out: a header, then the bodies.
class BodyWindow {
  public:
    explicit BodyWindow(parvex_client::web::BodyHostOptions options = {}, int width = 800,
                        int height = 600)
        : host(std::move(options)) {
        window.set_default_size(width, height);
        column.set_orientation(Gtk::Orientation::VERTICAL);
        header.set_text("Subject");
        header.set_size_request(-1, 100);
        column.append(header);
        scroll.set_child(column);
        scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        overlay.set_child(scroll);
        overlay.add_overlay(host.surface());
        window.set_child(overlay);
        host.attach_reader(&scroll);
    }
    ~BodyWindow() {
        host.attach_reader(nullptr);
        for (auto& slot : slots)
            column.remove(slot->widget());
        slots.clear();
        bodies.clear();
    }

    std::shared_ptr<HtmlBody> add(const std::string& document) {
        auto made = HtmlBody::create(host, document);
        EXPECT_TRUE(made.ok());
        auto body = std::move(made).value();
        body->watch();
        auto slot = std::make_unique<BodySlot>(host);
        column.append(slot->widget());
        slot->set_body(body);
        slots.push_back(std::move(slot));
        bodies.push_back(body);
        return body;
    }

    // One frame of the reader: every slot takes its body's layout.
    void sync() {
        for (auto& slot : slots)
            slot->sync();
    }
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        return gui::pump_until(
            [&] {
                sync();
                return done();
            },
            limit);
    }
    // Ready, measured and shown opaque.
    bool shown(const std::shared_ptr<HtmlBody>& body) {
        return body->load.ready_now() && !body->reserved_height && host.opaque(body->native_id());
    }
    WebKitWebView* web(const std::shared_ptr<HtmlBody>& body) {
        Gtk::Widget* view = host.view(body->native_id());
        return view ? WEBKIT_WEB_VIEW(view->gobj()) : nullptr;
    }

    Gtk::Window window;
    Gtk::Overlay overlay;
    Gtk::ScrolledWindow scroll;
    Gtk::Box column;
    Gtk::Label header;
    WebBodyHost host;
    std::vector<std::unique_ptr<BodySlot>> slots;
    std::vector<std::shared_ptr<HtmlBody>> bodies;
};

// Runs a script in a world of the test's own and returns its value as JSON text.
inline std::string page_value(WebKitWebView* web, const char* script) {
    struct Wait {
        bool done = false;
        std::string text;
    } wait;
    webkit_web_view_evaluate_javascript(
        web, script, -1, "BodyTestProbe", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                char* json = jsc_value_to_json(value, 0);
                w->text = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            } else {
                w->text = std::string("error: ") + (error ? error->message : "");
                g_clear_error(&error);
            }
            w->done = true;
        },
        &wait);
    gui::pump_until([&] { return wait.done; });
    return wait.text;
}

class BodyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gui::init())
            GTEST_SKIP() << "no display";
    }
};

}  // namespace body_test
