// MailApp with fake ports, driven by answers captured from the demo engine.
//
// The fake bridge records every call and gives ids from 1 like the real one; a test answers a
// call with `respond` (a captured or hand-made result) or `fail` (an error text), which delivers
// the bridge's event through MailApp's own event handling.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace client_test {

namespace app = parvex_client::app;
namespace rpc = parvex_client::rpc;
using nlohmann::json;

inline json load(const std::string& name) {
    std::ifstream in(std::string(PARVEX_CLIENT_TEST_DATA) + "/" + name + ".json");
    EXPECT_TRUE(in.good()) << "missing test data " << name;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// The error text of a captured error answer, as the bridge hands it on.
inline std::string load_error(const std::string& name) {
    return rpc::response_error(load(name)["error"]);
}

inline parvex_protocol::snapshot::Snapshot load_snapshot(const std::string& name) {
    auto read = parvex_base::json::read<parvex_protocol::snapshot::Snapshot>(load(name));
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().to_string());
    return read.ok() ? std::move(read).value() : parvex_protocol::snapshot::Snapshot{};
}

inline json snapshot_json(const parvex_protocol::snapshot::Snapshot& s) {
    return parvex_base::json::to_value(s);
}

struct Call {
    std::uint64_t id = 0;
    std::string method;
    json params;
};

class FakeBridge final : public rpc::BridgePort {
  public:
    explicit FakeBridge(std::string dir) : dir_(std::move(dir)) {}

    parvex_base::Result<std::uint64_t, std::string> request(std::string method,
                                                            json params) override {
        const std::uint64_t id = ++next_;
        if (refuse > 0) {
            --refuse;
            return parvex_base::Err{std::string(rpc::kRequestQueueFull)};
        }
        calls.push_back(Call{id, std::move(method), std::move(params)});
        return id;
    }
    std::optional<std::string> restart() override {
        ++restarts;
        return std::nullopt;
    }
    const std::string& data_dir() const override { return dir_; }

    // Calls of a method, oldest first.
    std::vector<Call> sent(std::string_view method) const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.method == method)
                out.push_back(c);
        }
        return out;
    }
    std::size_t count(std::string_view method) const { return sent(method).size(); }
    const Call& last(std::string_view method) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->method == method)
                return *it;
        }
        ADD_FAILURE() << "no call of " << method;
        static const Call none;
        return none;
    }

    std::vector<Call> calls;
    int refuse = 0;
    int restarts = 0;
    std::uint64_t next_ = 0;

  private:
    std::string dir_;
};

class FakeEvents final : public rpc::EventSource {
  public:
    std::optional<rpc::RpcEvent> try_next() override {
        if (queue.empty())
            return std::nullopt;
        auto e = std::move(queue.front());
        queue.pop_front();
        return e;
    }
    bool closed() const override { return is_closed && queue.empty(); }
    void set_wake(std::function<void()> wake) override { wake_ = std::move(wake); }

    std::deque<rpc::RpcEvent> queue;
    bool is_closed = false;

  private:
    std::function<void()> wake_;
};

class FakeWindow final : public parvex_client::WindowPort {
  public:
    void notify() override { ++notifies; }
    void focus(parvex_client::FocusHandle handle) override { focused.push_back(handle); }
    bool set_appearance(parvex_client::AppearanceMode mode) override {
        mode_ = mode;
        return mode == parvex_client::AppearanceMode::Dark ||
               (mode == parvex_client::AppearanceMode::System && system_dark);
    }
    int notifies = 0;
    std::vector<parvex_client::FocusHandle> focused;
    bool system_dark = false;
    parvex_client::AppearanceMode mode_ = parvex_client::AppearanceMode::System;
};

class FakeClock final : public parvex_client::Clock {
  public:
    std::chrono::steady_clock::time_point now() const override { return steady; }
    std::chrono::system_clock::time_point wall_now() const override { return wall; }
    void advance(std::chrono::milliseconds d) {
        steady += d;
        wall += d;
    }
    std::chrono::steady_clock::time_point steady{std::chrono::hours(100)};
    std::chrono::system_clock::time_point wall{std::chrono::milliseconds(1'797'000'000'000)};
};

class FakePlatform final : public parvex_client::PlatformPort {
  public:
    std::optional<int> network_cost() const override { return cost; }
    void set_unread_badge(std::uint64_t count) override { badges.push_back(count); }
    std::optional<std::string> deliver_notification(std::string_view, std::string_view id,
                                                    std::string_view, std::string_view) override {
        notifications.emplace_back(id);
        return notification_error;
    }
    bool finish_deferred_quit() override {
        ++finish_calls;
        return deferred_quit;
    }
    void quit() override { ++quits; }
    std::optional<std::string> native_response(std::string_view action,
                                               const json& answer) override {
        native.emplace_back(std::string(action), answer);
        return native_error;
    }
    void share_file(std::string_view path, std::string_view) override { shared.emplace_back(path); }
    void automation_ready(std::optional<std::string> error) override {
        ready.push_back(error.value_or(""));
    }

