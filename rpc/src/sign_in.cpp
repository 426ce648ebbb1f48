// Google sign-in over RPC: `account.connect` and `account.reconnect` start one engine-wide
// sign-in that runs after the answer, `account.connectCancel` cancels it, and the browser step
// opens the authorization page and then waits until the sign-in is cancelled, ended or the engine
// stops. Progress reaches clients only through the operation in the sign-in slot and the raised
// revision.
#include <parvex_base/async/time.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_gmail/sign_in.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "uuid.hpp"

namespace parvex_rpc::rpc {

namespace {

constexpr parvex_diagnostics::Logger kSignInLog{"parvex_rpc::rpc::oauth"};

constexpr std::string_view kDemoOnly =
    "Gmail connection is unavailable in isolated demo mode. Open the product app to connect an "
    "account.";
constexpr std::string_view kFinishInBrowser = "Finish signing in with Google in your browser\u2026";
constexpr std::string_view kSignInCancelled = "Google sign-in was cancelled.";
constexpr std::string_view kNoLongerOpen = "This sign-in is no longer open.";
constexpr std::string_view kSelectGoogleAccount = "Select a Google account to sign in again.";

using parvex_base::async::Watch;
using GmailResultVoid = parvex_gmail::requests::GmailResult<void>;

parvex_gmail::GmailError sign_in_cancelled_error() {
    return parvex_gmail::GmailError::with_message(parvex_gmail::GmailErrorKind::Authentication,
                                                  std::string(kSignInCancelled));
}

// Waits until the watched value is true or its sender is gone.
Task<void> sign_in_until_true(std::shared_ptr<Watch<bool>> watch) {
    auto current = watch->get();
    if (current.value)
        co_return;
    std::uint64_t seen = current.version;
    for (;;) {
        auto changing = watch->changed(seen);
        auto changed = co_await std::move(changing);
        if (!changed || changed->value)
            co_return;
        seen = changed->version;
    }
}

// Waits until the watched value changes at all, or its sender is gone.
Task<void> sign_in_until_changed(std::shared_ptr<Watch<bool>> watch, std::uint64_t seen) {
    auto changing = watch->changed(seen);
    (void)co_await std::move(changing);
}

// One of the three stop signals of a sign-in.
Task<void> sign_in_stopped(std::shared_ptr<Watch<bool>> draining, std::shared_ptr<Watch<bool>> done,
                           std::uint64_t done_seen, std::shared_ptr<Watch<bool>> cancel,
                           std::uint64_t cancel_seen) {
    auto first = parvex_base::async::race(sign_in_until_true(draining),
                                          sign_in_until_changed(done, done_seen));
    auto racing = parvex_base::async::race(std::move(first),
                                           sign_in_until_changed(cancel, cancel_seen));
    (void)co_await std::move(racing);
}

// The browser step: open the page, then keep waiting; the browser's error, or the cancellation
// once a stop signal fires. Never success.
Task<GmailResultVoid> sign_in_browser_then_wait(BrowserOpener opener, std::string url,
                                                std::shared_ptr<Watch<bool>> draining,
                                                std::shared_ptr<Watch<bool>> done,
                                                std::uint64_t done_seen,
                                                std::shared_ptr<Watch<bool>> cancel,
                                                std::uint64_t cancel_seen) {
    if (opener) {
        auto opening = opener(std::move(url));
        auto opened = co_await std::move(opening);
        if (!opened.ok())
            co_return opened;
    }
    auto waiting = sign_in_stopped(draining, done, done_seen, cancel, cancel_seen);
    co_await std::move(waiting);
    co_return parvex_base::Err{sign_in_cancelled_error()};
}

Task<GmailResultVoid> sign_in_browser_step(BrowserOpener opener, std::string url,
                                           std::shared_ptr<Watch<bool>> draining,
                                           std::shared_ptr<Watch<bool>> done,
                                           std::uint64_t done_seen,
                                           std::shared_ptr<Watch<bool>> cancel,
                                           std::uint64_t cancel_seen) {
    // A signal already given counts even before the browser opens.
    auto stopping = sign_in_stopped(draining, done, done_seen, cancel, cancel_seen);
    auto browsing = sign_in_browser_then_wait(std::move(opener), std::move(url), draining, done,
                                              done_seen, cancel, cancel_seen);
    auto racing = parvex_base::async::race(std::move(browsing), std::move(stopping));
    auto outcome = co_await std::move(racing);
    if (outcome.index() == 0)
        co_return std::move(std::get<0>(outcome));
    co_return parvex_base::Err{sign_in_cancelled_error()};
}

// The sign-in itself, after the request was answered.
Task<void> sign_in_task(std::shared_ptr<MailRpc> rpc, std::string operation_id,
                        std::shared_ptr<SignInCancel> cancel, std::shared_ptr<Watch<bool>> done,
                        parvex_gmail::oauth::SignInRoute route, bool reconnect,
                        std::string account_id) {
    auto engine = rpc->engine_handle();
    auto shared = rpc->shared_handle();
    parvex_core::EngineResult<std::string> result = std::string();
    std::optional<std::string> expected;
    bool ready = true;
    if (reconnect) {
        auto session = engine->session(account_id);
        if (!session.ok()) {
            result = parvex_base::Err{std::move(session).error()};
            ready = false;
        } else if (!(*session)->is_gmail()) {
            result = parvex_base::Err{
                parvex_core::EngineError::user_facing(std::string(kSelectGoogleAccount))};
            ready = false;
        } else {
            expected = (*session)->email;
        }
    }
    if (ready) {
        auto connecting = engine->connect_via(std::move(route), cancel->engine_flag(), expected);
        result = co_await std::move(connecting);
    }
    done->close();  // the browser step stops waiting

    if (result.ok() && rpc->account_id() != *result) {
        // The connection that asked moves to the new account, as an account switch would.
        auto locking = rpc->request_lock().exclusive();
        auto guard = co_await std::move(locking);
        if (rpc->account_id() != *result)
            rpc->move_to_account(*result);
    }
    shared->with_sign_in([&](std::optional<ConnectOperationState>& op) {
        if (!op || op->id != operation_id)
            return;
        op->authorization_url.reset();
        if (result.ok()) {
            op->state = "succeeded";
            op->message = "Connected.";
            op->details.reset();
            return;
        }
        const auto& error = result.error();
        const auto* gmail = error.gmail();
        kSignInLog.warn("account_connect_failed",
                        {{"category", "oauth"},
                         {"outcome", "failed"},
                         {"error_kind", error.error_kind()},
                         {"http_status", gmail && gmail->status ? std::int64_t{*gmail->status}
                                                                : std::int64_t{0}}});
        op->state = "failed";
        op->message = error.message();
        op->details = "Error";
    });
    shared->bump();
    if (result.ok()) {
        auto syncing = engine->sync(*result);
        (void)co_await std::move(syncing);  // its outcome reaches the client through the status
    }
}

// The parameters of `account.connectCallback`.
struct ConnectCallbackParams {
    std::string account_id;
    std::string operation_id;
    std::string url;
};

constexpr std::string_view kConnectCallbackKeys[] = {"accountId", "operationId", "url"};

// Found by argument-dependent lookup from the typed-parameter reader.
parvex_base::json::Status read_json(const nlohmann::json& v, ConnectCallbackParams& out) {
    PARVEX_TRY_VOID(parvex_protocol::strict_object(v, kConnectCallbackKeys));
    parvex_base::json::FieldReader r(v);
    r.required("accountId", out.account_id);
    r.required("operationId", out.operation_id);
    r.required("url", out.url);
    return r.finish();
}

}  // namespace

BrowserOpener system_browser_opener(parvex_base::async::BlockingPool& pool) {
    return parvex_gmail::oauth::xdg_open_opener(pool);
}

Task<RpcResult<parvex_protocol::accounts::ConnectStarted>> MailRpc::account_connect(
    const nlohmann::json& params, std::string method) {
    auto decoding = account_params<parvex_protocol::AccountParams>(params);
    auto p = co_await std::move(decoding);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto idle = co_await assert_bulk_idle(); !idle.ok())
        co_return parvex_base::Err{std::move(idle).error()};
    if (!shared_->sign_in_allowed())
        co_return parvex_base::Err{RpcError::user(std::string(kDemoOnly), protocol::kUnavailable)};
    const std::string id = account_id();
    const bool reconnect = method == "account.reconnect";

