// Mailbox rules: mail of blocked senders goes to Spam and muted conversations leave the Inbox,
// each change through the ordinary local-first path, marked as a sender-rule change.
#include <algorithm>
#include <set>

#include "parvex_core/triage/actions.hpp"
#include "parvex_core/triage/rules.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_store/awaitable.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"
#include "parvex_store/preferences.hpp"

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_core::triage {

using parvex_model::label_progress::LabelProgress;
using parvex_model::operation::SendState;
using parvex_model::preferences::MailPreferences;
using parvex_model::triage::SenderRule;
using parvex_store::Connection;
using parvex_store::StoreResult;
namespace ops = parvex_store::operations;

namespace {

// The conversation as the rules leave it: blocked senders' mail in Spam, muted ones out of the
// Inbox, messages whose sender-rule change Gmail refused as they are.
Thread rules_applied(const Thread& before, const std::vector<SenderRule>& rules,
                     const std::set<std::string>& refused) {
    Thread after = parvex_model::triage::apply_inbox_rules(before, rules);
    for (auto& m : after.messages) {
        if (refused.count(m.id) == 0)
            continue;
        auto kept = std::find_if(before.messages.begin(), before.messages.end(),
                                 [&](const auto& b) { return b.id == m.id; });
        if (kept != before.messages.end())
            m = *kept;
    }
    return parvex_model::labels::change_labels(after, {}, {});
}

bool rules_change(const Thread& before, const std::vector<SenderRule>& rules,
                  const std::set<std::string>& refused) {
    return !parvex_model::labels::message_changes(before, rules_applied(before, rules, refused))
                .empty();
}

struct RulesInput {
    std::vector<SenderRule> rules;
    std::set<std::string> refused;
    std::vector<Thread> threads;
};

// The rules, the messages whose sender-rule change Gmail refused (until a rule clears the
// refusal) and the stored conversations.
StoreResult<RulesInput> rules_read(Connection& db, const std::string& account_id) {
    RulesInput in;
    PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account_id));
    in.rules = prefs.blocked_senders;
    PARVEX_TRY(refused,
               ops::query_operations(db, account_id, ops::kRefusedSenderRules, std::nullopt));
    for (const auto& op : refused) {
        const LabelProgress p = LabelProgress::of(op);
        if (p.sender_rule && p.refused && !p.refusal_cleared)
            in.refused.insert(*p.refused);
    }
    // Which conversations the rules change is decided by labels, senders and the mute flag:
    // the list form (without message contents) tells, and only those are read in full.
    PARVEX_TRY(listed, parvex_store::mailbox::read_threads(db, account_id, std::nullopt, true));
    std::vector<std::string> changing;
    for (const auto& t : listed) {
        if (rules_change(t, in.rules, in.refused))
            changing.push_back(t.id);
    }
    if (changing.empty())
        return in;
    PARVEX_TRY(threads, parvex_store::mailbox::read_threads(db, account_id, changing, false));
    in.threads = std::move(threads);
    return in;
}

// Reads the preferences, changes the blocked-sender list with `edit`, saves it and marks the
// refusals the rule clears; answers whether the list became shorter.
Task<EngineResult<bool>> rules_save(Engine& engine, std::string account_id, SenderRule rule,
                                    bool block) {
    auto transaction = parvex_store::co_atomic(
        engine.store(),
        [account_id = std::move(account_id), rule, block](Connection& db) -> StoreResult<bool> {
            PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, account_id));
            const std::size_t before = prefs.blocked_senders.size();
            std::erase(prefs.blocked_senders, rule);
            const bool shorter = prefs.blocked_senders.size() < before;
            if (block)
                prefs.blocked_senders.push_back(rule);
            PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, account_id, prefs));
            // Only refused sender-rule changes can be cleared: the others are not read.
            PARVEX_TRY(refused, ops::query_operations(db, account_id, ops::kRefusedSenderRules,
                                                      std::nullopt));
            for (const auto& op : actions::rules::cleared_refusals(std::move(refused), rule))
                PARVEX_TRY_VOID(ops::put_operation(db, op));
            return shorter;
        });
    auto done = co_await std::move(transaction);
    if (!done.ok())
        co_return EngineResult<bool>{parvex_base::Err{EngineError(std::move(done).error())}};
    co_return EngineResult<bool>{*done};
}

}  // namespace

Task<EngineResult<void>> apply_rules_locked(Engine& engine, std::shared_ptr<Session> session,
                                            std::uint32_t context) {
    using R = EngineResult<void>;
    auto job = parvex_store::co_with(
        engine.store(),
        [account_id = session->account_id](Connection& db) { return rules_read(db, account_id); });
    auto read = co_await std::move(job);
    if (!read.ok())
        co_return R{parvex_base::Err{EngineError(std::move(read).error())}};
    RulesInput in = std::move(read).value();
    // The conversations in the order the store lists them, as the pass walks them.
    for (auto& before : in.threads) {
        Thread after = rules_applied(before, in.rules, in.refused);
        auto changes = parvex_model::labels::message_changes(before, after);
        if (changes.empty())
            continue;
        std::vector<std::string> add;
        std::vector<std::string> remove;
        for (const auto& c : changes) {
            add.insert(add.end(), c.add.begin(), c.add.end());
            remove.insert(remove.end(), c.remove.begin(), c.remove.end());
        }
        std::string id = before.id;
        auto applying =
            apply_change_tagged(engine, *session, std::move(id), std::move(add), std::move(remove),
                                before, std::move(after), context, true, true);
        auto kept = co_await std::move(applying);
        if (!kept.ok())
            co_return R{parvex_base::Err{std::move(kept).error()}};
        if (!*kept)
            co_return R{parvex_base::Err{EngineError::user_facing(std::string(kRulesFailed))}};
    }
    co_return R{};
}

Task<EngineResult<BlockOutcome>> block_sender(std::shared_ptr<Engine> engine,
                                              std::string account_id, SenderRule rule) {
    using R = EngineResult<BlockOutcome>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    auto session = std::move(found).value();
    auto rules_save_task = rules_save(*engine, account_id, rule, true);
    auto saved = co_await std::move(rules_save_task);
    if (!saved.ok())
        co_return R{parvex_base::Err{std::move(saved).error()}};
    // From here on the rule stands: a failure below is part of the answer, not an error.
    auto lock = co_await session->mailbox_lock.lock();
    auto applying = apply_rules_locked(*engine, session, kInteractiveContext);
    auto applied = co_await std::move(applying);
    lock.unlock();
    engine->changed(account_id);
    BlockOutcome outcome;
    if (!applied.ok())
        outcome.rules_error = std::move(applied).error();
    co_return R{std::move(outcome)};
}

Task<EngineResult<bool>> unblock_sender(std::shared_ptr<Engine> engine, std::string account_id,
                                        SenderRule rule) {
    using R = EngineResult<bool>;
    auto found = engine->session(account_id);
    if (!found.ok())
        co_return R{parvex_base::Err{std::move(found).error()}};
    auto rules_save_task_2 = rules_save(*engine, account_id, std::move(rule), false);
    auto saved = co_await std::move(rules_save_task_2);
    if (!saved.ok())
        co_return R{parvex_base::Err{std::move(saved).error()}};
    engine->changed(account_id);
    co_return R{*saved};
}

}  // namespace parvex_core::triage
