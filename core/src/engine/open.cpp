// Opening the engine: the store, sessions of the stored accounts with their credentials, sends
// the previous run confirmed but did not finish, and, for a demo launch, the demo mailbox.
#include "parvex_core/demo/demo.hpp"
#include "parvex_core/documents/previews.hpp"
#include "parvex_core/engine/engine.hpp"

#include <parvex_diagnostics/log.hpp>
#include <parvex_model/send_state.hpp>
#include <parvex_store/attachments.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/parts.hpp>
#include <parvex_store/preferences.hpp>
#include <parvex_store/scheduled.hpp>
#include <parvex_store/schema.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace parvex_core::engine {

using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr parvex_diagnostics::Logger kOpenLog{"parvex_core::engine"};

constexpr std::string_view kSchemaNotRecognized =
    "The existing mailbox schema is not recognized. Its data was preserved.";
constexpr std::string_view kDemoOnly =
    "The native preview requires a demo-only database. Its data was preserved.";

// A confirmed send as stored: its payload still as text, so that one unreadable payload is
// handled on its own instead of failing the whole read.
struct ConfirmedSend {
    std::string id;
    std::optional<std::string> draft_id;
    std::optional<std::string> message_id;
    std::string payload;
};

StoreResult<std::vector<ConfirmedSend>> read_confirmed_sends(Connection& db,
                                                             std::string_view account_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT id, draft_id, message_id, payload FROM operations WHERE "
                                "account_id = ?1 AND kind = 'send' AND state = 'confirmed' "
                                "ORDER BY rowid"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    std::vector<ConfirmedSend> out;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.push_back(ConfirmedSend{stmt.text(0), stmt.opt_text(1), stmt.opt_text(2),
                                    stmt.text(3)});
    }
    return out;
}

StoreResult<void> mark_send_failed(Connection& db, std::string_view account_id,
                                   std::string_view id) {
    return db.execute(
        "UPDATE operations SET state = 'failed' WHERE account_id = ?1 AND id = ?2 AND kind = "
        "'send' AND state = 'confirmed'",
        account_id, id);
}

// Finishes the sends of one account that Gmail confirmed but the previous run did not finish
// applying locally. A payload that cannot be read is logged and marked failed: one damaged row
// must not keep the engine from opening.
Task<EngineResult<void>> recover_confirmed(std::shared_ptr<Engine> engine,
                                           std::shared_ptr<Session> session) {
    auto lock_locking = session->mailbox_lock.lock();
    auto lock = co_await std::move(lock_locking);
    auto reading = parvex_store::co_with(engine->store(), [a = session->account_id](Connection& db) {
        return read_confirmed_sends(db, a);
    });
    auto sends = co_await std::move(reading);
    if (!sends.ok())
        co_return parvex_base::Err{EngineError(std::move(sends).error())};
    for (auto& row : *sends) {
        std::optional<nlohmann::json> json;
        try {
            json = nlohmann::json::parse(row.payload);
        } catch (const nlohmann::json::exception&) {
        }
        auto decoded = json ? parvex_model::send_state::SentPayload::decode(*json)
                            : parvex_base::Result<parvex_model::send_state::SentPayload,
                                                  parvex_model::ModelError>(parvex_base::Err{
                                  parvex_model::ModelError(parvex_model::ModelError::Kind::InvalidReceipt)});
        if (!decoded.ok()) {
            kOpenLog.warn("confirmed_send_unreadable", {{"category", "delivery"},
                                                        {"account_id", session->account_id},
                                                        {"operation_id", row.id},
                                                        {"outcome", "failed"},
                                                        {"error_kind", "model"}});
            auto marking = parvex_store::co_atomic(
                engine->store(), [a = session->account_id, id = row.id](Connection& db) {
                    return mark_send_failed(db, a, id);
                });
            auto marked = co_await std::move(marking);
            if (!marked.ok())
                co_return parvex_base::Err{EngineError(std::move(marked).error())};
            continue;
        }
        auto payload = std::move(decoded).value();
        if (!payload.cache_applied.value_or(false)) {
            parvex_model::operation::Operation op;
            op.id = row.id;
            op.account_id = session->account_id;
            op.kind = parvex_model::operation::OperationKind::Send;
            op.state = parvex_model::operation::SendState::Confirmed;
            op.draft_id = row.draft_id;
            op.message_id = row.message_id;
            op.payload = std::move(*json);
            auto confirming = engine->hooks().confirm_send(engine, session, std::move(op), payload);
            (void)co_await std::move(confirming);  // its failure is dropped
            continue;
        }
        if (!row.draft_id)
            continue;
        // The sent copy is in place; a local draft that still equals what was sent goes.
        auto cleaning = parvex_store::co_with(
            engine->store(), [a = session->account_id, draft_id = *row.draft_id,
                              payload](Connection& db) -> StoreResult<void> {
                PARVEX_TRY(draft, parvex_store::drafts::read_draft(db, a, draft_id));
                if (!draft)
                    return {};
                PARVEX_TRY(thread, parvex_store::mailbox::read_thread(db, a,
                                                                      payload.receipt.thread_id));
                if (!thread)
                    return {};
                const bool holds = std::any_of(
                    thread->messages.begin(), thread->messages.end(),
                    [&](const auto& m) { return m.id == payload.receipt.id; });
                if (holds && parvex_model::send_state::same_draft(*draft, payload.draft))
                    return parvex_store::drafts::delete_draft(db, a, draft_id);
                return {};
            });
        auto cleaned = co_await std::move(cleaning);
        if (!cleaned.ok())
            co_return parvex_base::Err{EngineError(std::move(cleaned).error())};
    }
    co_return EngineResult<void>{};
}

