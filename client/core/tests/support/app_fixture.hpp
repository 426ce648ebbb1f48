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
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/fake_body_host.hpp"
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
    std::optional<std::string> move_focus(bool forward) override {
        focus_moves.push_back(forward);
        return focus_move_error;
    }
    void minimize() override { ++minimized; }
    void zoom() override { ++zoomed; }
    std::optional<std::string> hide() override {
        ++hidden;
        return hide_error;
    }
    void close_dialog() override { ++dialogs_closed; }

    int notifies = 0;
    std::vector<parvex_client::FocusHandle> focused;
    bool system_dark = false;
    std::vector<bool> focus_moves;  // true: forwards
    std::optional<std::string> focus_move_error;
    int minimized = 0;
    int zoomed = 0;
    int hidden = 0;
    std::optional<std::string> hide_error;
    int dialogs_closed = 0;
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
    std::optional<std::string> deliver_notification(
        std::string_view, std::string_view id, std::string_view, std::string_view,
        std::function<void(std::optional<std::string>)> shown) override {
        notifications.emplace_back(id);
        if (!notification_error)
            notification_answers.push_back(std::move(shown));
        return notification_error;
    }
    bool finish_deferred_quit() override {
        ++finish_calls;
        return deferred_quit;
    }
    void quit() override { ++quits; }
    void drop_deferred_quit() override { ++dropped_quits; }
    bool take_quit_request() override { return std::exchange(quit_request, false); }
    bool take_system_event() override {
        ++system_event_takes;
        return std::exchange(system_event, false);
    }
    bool system_reduce_motion() const override { return reduce_motion; }
    void bring_forward() override { ++brought_forward; }
    void open_settings(std::string_view page, std::string_view section) override {
        settings_opened.emplace_back(std::string(page) + "/" + std::string(section));
    }
    std::optional<std::string> native_response(std::string_view action,
                                               const json& answer) override {
        native.emplace_back(std::string(action), answer);
        return native_error;
    }
    void share_file(std::string_view path, std::string_view) override { shared.emplace_back(path); }
    void pick_files(std::string prompt,
                    std::function<void(std::vector<std::string>)> chosen) override {
        picks.emplace_back(std::move(prompt), std::move(chosen));
    }
    void open_url(std::string_view url) override { opened.emplace_back(url); }
    void show_unsubscribe_dialog(std::string_view message,
                                 const std::vector<std::string>& labels) override {
        dialog = std::make_pair(std::string(message), labels);
    }
    void close_unsubscribe_dialog() override { dialog.reset(); }
    void sync_launcher_actions(bool usable) override { launcher.push_back(usable); }
    void automation_ready(std::optional<std::string> error) override {
        ready.push_back(error.value_or(""));
    }

    std::optional<int> cost;
    bool quit_request = false;
    int dropped_quits = 0;
    bool system_event = false;
    int system_event_takes = 0;
    bool reduce_motion = false;
    int brought_forward = 0;
    std::vector<std::string> settings_opened;
    std::vector<std::uint64_t> badges;
    std::vector<std::string> notifications;
    std::optional<std::string> notification_error;
    // The desktop's answers still to give, in delivery order.
    std::vector<std::function<void(std::optional<std::string>)>> notification_answers;
    bool deferred_quit = false;
    int finish_calls = 0;
    int quits = 0;
    std::vector<std::pair<std::string, json>> native;
    std::optional<std::string> native_error;
    std::vector<std::string> shared;
    // File choosers opened and not yet answered: the prompt and where the answer goes.
    std::vector<std::pair<std::string, std::function<void(std::vector<std::string>)>>> picks;
    std::vector<std::string> opened;
    std::optional<std::pair<std::string, std::vector<std::string>>> dialog;
    std::vector<bool> launcher;
    std::vector<std::string> ready;
};

// Message bodies whose pages report what the test sets; their timers run on `bodies.tasks_`.
using FakeBodies = parvex_client::reader::testing::FakeBodyHost;

// One native editor page as the tests drive it: it records the commands sent to it and queues
// the events a test hands it.
class FakeNativeEditor final : public parvex_client::composer::NativeEditor {
  public:
    struct Shared {
        std::vector<json> commands;
        std::vector<std::uint64_t> numbers;
        std::deque<std::string> events;
        int focus = 0, resume = 0, hide = 0, blur = 0, frames = 0;
        std::string theme;
        bool closed = false;
        bool visible = false;
    };
    explicit FakeNativeEditor(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~FakeNativeEditor() override { shared_->closed = true; }
    void send(const std::string& command, std::uint64_t number) override {
        shared_->commands.push_back(json::parse(command));
        shared_->numbers.push_back(number);
    }
    std::optional<std::string> next_event() override {
        if (shared_->events.empty())
            return std::nullopt;
        auto e = std::move(shared_->events.front());
        shared_->events.pop_front();
        return e;
    }
    bool frame(bool visible, parvex_client::composer::EditorRect,
               parvex_client::composer::EditorRect) override {
        ++shared_->frames;
        shared_->visible = visible;
        return visible;
    }
    void focus() override { ++shared_->focus; }
    void resume() override { ++shared_->resume; }
    void hide() override { ++shared_->hide; }
    void blur() override { ++shared_->blur; }
    void set_theme(const std::string& css, bool) override { shared_->theme = css; }

  private:
    std::shared_ptr<Shared> shared_;
};

class FakeEditor final : public parvex_client::composer::EditorHost {
  public:
    parvex_client::composer::EditorCreation create_editor(std::function<void()> wake) override {
        if (fail_create)
            return parvex_base::Err{std::string("Could not create the message editor")};
        if (!make_editors)
            return std::unique_ptr<parvex_client::composer::NativeEditor>();
        last = std::make_shared<FakeNativeEditor::Shared>();
        wakes.push_back(std::move(wake));
        return std::unique_ptr<parvex_client::composer::NativeEditor>(
            std::make_unique<FakeNativeEditor>(last));
    }
    void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        tasks.push_back({delay, std::move(task)});
    }
    void set_editable(bool on) override { editable.push_back(on); }

    // Runs the scheduled tasks (those scheduled meanwhile wait for the next call).
    std::size_t run_tasks() {
        auto due = std::exchange(tasks, {});
        for (auto& t : due)
            t.second();
        return due.size();
    }

    std::vector<bool> editable;
    bool make_editors = false;
    bool fail_create = false;
    std::shared_ptr<FakeNativeEditor::Shared> last;
    std::vector<std::function<void()>> wakes;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks;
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
    std::size_t run_tasks() { return editor.run_tasks(); }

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
