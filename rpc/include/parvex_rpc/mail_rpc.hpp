// One connection's request handler: the connection's current account (the account whose mailbox
// its client shows), the account gates every method passes, the two method dispatchers, and the
// handlers of the server's own methods.
//
// The current account starts as the first account (in byte order) that has a session, or empty
// when none has one, and is then adopted on first use. Requests are checked against it;
// `account.select` and `account.switch` change it. Connections never share it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <parvex_base/async/task.hpp>
#include <parvex_core/engine/engine.hpp>
#include <parvex_core/search/session.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_protocol/accounts.hpp>
#include <parvex_protocol/changes.hpp>
#include <parvex_protocol/context.hpp>
#include <parvex_protocol/extras.hpp>
#include <parvex_protocol/reader.hpp>
#include <parvex_protocol/replies.hpp>
#include <parvex_protocol/search.hpp>
#include <parvex_protocol/settings.hpp>
#include <parvex_store/list_rows.hpp>

#include "parvex_rpc/error.hpp"
#include "parvex_rpc/method_table.hpp"
#include "parvex_rpc/params.hpp"
#include "parvex_rpc/request_lock.hpp"
#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::rpc {

using parvex_core::engine::Engine;

// One stored account as the gates see it.
struct Account {
    std::string id;
    std::string email;
    std::string mode;  // "gmail" or "demo"
    friend bool operator==(const Account&, const Account&) = default;
};

inline constexpr std::string_view kSettingsRefusal =
    "Sign in to this account to see or change its settings.";
inline constexpr std::string_view kComposeRefusal = "Sign in to this account to write from it.";
inline constexpr std::string_view kSignInRunning =
    "An account connection or switch is still running. Wait for it to finish.";
inline constexpr std::string_view kBulkRunning =
    "A bulk mailbox change is still running. Wait for it to finish.";

class MailRpc : public std::enable_shared_from_this<MailRpc> {
  public:
    MailRpc(std::shared_ptr<Engine> engine, std::shared_ptr<Shared> shared,
            std::string current_account);
    // A connection's handler: the first account with a session, a new notification queue
    // registered with `shared`.
    static std::shared_ptr<MailRpc> open(std::shared_ptr<Engine> engine,
                                         std::shared_ptr<Shared> shared);

    Engine& engine() const noexcept { return *engine_; }
    const std::shared_ptr<Engine>& engine_handle() const noexcept { return engine_; }
    Shared& shared() const noexcept { return *shared_; }
    const std::shared_ptr<Shared>& shared_handle() const noexcept { return shared_; }
    const std::shared_ptr<Alerts>& alerts() const noexcept { return alerts_; }
    RequestLock& request_lock() noexcept { return request_lock_; }

    // ---- the road of a request ----
    // Records a network report, normalises whole numbers, takes the request lock as the method
    // needs, and answers through the first dispatcher.
    Task<RpcResult<nlohmann::json>> serve(std::string method, nlohmann::json params);
    // `serve` for the request road itself: a large answer may come as its prewritten text
    // (`params::prewritten`), which `serve` turns into the plain value.
    Task<RpcResult<nlohmann::json>> serve_written(std::string method, nlohmann::json params);
    // True when `serve` of this method finishes without waiting at all: its handler only reads
    // and sets the engine's state in memory, and the request lock is free for it now.
    bool answers_at_once(std::string_view method) const;
    // The first dispatcher: 16 methods, every other name to the second.
    Task<RpcResult<nlohmann::json>> answer(const std::string& method, nlohmann::json params);
    // The second dispatcher: 73 methods; an unknown name is -32601.
    Task<RpcResult<nlohmann::json>> dispatch_actions(const std::string& method,
                                                     nlohmann::json params);

    // ---- account context ----
    std::string account_id();
    Task<RpcResult<std::vector<Account>>> accounts();
    Task<RpcResult<std::vector<Account>>> read_accounts();
    Task<RpcResult<bool>> has_account(std::string id);
    Task<RpcResult<Account>> account_from(std::string id, bool read);
    Task<RpcResult<Account>> read_current();
    Task<RpcResult<std::vector<parvex_model::labels::MailLabel>>> read_labels();
    Task<RpcResult<std::vector<parvex_model::labels::MailLabel>>> shown_labels();
    std::set<std::string> hidden_labels(const std::vector<parvex_model::labels::MailLabel>& labels);
    Task<RpcResult<parvex_model::preferences::MailPreferences>> preferences_of(std::string id);
    Task<RpcResult<parvex_model::preferences::MailPreferences>> read_preferences_of(std::string id);
    Task<RpcResult<parvex_model::preferences::MailPreferences>> read_preferences();
    std::pair<std::string, std::uint64_t> stamped();
    parvex_protocol::replies::Stamped stamped_record();
    parvex_protocol::extras::Confirmed confirmed(bool ok);
    // Ends the connection's search and makes `id` its current account; the caller checked `id`.
    void move_to_account(const std::string& id);
    // Puts a remembered account back (a switch that failed after moving).
    void restore_account(const std::string& id);
    bool account_signed_out(const Account& account);

