#include "parvex_client/shell/grown_mailbox.hpp"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include <parvex_base/async/runtime.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_store/mailbox.hpp>

namespace parvex_client::shell::testing {
namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;

Thread grown_thread(int index) {
    Thread t;
    t.id = "grown-" + std::to_string(index);
    t.subject = "Conversation " + std::to_string(index);
    t.snippet = "Note " + std::to_string(index) + " of the long list";
    t.body_hydrated = true;
    Message m;
    m.id = t.id + "-m0";
    m.from = "Sender " + std::to_string(index % 500);
    m.email = "sender" + std::to_string(index % 500) + "@example.com";
    m.to = "alex@parvex.example";
    // One a minute, the newest last: all of them before the demo's own conversations.
    m.date = 1700000000000LL + static_cast<std::int64_t>(index) * 60000;
    m.body = t.snippet;
    m.labels = index % 3 == 0 ? std::vector<std::string>{"INBOX", "UNREAD"}
                              : std::vector<std::string>{"INBOX"};
    m.history_id = std::to_string(1000 + index);
    m.content_version = parvex_model::mail::kCurrentContentVersion;
    t.messages.push_back(std::move(m));
    return parvex_model::labels::change_labels(t, {}, {});
}

}  // namespace

parvex_base::Result<GrownMailbox, std::string> grow_demo_mailbox(int count) {
    std::string root = (std::filesystem::temp_directory_path() / "parvex-grown-XXXXXX").string();
    if (::mkdtemp(root.data()) == nullptr)
        return parvex_base::Err{std::string("no temporary folder")};
    GrownMailbox mailbox{root, root + "/data"};
    parvex_base::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 1}};
    parvex_core::engine::LaunchSettings launch;
    launch.data_dir = mailbox.data_dir;
    auto opened = rt.spawn(parvex_core::engine::Engine::open_for_launch(
                               rt, launch, parvex_core::engine::EngineConfig::defaults()))
                      .wait_blocking()
                      .value();
    if (!opened.ok()) {
        remove_grown_mailbox(mailbox);
        return parvex_base::Err{std::string("the demo mailbox did not open")};
    }
    auto engine = std::move(opened).value();
    const std::string account = engine->accounts().front();
    constexpr int kBatch = 500;
    for (int start = 0; start < count; start += kBatch) {
        std::vector<Thread> batch;
        for (int i = start; i < std::min(count, start + kBatch); ++i)
            batch.push_back(grown_thread(i));
        auto written = engine->store().blocking_atomic(
            [account, batch](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
                for (const auto& t : batch)
                    PARVEX_TRY_VOID(parvex_store::mailbox::put_thread(db, account, t));
                return {};
            });
        if (!written.ok()) {
            engine.reset();
            rt.shutdown();
            remove_grown_mailbox(mailbox);
            return parvex_base::Err{std::string("the conversations were not written")};
        }
    }
    engine.reset();
    rt.shutdown();
    return mailbox;
}

void remove_grown_mailbox(const GrownMailbox& mailbox) {
    if (mailbox.root.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(mailbox.root, ec);
}

}  // namespace parvex_client::shell::testing