    auto cancel = std::make_shared<SignInCancel>();
    const std::string operation_id = random_uuid_v4();
    std::optional<parvex_protocol::snapshot::ConnectOperation> running;
    std::optional<parvex_protocol::snapshot::ConnectOperation> started;
    shared_->with_sign_in([&](std::optional<ConnectOperationState>& op) {
        if (op && op->state == "running") {
            running = op->summary();
            return;
        }
        ConnectOperationState fresh;
        fresh.id = operation_id;
        fresh.message = std::string(kFinishInBrowser);
        fresh.state = "running";
        fresh.cancel = cancel;
        started = fresh.summary();
        op = std::move(fresh);
    });
    if (running) {
        auto [account, revision] = stamped();
        co_return parvex_protocol::accounts::ConnectStarted{std::move(account), revision, false,
                                                            std::move(*running)};
    }

    // The browser step's three signals, as they stand now: a change from here on counts.
    auto done = std::make_shared<Watch<bool>>(false);
    auto draining = std::shared_ptr<Watch<bool>>(shared_, &shared_->draining());
    auto cancel_signal = std::shared_ptr<Watch<bool>>(cancel, &cancel->signal());
    const auto done_seen = done->get().version;
    const auto cancel_seen = cancel_signal->get().version;
    parvex_gmail::oauth::LoopbackRoute loopback;
    loopback.open_browser = [opener = shared_->browser_opener(), draining, done, done_seen,
                             cancel_signal, cancel_seen](std::string url) {
        return sign_in_browser_step(opener, std::move(url), draining, done, done_seen,
                                    cancel_signal, cancel_seen);
    };
    shared_->spawn_background(engine_->runtime(),
                              sign_in_task(shared_from_this(), operation_id, cancel, done,
                                           parvex_gmail::oauth::SignInRoute{std::move(loopback)},
                                           reconnect, id));
    shared_->bump();
    auto [account, revision] = stamped();
    co_return parvex_protocol::accounts::ConnectStarted{std::move(account), revision, true,
                                                        std::move(*started)};
}

