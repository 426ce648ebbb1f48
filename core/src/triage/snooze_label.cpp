// The app's snooze label "Parvex/Snoozed" (under "Parvex"): found in the account's directory,
// confirmed or made on Gmail once per run, made up locally for the demo mailbox.
#include <algorithm>

#include "parvex_core/triage/actions.hpp"
#include "parvex_model/snooze.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/cache.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::reminders {

using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;
using parvex_model::snooze::kAppLabelName;
using parvex_model::snooze::kSnoozeLabelName;
using parvex_store::Connection;

namespace {

constexpr std::string_view kDifferentLabel = "Gmail returned a different label.";
constexpr std::uint32_t kUserContext = 0x000100;

MailLabel snooze_demo_label(std::string_view name) {
    return MailLabel{parvex_model::snooze::demo_label_id(name), std::string(name), LabelType::User,
                     std::nullopt};
}

// Stores the directory, then makes it the session's own.
parvex_base::async::Task<EngineResult<void>> snooze_save(engine::Engine& engine,
                                                         engine::Session& session,
                                                         std::vector<MailLabel> merged) {
    auto transaction = parvex_store::co_atomic(
        engine.store(), [account_id = session.account_id, merged](Connection& db) {
            return parvex_store::cache::save_mail_labels(db, account_id, merged);
        });
    auto saved = co_await std::move(transaction);
    if (!saved.ok())
        co_return EngineResult<void>{parvex_base::Err{EngineError(std::move(saved).error())}};
    session.backfill.labels.set(std::move(merged));
    session.snooze_label_confirmed.store(true, std::memory_order_release);
    co_return EngineResult<void>{};
}

struct SnoozeMade {
    std::string id;
    std::vector<MailLabel> merged;
};

// Confirms or creates the label on Gmail.
parvex_base::async::Task<EngineResult<SnoozeMade>> snooze_on_gmail(
    engine::Engine& engine, std::shared_ptr<engine::GmailClient> client,
    const std::vector<MailLabel>& directory, bool known) {
    using R = EngineResult<SnoozeMade>;
    auto verify_identity_task = engine.verify_identity(client, kUserContext);
    auto verified = co_await std::move(verify_identity_task);
    if (!verified.ok())
        co_return R{parvex_base::Err{std::move(verified).error()}};
    std::vector<MailLabel> created;
    const bool has_app_name = std::any_of(directory.begin(), directory.end(), [](const auto& l) {
        return parvex_model::snooze::is_app_label_name(l.name);
    });
    if (!known && !has_app_name) {
        auto create_label_task =
            client->create_label(std::string(kAppLabelName), std::nullopt, kUserContext);
        auto parent = co_await std::move(create_label_task);
        if (parent.ok())
            created.push_back(std::move(parent).value());
    }
    auto create_label_task_2 =
        client->create_label(std::string(kSnoozeLabelName), std::nullopt, kUserContext);
    auto made = co_await std::move(create_label_task_2);
    if (!made.ok())
        co_return R{parvex_base::Err{EngineError(std::move(made).error())}};
    if (made->type != LabelType::User || !parvex_model::snooze::is_app_label_name(made->name))
        co_return R{parvex_base::Err{EngineError::user_facing(std::string(kDifferentLabel))}};
    std::string id = made->id;
    created.push_back(std::move(made).value());
    co_return R{SnoozeMade{std::move(id), parvex_model::snooze::with_labels(directory, created)}};
}

}  // namespace

parvex_base::async::Task<EngineResult<std::string>> ensure_snooze_label(
    engine::Engine& engine, std::shared_ptr<engine::Session> session) {
    using R = EngineResult<std::string>;
    auto directory_task = engine.directory(session);
    auto read = co_await std::move(directory_task);
    if (!read.ok())
        co_return R{parvex_base::Err{std::move(read).error()}};
    const std::vector<MailLabel> directory = std::move(read).value();
    const auto known = parvex_model::snooze::snooze_label_id(directory);
    const bool confirmed = session->snooze_label_confirmed.load(std::memory_order_acquire);
    std::shared_ptr<engine::GmailClient> client;
    if (session->is_gmail())
        client = session->gmail();

    if (known && (confirmed || !client))
        co_return R{*known};
    if (!known && !client) {
        if (session->is_gmail())
            co_return R{parvex_base::Err{EngineError::not_connected()}};
        std::vector<MailLabel> merged = parvex_model::snooze::with_labels(
            directory, {snooze_demo_label(kAppLabelName), snooze_demo_label(kSnoozeLabelName)});
        auto snooze_save_task = snooze_save(engine, *session, std::move(merged));
        auto saved = co_await std::move(snooze_save_task);
        if (!saved.ok())
            co_return R{parvex_base::Err{std::move(saved).error()}};
        co_return R{parvex_model::snooze::demo_label_id(kSnoozeLabelName)};
    }

    auto making = snooze_on_gmail(engine, client, directory, known.has_value());
    auto made = co_await std::move(making);
    if (made.ok()) {
        auto snooze_save_task_2 = snooze_save(engine, *session, std::move(made->merged));
        auto saved = co_await std::move(snooze_save_task_2);
        if (!saved.ok())
            co_return R{parvex_base::Err{std::move(saved).error()}};
        co_return R{std::move(made->id)};
    }
    if (known)
        co_return R{*known};
    std::string text = "Could not create the " + std::string(kSnoozeLabelName) +
                       " label: " + made.error().message();
    engine.tell(session->account_id, text);
    co_return R{parvex_base::Err{EngineError::user_facing(std::move(text))}};
}

}  // namespace parvex_core::reminders
