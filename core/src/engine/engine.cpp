#include "parvex_core/engine/engine.hpp"

#include "parvex_core/budget/stored_cooldown.hpp"
#include "parvex_core/documents/attachments.hpp"
#include "parvex_core/documents/services.hpp"

#include <parvex_model/labels.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/cache.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_model::mail::ContentState;

namespace {

// The engine's one time source seen through the toolkit's clock interface, which the documents
// services read: a manual clock under the engine's clock moves them too.
class EngineDocumentsClock final : public parvex_base::async::Clock {
  public:
    explicit EngineDocumentsClock(std::shared_ptr<parvex_gmail::requests::Clock> clock)
        : clock_(std::move(clock)) {}

    duration elapsed() const override {
        return std::chrono::duration_cast<duration>(
            std::chrono::duration<double, std::milli>(clock_->elapsed()));
    }
    std::int64_t wall_ms() const override { return std::max<std::int64_t>(clock_->wall(), 0); }
    boost::asio::awaitable<void> sleep_until(duration deadline) override {
        for (auto now = elapsed(); now < deadline; now = elapsed()) {
            auto sleeping = clock_->sleep(
                std::chrono::duration<double, std::milli>(deadline - now).count());
            co_await std::move(sleeping);
        }
    }

  private:
    std::shared_ptr<parvex_gmail::requests::Clock> clock_;
};

// The documents services' attachment read: Gmail's attachment endpoint on the session's client.
Task<EngineResult<std::string>> engine_fetch_attachment(
    std::shared_ptr<parvex_gmail::client::GmailClient> client, std::string message_id,
    std::string attachment_id, std::uint32_t context) {
    auto reading = client->attachment_bytes(std::move(message_id), std::move(attachment_id),
                                            context);
    auto bytes = co_await std::move(reading);
    if (!bytes.ok())
        co_return parvex_base::Err{EngineError(std::move(bytes).error())};
    co_return std::move(bytes).value();
}

}  // namespace

bool needs_content(const parvex_model::mail::Message& m) {
    if (m.content_state == ContentState::Oversized)
        return false;
    return m.content_state == ContentState::Pending ||
           m.content_version != parvex_model::mail::kCurrentContentVersion ||
           !m.list_unsubscribe.has_value();
}

void mark_bodies_pending(parvex_model::mail::Thread& t) {
    if (std::any_of(t.messages.begin(), t.messages.end(),
                    [](const auto& m) { return m.content_state == ContentState::Pending; }))
        t.body_hydrated = false;
}

bool needs_content(const parvex_model::mail::Thread& t) {
    if (t.metadata_unavailable.value_or(false))
        return false;
    return std::any_of(t.messages.begin(), t.messages.end(),
                       [](const auto& m) { return needs_content(m); });
}

Engine::Engine(PrivateTag, parvex_base::async::Runtime& runtime, parvex_store::Store store,
               std::string data_dir, EngineConfig config)
    : runtime_(runtime),
      store_(std::move(store)),
      data_dir_(std::move(data_dir)),
      config_(std::move(config)),
      work_limit_(WorkLimit::make()) {
    if (!config_.clock)
        config_.clock = std::make_shared<parvex_gmail::requests::SystemClock>();
    if (!config_.unsubscribe)
        config_.unsubscribe = std::make_shared<unsubscribe::SystemTransport>();
    if (!config_.avatars)
        config_.avatars = std::make_shared<avatars::SystemAvatarTransport>();
    if (!config_.hooks)
        config_.hooks = std::make_shared<EngineHooks>();
    hooks_ = config_.hooks;
    documents_ = std::make_unique<documents::Services>(
        runtime_, std::make_shared<EngineDocumentsClock>(config_.clock),
        std::chrono::duration_cast<documents::Duration>(config_.html_budget));
    documents_->fetch = engine_fetch_attachment;
}

Engine::~Engine() {
    actions.events.close();
}

std::shared_ptr<Engine> Engine::make(parvex_base::async::Runtime& runtime,
                                     parvex_store::Store store, EngineConfig config) {
    auto dir = store.data_dir();
    return std::make_shared<Engine>(PrivateTag{}, runtime, std::move(store), std::move(dir),
                                    std::move(config));
}

std::int64_t Engine::now() const {
    return std::max<std::int64_t>(config_.clock->wall(), 0);
}