Task<RpcResult<parvex_protocol::extras::Confirmed>> MailRpc::account_connect_cancel(
    const nlohmann::json& params) {
    auto p = params::typed_params<parvex_protocol::accounts::ConnectCancelParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    const auto gone = [] {
        return parvex_base::Err{RpcError::user(std::string(kNoLongerOpen), protocol::kUnavailable)};
    };
    std::string operation_id;
    if (!p->operation_id) {
        auto running = shared_->with_sign_in([](std::optional<ConnectOperationState>& op) {
            return op && op->state == "running" ? std::optional<std::string>(op->id)
                                                : std::nullopt;
        });
        if (!running)
            co_return gone();
        operation_id = *running;
    } else if (!*p->operation_id) {
        co_return parvex_base::Err{RpcError::invalid()};
    } else {
        auto checked = actions::checked(**p->operation_id, 64, false);
        if (!checked.ok())
            co_return parvex_base::Err{std::move(checked).error()};
        operation_id = std::move(checked).value();
    }
    const bool confirmed_cancel =
        shared_->with_sign_in([&](std::optional<ConnectOperationState>& op) {
            if (!op || op->id != operation_id)
                return false;
            if (!op->cancel->cancel())
                return false;
            if (op->state == "running") {
                op->state = "failed";
                op->message = std::string(kSignInCancelled);
                op->details = "Error";
            }
            return true;
        });
    if (!confirmed_cancel)
        co_return gone();
    shared_->bump();
    co_return confirmed(true);
}

Task<RpcResult<parvex_protocol::extras::Confirmed>> MailRpc::account_connect_callback(
    const nlohmann::json& params) {
    auto p = params::typed_params<ConnectCallbackParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    if (auto same = same_account(p->account_id); !same.ok())
        co_return parvex_base::Err{std::move(same).error()};
    if (auto c = actions::checked(p->operation_id, 64, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    if (auto c = actions::checked(p->url, 16384, false); !c.ok())
        co_return parvex_base::Err{std::move(c).error()};
    // No sign-in of this engine waits for a redirect handed over by the client.
    co_return parvex_base::Err{RpcError::user(std::string(kNoLongerOpen), protocol::kUnavailable)};
}

}  // namespace parvex_rpc::rpc
