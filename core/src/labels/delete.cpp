// Deleting a user label with every label nested under it: a pre-check without lock, the marking
// guard, the re-check under the account's locks, then one Gmail request and one store
// transaction per label, deepest first, stopping at the first failure.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/labels/labels.hpp"

#include <parvex_gmail/client.hpp>
#include <parvex_gmail/sync.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_core::labels::Row;
using parvex_model::labels::MailLabel;

namespace {

constexpr std::uint32_t kLabelDeleteContext = 0;

std::string deleted_count_text(std::size_t done, std::size_t total, const std::string& why) {
    return std::to_string(done) + " of " + std::to_string(total) + " labels were deleted. " + why;
}

}  // namespace

Task<EngineResult<std::vector<Row>>> Engine::label_rows(std::shared_ptr<Session> s,
                                                        std::string name, std::string new_name,
                                                        std::set<std::string> expected) {
    if (s->mode != "demo") {
        if (!s->gmail())
            co_return parvex_base::Err{EngineError::not_connected()};
        auto refreshing = refresh_labels(s->account_id, LabelRefresh::Now);
        auto refreshed = co_await std::move(refreshing);
        if (!refreshed.ok())
            co_return parvex_base::Err{std::move(refreshed).error()};
        if (!*refreshed)
            co_return parvex_base::Err{labels::unlisted()};
    }
    auto reading = directory(s);
    auto dir = co_await std::move(reading);
    if (!dir.ok())
        co_return parvex_base::Err{std::move(dir).error()};
    co_return labels::checked_rows(*dir, name, new_name, expected);
}

Task<EngineResult<std::vector<std::string>>> Engine::delete_label(std::string account_id,
                                                                  std::string name,
                                                                  std::set<std::string> expected) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    const bool demo = s->mode == "demo";

    // Pre-check, without lock, on the directory as the engine knows it.
    if (!demo) {
        auto client = s->gmail();
        if (!client)
            co_return parvex_base::Err{EngineError::not_connected()};
        if (client->cooldown_until() > now())
            co_return parvex_base::Err{labels::unlisted()};
    }
    auto reading = read_labels(account_id);
    auto known = co_await std::move(reading);
    if (!known.ok())
        co_return parvex_base::Err{std::move(known).error()};
    auto first = labels::checked_rows(*known, name, name, expected);
    if (!first.ok()) {
        // Labels another deletion is still removing may already be gone from the client's view.
        const auto deleting = s->deleting_labels();
        auto others = *known;
        std::erase_if(others, [&](const MailLabel& l) { return deleting.contains(l.id); });
        auto second = labels::checked_rows(others, name, name, expected);
        if (!second.ok())
            co_return parvex_base::Err{std::move(first).error()};
        first = std::move(second);
    }
    auto prefs_reading = read_preferences(account_id);
    auto prefs = co_await std::move(prefs_reading);
    if (!prefs.ok())
        co_return parvex_base::Err{std::move(prefs).error()};
    if (auto searched = labels::refuse_searched(prefs->splits, *first); !searched.ok())
        co_return parvex_base::Err{std::move(searched).error()};
    std::vector<std::string> marked;
    for (const auto& [label, _] : *first)
        marked.push_back(label.id);

    // Released in reverse order: preferences, mailbox, then the marks.
    labels::Deleting guard(shared_from_this(), s, std::move(marked));
    auto mailbox_locking = s->mailbox_lock.lock();
    auto mailbox_held = co_await std::move(mailbox_locking);

    auto checking = label_rows(s, name, name, expected);
    auto checked = co_await std::move(checking);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    auto rows = std::move(checked).value();

    auto prefs_locking = s->preferences_lock.lock();
    auto prefs_held = co_await std::move(prefs_locking);
    auto stored_reading = preferences(account_id);
    auto stored = co_await std::move(stored_reading);
    if (!stored.ok())
        co_return parvex_base::Err{std::move(stored).error()};
    if (auto searched = labels::refuse_searched(stored->splits, rows); !searched.ok())
        co_return parvex_base::Err{std::move(searched).error()};

    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return labels::label_depth(a.first) > labels::label_depth(b.first);
    });

    std::shared_ptr<GmailClient> client;
    if (!demo) {
        client = s->gmail();
        if (!client)
            co_return parvex_base::Err{EngineError::not_connected()};
        auto verifying = verify_identity(client, kLabelDeleteContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok())
            co_return parvex_base::Err{std::move(verified).error()};
    }

    std::set<std::string> deleted;
    std::optional<EngineError> failure;
    for (const auto& [label, _] : rows) {
        if (client) {
            auto sending = client->safe_request<parvex_gmail::client::NoAnswer>(
                "users/me/labels/" + parvex_gmail::sync::path_segment(label.id), {},
                std::nullopt, parvex_gmail::requests::Ticket::make(kLabelDeleteContext),
                "DELETE", 1, 0);
            auto sent = co_await std::move(sending);
            if (!sent.ok() && sent.error().status != 404) {
                failure = labels::request_error(std::move(sent).error(), label.name, label.name,
                                                "deleted");
                break;
            }
        }
        s->record_deleted_label(label.id);
        deleted.insert(label.id);
        s->backfill.labels.with([&](std::vector<MailLabel>& held) {
            std::erase_if(held, [&](const MailLabel& l) { return l.id == label.id; });
        });
        prune_undo_labels(s->account_id, {label.id});
        auto removing = parvex_store::co_call(store_.delete_mail_labels(s->account_id, {label.id}));
        auto removed = co_await std::move(removing);
        if (!removed.ok()) {
            failure = EngineError(std::move(removed).error());
            break;
        }
    }

    if (!failure)
        co_return std::vector<std::string>(deleted.begin(), deleted.end());
    if (!demo) {
        auto refreshing = refresh_labels(s->account_id, LabelRefresh::Now);
        (void)co_await std::move(refreshing);
    }
    if (deleted.empty())
        co_return parvex_base::Err{std::move(*failure)};
    co_return parvex_base::Err{EngineError::user_facing(
        deleted_count_text(deleted.size(), rows.size(), failure->message()))};
}

}  // namespace parvex_core::engine
