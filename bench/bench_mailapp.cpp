// MailApp applying the engine's snapshot of a 50-row window of a 10,000-conversation mailbox, as
// the answer of its own "state.snapshot" request (reading the record, applying it, the list
// preview and follow-ups, releasing the answer's JSON value), then deriving the status line and
// the list rows the window draws. Reports p50 and p99 in microseconds per snapshot; the ports are
// fakes that do nothing. Two parts of it are measured alone beside it: reading the record from the
// JSON value, and MailApp's own work (applying a decoded snapshot and deriving the views).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/reader/fake_body_host.hpp"
#include "parvex_protocol/replies.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace {

using nlohmann::json;
namespace app = parvex_client::app;
namespace rpc = parvex_client::rpc;

class MailAppBenchBridge final : public rpc::BridgePort {
  public:
    parvex_base::Result<std::uint64_t, std::string> request(std::string method,
                                                            json params) override {
        (void)params;
        triages += method == "thread.triage";
        last_method = std::move(method);
        return ++next;
    }
    std::optional<std::string> restart() override { return std::nullopt; }
    const std::string& data_dir() const override { return dir; }
    std::uint64_t next = 0;
    std::size_t triages = 0;
    std::string last_method;
    std::string dir = (std::filesystem::temp_directory_path() / "parvex-bench-mailapp").string();
};

class MailAppBenchEvents final : public rpc::EventSource {
  public:
    std::optional<rpc::RpcEvent> try_next() override { return std::nullopt; }
    bool closed() const override { return false; }
    void set_wake(std::function<void()>) override {}
};

class MailAppBenchWindow final : public parvex_client::WindowPort {
  public:
    void notify() override {}
    void focus(parvex_client::FocusHandle) override {}
};

class MailAppBenchClock final : public parvex_client::Clock {
  public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wall_now() const override {
        return std::chrono::system_clock::now();
    }
};

class MailAppBenchPlatform final : public parvex_client::PlatformPort {};

using MailAppBenchBodies = parvex_client::reader::testing::FakeBodyHost;

class MailAppBenchEditor final : public parvex_client::composer::EditorHost {};

// The captured demo Inbox grown to a 50-row window of a 10,000-conversation mailbox.
json mailbox_window() {
    std::ifstream in(std::string(PARVEX_CLIENT_TEST_DATA) + "/snapshot_inbox.json");
    std::stringstream text;
    text << in.rdbuf();
    json s = json::parse(text.str());
    const json pattern = s["rows"];
    json rows = json::array();
    for (int i = 0; i < 50; ++i) {
        json row = pattern[static_cast<std::size_t>(i) % pattern.size()];
        row["id"] = "thread-" + std::to_string(i);
        row["subject"] = row["subject"].get<std::string>() + " #" + std::to_string(i);
        rows.push_back(std::move(row));
    }
    s["rows"] = std::move(rows);
    s["total"] = 10000;
    s["conversationTotal"] = 10000;
    s["hasMore"] = true;
    return s;
}

// MailApp on fake ports, connected.
struct MailAppBench {
    MailAppBench() {
        std::filesystem::create_directories(bridge.dir);
        mail.handle_event(rpc::Connected{});
    }
    MailAppBenchBridge bridge;
    MailAppBenchEvents events;
    MailAppBenchWindow window;
    MailAppBenchClock clock;
    MailAppBenchPlatform platform;
    MailAppBenchBodies bodies;
    MailAppBenchEditor editor;
    app::MailApp mail{app::MailAppPorts{bridge, events, window, clock, platform, bodies, editor}};
};