// ---------------------------------------------------------------------------------------------
// Sessions

Task<EngineResult<std::shared_ptr<Session>>> Engine::install_session(std::string account_id,
                                                                     std::string email,
                                                                     std::string mode) {
    auto lock_locking = install_lock_.lock();
    auto lock = co_await std::move(lock_locking);
    {
        std::lock_guard guard(sessions_mu_);
        if (auto it = sessions_.find(account_id); it != sessions_.end())
            co_return it->second;
    }
    auto requests = Requests::make(config_.clock);
    auto stored = std::make_shared<budget::StoredCooldown>(account_id, store_);
    struct Loaded {
        std::optional<parvex_model::pacing::SavedCooldown> cooldown;
        bool paused = false;
    };
    auto loading = parvex_store::co_with(
        store_, [id = account_id](parvex_store::Connection& db) -> parvex_store::StoreResult<Loaded> {
            PARVEX_TRY(cooldown, parvex_store::budget::load_cooldown(db, id));
            Loaded out{std::move(cooldown), false};
            // Unreadable offline settings are reported by the paths that read them; here they
            // only seed the flag that calls off prefetches.
            auto settings = parvex_store::cache::cache_settings(db, id);
            out.paused = settings.ok() && settings->paused;
            return out;
        });
    auto loaded = co_await std::move(loading);
    if (!loaded.ok())
        co_return parvex_base::Err{EngineError(std::move(loaded).error())};
    requests->attach_store(stored, loaded->cooldown, &runtime_.blocking());
    auto session = std::make_shared<Session>(account_id, std::move(email), std::move(mode),
                                             std::move(requests), work_limit_);
    session->backfill.downloads_paused->store(loaded->paused);
    std::lock_guard guard(sessions_mu_);
    auto placed = sessions_.emplace(std::move(account_id), session);
    co_return placed.first->second;
}

EngineResult<std::shared_ptr<GmailClient>> Engine::client(std::shared_ptr<TokenSource> tokens,
                                                          std::shared_ptr<Requests> requests) const {
    parvex_gmail::client::ClientConfig c;
    c.base_url = config_.gmail_base;
    c.request_timeout = config_.request_timeout;
    c.retry_base_delay = config_.retry_delay;
    c.read_only = config_.client_flag;
    auto made = GmailClient::make(runtime_.executor(), std::move(c), std::move(tokens),
                                  std::move(requests));
    if (!made.ok())
        return parvex_base::Err{EngineError(std::move(made).error())};
    return std::move(made).value();
}

EngineResult<std::shared_ptr<Session>> Engine::session(const std::string& account_id) const {
    std::lock_guard guard(sessions_mu_);
    auto it = sessions_.find(account_id);
    if (it == sessions_.end())
        return parvex_base::Err{EngineError::unknown_account()};
    return it->second;
}