    // ---- gates ----
    RpcResult<void> same_account(std::string_view id);
    template <typename T>
    Task<RpcResult<T>> account_params(const nlohmann::json& params) {
        auto decoded = params::typed_params<T>(params);
        if (!decoded.ok())
            co_return parvex_base::Err{std::move(decoded).error()};
        if (auto same = same_account(decoded->account_id); !same.ok())
            co_return parvex_base::Err{std::move(same).error()};
        co_return std::move(decoded).value();
    }
    template <typename T>
    Task<RpcResult<T>> settings_params(const nlohmann::json& params) {
        return named_params<T>(params, kSettingsRefusal);
    }
    template <typename T>
    Task<RpcResult<T>> compose_params(const nlohmann::json& params) {
        return named_params<T>(params, kComposeRefusal);
    }
    template <typename T>
    Task<RpcResult<T>> named_params(const nlohmann::json& params, std::string_view refusal) {
        auto decoded = params::typed_params<T>(params);
        if (!decoded.ok())
            co_return parvex_base::Err{std::move(decoded).error()};
        auto admitting = admit_named(decoded->account_id, std::string(refusal));
        auto admitted = co_await std::move(admitting);
        if (!admitted.ok())
            co_return parvex_base::Err{std::move(admitted).error()};
        co_return std::move(decoded).value();
    }
    Task<RpcResult<void>> assert_account_stable();
    Task<RpcResult<void>> assert_bulk_idle();
    Task<RpcResult<void>> assert_bulk_idle_for(std::string account_id);

    // ---- bulk jobs ----
    // The handler's local step: saves the change and answers the number of conversations saved
    // and the background work that sends it.
    using JobWork =
        std::function<Task<parvex_core::EngineResult<parvex_protocol::changes::JobResult>>(
            std::shared_ptr<std::atomic<std::uint64_t>> progress)>;
    using Preparation =
        std::function<Task<parvex_core::EngineResult<std::pair<std::uint64_t, JobWork>>>()>;
    Task<RpcResult<parvex_protocol::changes::Accepted>> run_job(std::string account_id,
                                                                std::string kind,
                                                                std::uint64_t total,
                                                                Preparation preparation);
    // A change over more than 50 conversations becomes a job; a smaller one runs here.
    using BulkRun =
        std::variant<parvex_protocol::changes::Accepted, parvex_protocol::changes::BulkOutcome>;
    Task<RpcResult<BulkRun>> run_bulk(std::string account_id, std::string kind, std::uint64_t total,
                                      Preparation preparation);