    std::optional<int> cost;
    std::vector<std::uint64_t> badges;
    std::vector<std::string> notifications;
    std::optional<std::string> notification_error;
    bool deferred_quit = false;
    int finish_calls = 0;
    int quits = 0;
    std::vector<std::pair<std::string, json>> native;
    std::optional<std::string> native_error;
    std::vector<std::string> shared;
    std::vector<std::string> ready;
};

class FakeBodies final : public parvex_client::reader::BodyHost {
  public:
    parvex_base::Result<std::uint64_t, std::string> create(const std::string& key,
                                                           const std::string& document) override {
        if (fail_create)
            return parvex_base::Err{std::string("no web view")};
        created.emplace_back(key, document);
        return ++next;
    }
    parvex_base::Result<void, std::string> set_document(std::uint64_t view,
                                                        const std::string& document,
                                                        bool keep_height) override {
        loads.push_back({view, document, keep_height});
        return {};
    }
    void prepare_hidden(std::uint64_t view, double) override { hidden.push_back(view); }
    void remove(std::uint64_t view) override { removed.push_back(view); }
    void hide(std::uint64_t view) override { hid.push_back(view); }

    struct Load {
        std::uint64_t view;
        std::string document;
        bool keep_height;
    };
    bool fail_create = false;
    std::uint64_t next = 0;
    std::vector<std::pair<std::string, std::string>> created;
    std::vector<Load> loads;
    std::vector<std::uint64_t> hidden;
    std::vector<std::uint64_t> removed;
    std::vector<std::uint64_t> hid;
};

class FakeEditor final : public parvex_client::composer::EditorHost {
  public:
    void set_editable(bool on) override { editable.push_back(on); }
    void hide() override { ++hides; }
    std::vector<bool> editable;
    int hides = 0;
};

// A fresh temporary folder, removed with the fixture.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "parvex-client-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

class AppFixture : public ::testing::Test {
  protected:
    AppFixture() : bridge(dir.path) {}

    void SetUp() override { build(); }

    // A fresh MailApp; the calls the bridge recorded for the previous one are forgotten.
    void build(app::MailAppOptions options = {}) {
        app_.reset();
        bridge.calls.clear();
        app_ = std::make_unique<app::MailApp>(
            app::MailAppPorts{bridge, events, window, clock, platform, bodies, editor},
            std::move(options));
    }

    app::MailApp& app() { return *app_; }

    void deliver(rpc::RpcEvent event) { app_->handle_event(std::move(event)); }

    void respond(std::uint64_t id, const json& result, std::string method = "") {
        if (method.empty()) {
            for (const auto& c : bridge.calls) {
                if (c.id == id)
                    method = c.method;
            }
        }
        rpc::Response r;
        r.method = method;
        r.result = std::make_shared<const json>(result);
        r.id = id;
        deliver(std::move(r));
    }
    void fail(std::uint64_t id, std::string error, std::string method = "") {
        if (method.empty()) {
            for (const auto& c : bridge.calls) {
                if (c.id == id)
                    method = c.method;
            }
        }
        rpc::Response r;
        r.method = method;
        r.result = std::move(error);
        r.id = id;
        deliver(std::move(r));
    }
    // Answers the newest call of a method.
    void respond_last(std::string_view method, const json& result) {
        respond(bridge.last(method).id, result, std::string(method));
    }

    // The engine connects and the first snapshot (the captured Inbox) is shown.
    void show_inbox(const std::string& snapshot_name = "snapshot_inbox") {
        deliver(rpc::Connected{});
        respond_last("state.snapshot", load(snapshot_name));
        ASSERT_TRUE(app().snapshot) << app().notices.status;
    }

    // Answers the newest snapshot request with a captured snapshot, changed by `change`.
    template <typename F>
    void answer_snapshot(F&& change, const std::string& name = "snapshot_inbox") {
        auto s = load_snapshot(name);
        change(s);
        respond_last("state.snapshot", snapshot_json(s));
    }

    TempDir dir;
    FakeBridge bridge;
    FakeEvents events;
    FakeWindow window;
    FakeClock clock;
    FakePlatform platform;
    FakeBodies bodies;
    FakeEditor editor;
    std::unique_ptr<app::MailApp> app_;
};

}  // namespace client_test