void mailapp_report(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ApplySnapshotAndDeriveViews(benchmark::State& state) {
    MailAppBench b;
    auto& mail = b.mail;
    auto& bridge = b.bridge;

    json snapshot = mailbox_window();
    std::uint64_t revision = 1;
    auto answer_latest = [&] {
        snapshot["revision"] = ++revision;
        rpc::Response r;
        r.method = "state.snapshot";
        r.result = std::make_shared<const json>(snapshot);
        r.id = bridge.next;
        return r;
    };
    mail.handle_event(answer_latest());  // the first snapshot: the account is shown

    std::vector<double> micros;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mail.refresh();
        auto response = answer_latest();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        mail.handle_event(std::move(response));
        const auto status = mail.status_view();
        const auto list = mail.list_view();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(status);
        rows += list.rows.size();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (rows != micros.size() * 50 || !mail.snapshot || mail.snapshot->revision != revision)
        state.SkipWithError("the snapshots were not applied");
    mailapp_report(state, micros);
}
BENCHMARK(BM_ApplySnapshotAndDeriveViews)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Part of the above: reading the Snapshot record from the answer's JSON value.
void BM_ReadSnapshotRecord(benchmark::State& state) {
    const json snapshot = mailbox_window();
    for (auto _ : state) {
        auto read = parvex_base::json::read<parvex_protocol::snapshot::Snapshot>(snapshot);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadSnapshotRecord)->Unit(benchmark::kMicrosecond);

// Part of the above: MailApp's own work, applying a decoded snapshot and deriving the views.
void BM_ApplyDecodedSnapshotAndDeriveViews(benchmark::State& state) {
    MailAppBench b;
    auto& mail = b.mail;
    const auto decoded =
        *parvex_base::json::read<parvex_protocol::snapshot::Snapshot>(mailbox_window());
    std::uint64_t revision = 1;
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = decoded;
        s.revision = ++revision;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto applied = mail.apply_snapshot(std::move(s), mail.list_scope());
        const auto status = mail.status_view();
        const auto list = mail.list_view();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(applied);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(list);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    mailapp_report(state, micros);
}
BENCHMARK(BM_ApplyDecodedSnapshotAndDeriveViews)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A triage key on a 50-row window of a 10,000-conversation mailbox: from the "e" key's action
// reaching the mailbox to the request handed to the bridge and the row gone from the rows the list
// draws. In the list the
// selected row leaves with the selection moving on; in the reader the next conversation opens.
void BM_TriageKeyQueuesAndHidesTheRow(benchmark::State& state) {
    const bool reading = state.range(0) != 0;
    MailAppBench b;
    auto& mail = b.mail;
    auto& bridge = b.bridge;
    json snapshot = mailbox_window();
    snapshot["revision"] = 2;
    rpc::Response first;
    first.method = "state.snapshot";
    first.result = std::make_shared<const json>(snapshot);
    first.id = bridge.next;
    mail.handle_event(std::move(first));

    parvex_client::WindowFacts facts;
    facts.width = 1200;
    facts.height = 800;
    facts.active = true;
    facts.has_focus = true;
    facts.focused = mail.focus.main;
    const parvex_client::keys::Action archive_key{"parvex::ArchiveMail", ""};
    std::vector<double> micros;
    std::size_t hidden = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mail.intents.clear();
        mail.paging.list_triages.clear();
        mail.paging.field_triages.clear();
        mail.list.provisional.clear();
        mail.list.checked.clear();
        mail.rebuild_list_preview();
        if (reading)
            mail.close_reader();
        const std::string id = "thread-" + std::to_string(i++ % 49);
        mail.selected = id;
        if (reading)
            mail.show_thread_with(id);
        const auto triages = bridge.triages;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        mail.handle_mailbox_action(archive_key, facts);
        const auto end = std::chrono::steady_clock::now();
        const auto& rows = mail.rows_shown();
        const bool gone =
            std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; });
        hidden += gone && bridge.triages == triages + 1;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (hidden != micros.size())
        state.SkipWithError("a triage did not queue its request and hide its row");
    mailapp_report(state, micros);
}
BENCHMARK(BM_TriageKeyQueuesAndHidesTheRow)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("reading")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5000);