    // ---- handlers of the first dispatcher ----
    Task<RpcResult<parvex_protocol::replies::SettingsResult>> settings_get(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> account_select(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::extras::Confirmed>> refresh(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> notice_clear(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::Switched>> account_switch(
        const nlohmann::json& params);
    RpcResult<parvex_protocol::accounts::SyncRequested> set_frontmost(const nlohmann::json& params);
    RpcResult<parvex_protocol::accounts::SyncRequested> system_sync(const nlohmann::json& params);
    RpcResult<parvex_protocol::accounts::SyncRequested> set_network(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::message::MessageBody>> message_body(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::reader::MessageAttachmentsResult>> message_attachments(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::extras::ReaderDocument>> thread_document(
        const nlohmann::json& params);

    // The conversation's message with this id, after making sure its content is stored;
    // -32004 "Message not found." when there is none.
    Task<RpcResult<parvex_model::mail::Message>> load_message(std::string account_id,
                                                              std::string thread_id,
                                                              std::string message_id);
    // The offline-cache settings of an account (the defaults for an empty id) and the status of
    // its offline cache; `flags` saves a store read when the caller has them.
    Task<RpcResult<parvex_protocol::CacheSettings>> cache_settings_of(std::string id);
    Task<RpcResult<parvex_protocol::snapshot::CacheStatus>> cache_status_of(
        std::string id, std::optional<parvex_store::list_rows::CacheFlags> flags);

    // The account's chosen inbox split when it still names one of its splits, else "All".
    Task<std::string> inbox_split();

    // ---- handlers of the second dispatcher ----
    Task<RpcResult<parvex_protocol::changes::BulkOperation>> operation_get(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> notifications_ack(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::extras::SchedulePresets>> schedule_presets(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::CacheStatusResult>> cache_load_older(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::ConnectStarted>> account_connect(
        const nlohmann::json& params, std::string method);
    Task<RpcResult<parvex_protocol::extras::Confirmed>> account_connect_cancel(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::extras::Confirmed>> account_connect_callback(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> account_disconnect(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::VacationPage>> account_vacation(
        const nlohmann::json& params);

    // ---- splits and search (split_search_methods.cpp) ----
    // The handler task of a split or search method; none for any other method.
    std::optional<Task<RpcResult<nlohmann::json>>> route_splits_and_search(
        Method method, const nlohmann::json& params);
    Task<std::optional<std::string>> team_domain(std::string id);
    Task<RpcResult<parvex_protocol::replies::SplitList>> split_list(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_save(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_show(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_remove(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_select(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_reorder(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_set_icon(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::DefaultSplitIcon>> split_default_icon(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::SplitSuggestions>> split_suggestions(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::Stamped>> split_dismiss_suggestion(
        const nlohmann::json& params);
    // False when a later search request of this connection was accepted already.
    Task<bool> accept_search(std::optional<std::uint64_t> sequence);
    Task<parvex_protocol::snapshot::SearchState> search_state();
    Task<parvex_protocol::replies::SearchResult> search_result();
    Task<RpcResult<parvex_protocol::replies::SearchResult>> search_set(const nlohmann::json& params,
                                                                       bool run);
    Task<RpcResult<parvex_protocol::replies::SearchResult>> search_more(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::SearchResult>> search_cancel(
        const nlohmann::json& params);
    // The Gmail results of the connection's search when it ran exactly `text` and is ready or
    // found some: the conversation ids in the order found, with their search answers.
    struct RemoteResults {
        std::vector<std::string> ids;
        std::map<std::string, parvex_model::search::SearchAnswer> answers;
    };
    Task<std::optional<RemoteResults>> remote_results(std::string text);
    // ---- search suggestions and the context panel (search_context_methods.cpp) ----
    Task<RpcResult<parvex_protocol::context::SearchConversations>> search_conversations(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::context::RecentConversations>> context_recent(
        const nlohmann::json& params);
    // ---- utility methods (utility_methods.cpp) ----
    Task<RpcResult<parvex_protocol::extras::Unsubscribed>> unsubscribe(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::extras::PrintText>> print(const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::replies::PreferencesResult>> settings_preferences(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::CacheStatusResult>> cache_limit(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::accounts::CacheSettingsResult>> cache_set(
        const nlohmann::json& params);
    Task<RpcResult<parvex_protocol::context::SearchPeople>> search_people(
        const nlohmann::json& params);
    enum class RecentChange : std::uint8_t { Remember, Clear, Forget };
    Task<RpcResult<parvex_protocol::replies::Stamped>> recent_searches(const nlohmann::json& params,
                                                                       RecentChange kind);
    const std::shared_ptr<parvex_core::search::SearchSession>& gmail_search() const noexcept {
        return gmail_search_;
    }

  private:
    // The settings and compose gates after decoding: the current account, or another stored
    // account that counts and is signed in.
    Task<RpcResult<void>> admit_named(std::string account_id, std::string refusal);

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Shared> shared_;
    std::mutex account_mu_;
    std::string current_;
    std::shared_ptr<Alerts> alerts_ = std::make_shared<Alerts>();
    RequestLock request_lock_;
    // The connection's one search session (its Gmail search, whose state list views of a search
    // read) and the highest search sequence accepted so far.
    std::shared_ptr<parvex_core::search::SearchSession> gmail_search_ =
        std::make_shared<parvex_core::search::SearchSession>();
    parvex_base::async::Mutex search_sequence_lock_;
    std::uint64_t search_sequence_ = 0;
};

// The next older page of the account's conversation list into the store (`cache.loadOlder`).
Task<parvex_core::EngineResult<void>> load_older(std::shared_ptr<Engine> engine,
                                                 std::string account_id);

// The system browser: xdg-open with the URL as its one argument, never through a shell, waited
// for on `pool`.
BrowserOpener system_browser_opener(parvex_base::async::BlockingPool& pool);

// The Gmail web page where the account's vacation responder is set up.
std::string vacation_url(std::string_view email);

// The stored rows as accounts; a store failure is -32603 with its text, not user-facing.
RpcResult<std::vector<Account>> listed_accounts(
    parvex_store::StoreResult<std::vector<parvex_store::AccountRow>> rows);

}  // namespace parvex_rpc::rpc