// ---- the check of earlier databases (demo launches) ----

struct EarlierAccounts {
    bool too_new = false;
    bool unrecognized = false;
    std::vector<std::pair<std::string, std::string>> accounts;  // (id, mode)
};

// No table, index, view or trigger, and schema version 0.
StoreResult<bool> earlier_schema_is_empty(Connection& db) {
    PARVEX_TRY(objects, db.query_int("SELECT count(*) FROM sqlite_master"));
    PARVEX_TRY(version, db.query_int("PRAGMA user_version"));
    return objects.value_or(0) == 0 && version.value_or(0) == 0;
}

EarlierAccounts read_earlier_accounts(const std::string& dir) {
    namespace fs = std::filesystem;
    EarlierAccounts out;
    for (std::string_view name : {"mail-v2.sqlite", "mail-v1.sqlite"}) {
        const fs::path path = fs::path(dir) / name;
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            if (fs::exists(fs::path(dir) / (std::string(name) + "-wal"), ec) ||
                fs::exists(fs::path(dir) / (std::string(name) + "-shm"), ec)) {
                out.unrecognized = true;  // a journal without its database
                return out;
            }
            continue;
        }
        auto db = Connection::open(path.string(), 0x00000001 /* read-only */ | 0x00008000 /* no mutex */);
        if (!db.ok()) {
            out.unrecognized = true;
            return out;
        }
        if (name == "mail-v2.sqlite") {
            auto newer = parvex_store::schema::refuse_newer(*db);
            if (!newer.ok()) {
                if (newer.error().is<parvex_store::StoreError::TooNew>())
                    out.too_new = true;
                else
                    out.unrecognized = true;
                return out;
            }
            // A first launch of an earlier build, stopped before its migrations committed, left
            // a database with no schema at all (and maybe a log of uncommitted pages). It holds
            // nothing to preserve: opening the store makes it whole. A database with any table
            // of its own is judged by its accounts as before.
            auto empty = earlier_schema_is_empty(*db);
            if (!empty.ok()) {
                out.unrecognized = true;
                return out;
            }
            if (*empty)
                continue;
        }
        auto stmt = db->prepare_uncached("SELECT id, mode FROM accounts");
        if (!stmt.ok()) {
            out.unrecognized = true;
            return out;
        }
        for (;;) {
            auto row = stmt->step();
            if (!row.ok()) {
                out.unrecognized = true;
                return out;
            }
            if (!*row)
                break;
            if (stmt->is_null(0) || stmt->is_null(1)) {
                out.unrecognized = true;
                return out;
            }
            out.accounts.emplace_back(stmt->text(0), stmt->text(1));
        }
    }
    return out;
}