// Paging through a 10,000-conversation list as the thread list does while the user scrolls:
// every 25-row window is asked with "list.window" and its answer applied as it arrives (read,
// checked against the view, the rows swapped in, the replaced ones retained, the preview rebuilt),
// then the list rows are derived. One iteration is one window; the offsets run through the whole
// list and start again at the top. Reports p50 and p99 in microseconds per window.
void BM_PageThroughList(benchmark::State& state) {
    constexpr std::uint64_t kTotal = 10'000;
    constexpr std::uint64_t kRows = 25;
    MailAppBench b;
    auto& mail = b.mail;
    auto& bridge = b.bridge;

    json first = mailbox_window();
    const json pattern = first["rows"];
    auto rows_at = [&](std::uint64_t offset) {
        json rows = json::array();
        for (std::uint64_t i = offset; i < offset + kRows; ++i) {
            json row = pattern[i % pattern.size()];
            row["id"] = "thread-" + std::to_string(i);
            rows.push_back(std::move(row));
        }
        return rows;
    };
    first["rows"] = rows_at(0);
    first["revision"] = 2;
    rpc::Response shown;
    shown.method = "state.snapshot";
    shown.result = std::make_shared<const json>(first);
    shown.id = bridge.next;
    mail.handle_event(std::move(shown));

    std::vector<std::shared_ptr<const json>> windows;
    for (std::uint64_t offset = 0; offset < kTotal; offset += kRows) {
        windows.push_back(std::make_shared<const json>(json{{"accountId", first["accountId"]},
                                                            {"revision", 2},
                                                            {"offset", offset},
                                                            {"total", kTotal},
                                                            {"conversationTotal", kTotal},
                                                            {"rows", rows_at(offset)}}));
    }

    std::vector<double> micros;
    std::size_t next = 1;
    std::size_t applied = 0;
    for (auto _ : state) {
        const std::uint64_t offset = next * kRows;
        const auto start = std::chrono::steady_clock::now();
        parvex_client::paging::PagingRequest wanted;
        wanted.kind = parvex_client::paging::PagingKind::ListWindow;
        wanted.scope = mail.list_scope();
        wanted.generation = mail.snapshot_generation;
        wanted.offset = offset;
        json params = {{"accountId", *mail.account_id},
                       {"folder", "Inbox"},
                       {"split", "All"},
                       {"offset", offset},
                       {"limit", kRows}};
        const auto id = mail.dispatch_json("list.window", std::move(params),
                                           app::Intent::Paging{std::move(wanted)});
        rpc::Response r;
        r.method = "list.window";
        r.result = windows[next];
        r.id = id.value_or(0);
        mail.handle_event(std::move(r));
        const auto list = mail.list_view();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list);
        applied += list.window_start == offset && list.rows.size() == kRows &&
                   list.rows.front().id == "thread-" + std::to_string(offset);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        next = (next + 1) % windows.size();
    }
    if (applied != micros.size() ||
        mail.paging.retained_windows.size() > parvex_client::paging::kRetainedWindows)
        state.SkipWithError("the windows were not applied");
    state.counters["windows"] = static_cast<double>(applied);
    mailapp_report(state, micros);
}
BENCHMARK(BM_PageThroughList)->Unit(benchmark::kMicrosecond)->Iterations(4000);

// Part of the above: reading one 25-row ListWindow record from the answer's JSON value.
void BM_ReadListWindowRecord(benchmark::State& state) {
    json window = mailbox_window();
    json rows = json::array();
    for (std::size_t i = 0; i < 25; ++i)
        rows.push_back(window["rows"][i]);
    const json answer = {{"accountId", window["accountId"]},
                         {"revision", 2},
                         {"offset", 25},
                         {"total", 10'000},
                         {"conversationTotal", 10'000},
                         {"rows", std::move(rows)}};
    for (auto _ : state) {
        auto read = parvex_base::json::read<parvex_protocol::replies::ListWindow>(answer);
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ReadListWindowRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