std::vector<std::string> Engine::accounts() const {
    std::vector<std::string> ids;
    {
        std::lock_guard guard(sessions_mu_);
        ids.reserve(sessions_.size());
        for (const auto& [id, s] : sessions_)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::string> Engine::unavailable_reason(const std::string& account_id) const {
    auto s = session(account_id);
    if (!s.ok())
        return std::nullopt;
    return (*s)->unavailable();
}

bool Engine::is_active(const std::string& account_id) const {
    return active_.with([&](const std::optional<std::vector<std::string>>& active) {
        return !active ||
               std::find(active->begin(), active->end(), account_id) != active->end();
    });
}

void Engine::set_active(std::optional<std::vector<std::string>> accounts) {
    active_.set(std::move(accounts));
}

// ---------------------------------------------------------------------------------------------
// Events

parvex_base::async::Broadcast<EngineEvent>::Receiver Engine::subscribe() {
    return actions.events.subscribe();
}

void Engine::emit(EngineEvent event) {
    actions.events.send(std::move(event));
}

void Engine::changed(const std::string& account_id) {
    emit(Changed{account_id});
}

void Engine::tell(const std::string& account_id, std::string message) {
    emit(Notice{std::nullopt, std::nullopt, account_id, std::move(message), true});
}

void Engine::tell_undo(const std::string& account_id, std::string message,
                       std::optional<std::uint64_t> undo_id) {
    emit(Notice{std::nullopt, undo_id, account_id, std::move(message), false});
}

void Engine::record_delivery_problem(const std::string& account_id, std::string message) {
    const auto sequence = problem_counter_.fetch_add(1) + 1;
    delivery_problem_.set(DeliveryProblem{account_id, std::move(message), sequence});
}

// ---------------------------------------------------------------------------------------------
// Small operations

void Engine::draft_edited(const std::string& account_id, const std::string& draft_id) {
    auto s = session(account_id);
    if (!s.ok())
        return;
    (*s)->unedited_drafts.with([&](std::set<std::string>& ids) { ids.erase(draft_id); });
}

parvex_model::draft::Draft Engine::new_draft(const DraftInput& input, std::string draft_id) const {
    parvex_model::draft::Draft d;
    d.id = std::move(draft_id);
    d.from = input.from;
    d.to = input.to;
    d.cc = input.cc;
    d.bcc = input.bcc;
    d.subject = input.subject;
    d.body = input.body;
    d.thread_id = input.thread_id;
    d.source_thread_id = input.source_thread_id;
    d.reply_to = input.reply_to;
    d.updated_at = now();
    d.html = input.html;
    d.format = input.format;
    d.signature = input.signature;
    d.attachments = input.attachments;
    return d;
}

void Engine::queue_demo_delivery(DemoDelivery outcome) {
    demo_deliveries_.with([&](std::deque<DemoDelivery>& q) { q.push_back(outcome); });
}

std::optional<DemoDelivery> Engine::take_demo_delivery() {
    return demo_deliveries_.with([](std::deque<DemoDelivery>& q) -> std::optional<DemoDelivery> {
        if (q.empty())
            return std::nullopt;
        auto front_value = q.front();
        q.pop_front();
        return front_value;
    });
}

void Engine::note_network(attachments::NetworkKind network, std::int64_t wall_ms) {
    attachments::note_network(*documents_, network, wall_ms);
}

std::optional<attachments::NetworkNote> Engine::network() const {
    return documents_->network.get();
}

Engine::ActiveSend::~ActiveSend() {
    if (engine_ && engine_->active_sends_.fetch_sub(1) == 1)
        engine_->changed(account_id_);
}

Engine::ActiveSend Engine::begin_active_send(const std::string& account_id) {
    const auto before = active_sends_.fetch_add(1);
    ActiveSend guard(shared_from_this(), account_id);
    if (before == 0)
        changed(account_id);
    return guard;
}

EngineResult<std::set<std::string>> Engine::deleting_labels(const std::string& account_id) const {
    PARVEX_TRY(s, session(account_id));
    return s->deleting_labels();
}

// ---------------------------------------------------------------------------------------------
// Sync status

EngineResult<background::SyncStatus> Engine::sync_status(const std::string& account_id) const {
    PARVEX_TRY(s, session(account_id));
    return s->sync_status();
}

void Engine::reset_draft_sync(const std::string& account_id, bool wake_now) {
    auto found = session(account_id);
    if (!found.ok())
        return;
    auto s = std::move(found).value();
    const bool had_error = s->sync.with([](background::SyncStatus& st) {
        ++st.draft_generation;
        st.draft_failures = 0;
        st.last_draft_sync = 0;
        st.draft_retry_at.reset();
        return std::exchange(st.draft_error, std::nullopt).has_value();
    });
    if (had_error)
        changed(account_id);
    if (wake_now && s->is_gmail() && s->connected())
        wake_tick();
}

void Engine::wake_tick() {
    wake_requested_.store(true);
    wake_.notify_one();
}

// ---------------------------------------------------------------------------------------------
// Undo entries

std::optional<std::uint64_t> Engine::set_undo(const std::string& account_id,
                                              std::optional<actions::undo::UndoEntry> entry) {
    return actions.undo.set(account_id, std::move(entry));
}

std::optional<actions::undo::UndoEntry> Engine::undo_entry(const std::string& account_id) const {
    return actions.undo.entry(account_id);
}

std::optional<std::uint64_t> Engine::undo_id(const std::string& account_id) const {
    return actions.undo.id(account_id);
}

void Engine::prune_undo_labels(const std::string& account_id,
                               const std::set<std::string>& label_ids) {
    actions.undo.prune_labels(account_id, label_ids);
}

}  // namespace parvex_core::engine