// ---- the demo mailbox ----

// Writes the primary demo account whole, in one transaction: an empty store before, and after
// either everything or (on any failure) nothing, so that a later launch seeds it again.
StoreResult<bool> seed_primary(Connection& db, std::int64_t now) {
    PARVEX_TRY(accounts, parvex_store::accounts(db));
    if (!accounts.empty())
        return false;
    const std::string id(demo::kPrimaryAccount);
    PARVEX_TRY_VOID(parvex_store::ensure_account(db, id, demo::kPrimaryAddress, "demo"));
    const auto labels = demo::demo_labels();
    PARVEX_TRY_VOID(parvex_store::cache::save_mail_labels(db, id, labels));
    const auto threads = demo::demo_threads(now);
    PARVEX_TRY_VOID(parvex_store::mailbox::merge_threads(db, id, threads));
    for (auto& [attachment, bytes] : demo::demo_kept_parts(threads)) {
        parvex_store::parts::Bytes data(bytes.begin(), bytes.end());
        std::vector<parvex_store::parts::KeptPart> kept;
        const std::string message_id = attachment.message_id;
        kept.emplace_back(std::move(attachment), std::move(data));
        PARVEX_TRY(saved, parvex_store::parts::save_parts(db, id, message_id, std::move(kept), true));
        (void)saved;
    }
    PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, "send-identities:" + id,
                                                         demo::send_identities_json()));
    PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, "account-full-name:" + id,
                                                         std::string(demo::kUserName)));
    return true;
}

StoreResult<bool> seed_second(Connection& db, std::int64_t now) {
    PARVEX_TRY(accounts, parvex_store::accounts(db));
    for (const auto& a : accounts) {
        if (a.id == demo::kSecondAccount)
            return false;
    }
    const std::string id(demo::kSecondAccount);
    PARVEX_TRY_VOID(parvex_store::ensure_account(db, id, demo::kSecondAddress, "demo"));
    const std::vector<parvex_model::mail::Thread> arrivals = {
        demo::arrival(0, now), demo::arrival(1, now - 3'600'000),
        demo::arrival(2, now - 7'200'000)};
    PARVEX_TRY_VOID(parvex_store::mailbox::merge_threads(db, id, arrivals));
    return true;
}

}  // namespace

Task<EngineResult<std::shared_ptr<Engine>>> Engine::open(parvex_base::async::Runtime& runtime,
                                                         std::string data_dir,
                                                         EngineConfig config) {
    auto opening = runtime.blocking().run(
        [dir = std::move(data_dir)] { return parvex_store::Store::open(dir); });
    auto opened = co_await std::move(opening);
    if (!opened.ok())
        co_return parvex_base::Err{EngineError(std::move(opened).error())};
    auto store = std::move(opened).value();
    auto engine = make(runtime, store, std::move(config));
    // Temporary preview files of an earlier run go before the cache's size is ever counted.
    auto sweeping =
        runtime.blocking().run([root = std::filesystem::path(engine->data_dir()) / "thumbnails"] {
            thumbnails::sweep_render_leftovers(root);
        });
    co_await std::move(sweeping);
    if (auto overlay = engine->hooks().pending_on_top())
        store.set_overlay(std::move(*overlay));

    auto marking = parvex_store::co_atomic(
        store, [](Connection& db) { return parvex_store::scheduled::mark_interrupted_sends(db); });
    auto marked = co_await std::move(marking);
    if (!marked.ok())
        co_return parvex_base::Err{EngineError(std::move(marked).error())};

    auto listing = parvex_store::co_with(store, [](Connection& db) {
        return parvex_store::accounts(db);
    });
    auto accounts = co_await std::move(listing);
    if (!accounts.ok())
        co_return parvex_base::Err{EngineError(std::move(accounts).error())};

    std::vector<std::shared_ptr<Session>> sessions;
    for (const auto& row : *accounts) {
        auto installing = engine->install_session(row.id, row.email, row.mode);
        auto installed = co_await std::move(installing);
        if (!installed.ok())
            co_return parvex_base::Err{std::move(installed).error()};
        auto s = std::move(installed).value();
        if (s->is_gmail()) {
            auto restoring = engine->restore(s);
            co_await std::move(restoring);
        }
        sessions.push_back(std::move(s));
    }

    for (const auto& s : sessions) {
        auto recovering = recover_confirmed(engine, s);
        auto recovered = co_await std::move(recovering);
        if (!recovered.ok())
            co_return parvex_base::Err{std::move(recovered).error()};
    }

    for (const auto& s : sessions) {
        auto reclaiming = parvex_store::co_atomic(store, [a = s->account_id](Connection& db) {
            return parvex_store::attachments::reclaim_attachments(db, a, std::nullopt);
        });
        auto reclaimed = co_await std::move(reclaiming);
        if (!reclaimed.ok()) {
            kOpenLog.warn("reclaim_attachments_failed",
                          {{"category", "attachments"},
                           {"account_id", s->account_id},
                           {"outcome", "failed"},
                           {"error_kind", EngineError(reclaimed.error()).error_kind()}});
        }
    }

    kOpenLog.info("engine_opened", {{"category", "engine"},
                                    {"outcome", "ok"},
                                    {"account_count", accounts->size()}});
    co_return engine;
}

Task<EngineResult<std::shared_ptr<Engine>>> Engine::open_for_launch(
    parvex_base::async::Runtime& runtime, LaunchSettings settings, EngineConfig config) {
    const bool product = settings.is_product();
    if (!product) {
        auto checking = runtime.blocking().run(
            [dir = settings.data_dir] { return read_earlier_accounts(dir); });
        auto earlier = co_await std::move(checking);
        if (earlier.too_new)
            co_return parvex_base::Err{
                EngineError(parvex_store::StoreError{parvex_store::StoreError::TooNew{}})};
        if (earlier.unrecognized)
            co_return parvex_base::Err{EngineError::user_facing(std::string(kSchemaNotRecognized))};
        for (const auto& pair : earlier.accounts) {
            const bool demo_pair =
                pair.second == "demo" &&
                (pair.first == demo::kPrimaryAccount || pair.first == demo::kSecondAccount);
            if (!demo_pair)
                co_return parvex_base::Err{EngineError::user_facing(std::string(kDemoOnly))};
        }
    }

    auto opening = open(runtime, settings.data_dir, std::move(config));
    auto opened = co_await std::move(opening);
    if (!opened.ok() || product)
        co_return opened;
    auto engine = std::move(opened).value();

    auto seeding = parvex_store::co_atomic(
        engine->store(), [now = engine->now()](Connection& db) { return seed_primary(db, now); });
    auto seeded = co_await std::move(seeding);
    if (!seeded.ok())
        co_return parvex_base::Err{EngineError(std::move(seeded).error())};
    if (*seeded) {
        auto installing = engine->install_session(std::string(demo::kPrimaryAccount),
                                                  std::string(demo::kPrimaryAddress), "demo");
        auto installed = co_await std::move(installing);
        if (!installed.ok())
            co_return parvex_base::Err{std::move(installed).error()};
    }

    if (settings.second_demo_account) {
        auto second = parvex_store::co_atomic(
            engine->store(), [now = engine->now()](Connection& db) { return seed_second(db, now); });
        auto written = co_await std::move(second);
        if (!written.ok())
            co_return parvex_base::Err{EngineError(std::move(written).error())};
        if (*written) {
            auto installing = engine->install_session(std::string(demo::kSecondAccount),
                                                      std::string(demo::kSecondAddress), "demo");
            auto installed = co_await std::move(installing);
            if (!installed.ok())
                co_return parvex_base::Err{std::move(installed).error()};
        }
    }
    co_return engine;
}

}  // namespace parvex_core::engine
