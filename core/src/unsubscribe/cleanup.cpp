// The Inbox clean-up by sender after an unsubscribe: every Inbox message of one address marked
// Done or moved to Trash through the local-first triage path, under the account's mailbox lock,
// with one undo entry for the whole clean-up. Nothing moves unless Gmail listed every matching
// conversation completely; a changed Gmail connection stops it cleanly.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/triage/apply.hpp"
#include "parvex_core/triage/sending.hpp"
#include "parvex_core/unsubscribe/unsubscribe.hpp"

#include <parvex_gmail/search.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>

#include <algorithm>
#include <set>

namespace parvex_core::engine {

using parvex_core::unsubscribe::CleanupOutcome;
using parvex_core::unsubscribe::UnsubscribeCleanup;
using parvex_model::mail::Thread;

namespace {

constexpr std::uint32_t kCleanupContext = 0;
constexpr std::size_t kCleanupPageLimit = 2500;
constexpr std::string_view kCleanupAccountChanged = "Account changed. Select the message again.";

bool cleanup_address_ok(const std::string& address) {
    namespace text = parvex_model::unicode_text;
    const auto at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= address.size())
        return false;
    const std::string_view local(address.data(), at);
    const std::string_view domain(address.data() + at + 1, address.size() - at - 1);
    for (auto part : {local, domain}) {
        for (std::size_t i = 0; i < part.size();) {
            const char32_t c = text::next_char(part, i);
            if (text::is_white_space(c) || c == U'"' || c == U'\\' || c == U'@')
                return false;
        }
    }
    return domain.find('.') != std::string_view::npos && domain.back() != '.';
}

bool matching_message(const Thread& thread, const parvex_model::mail::Message& m,
                      const std::string& address) {
    namespace text = parvex_model::unicode_text;
    if (text::lowercase(text::trim(m.email)) != address)
        return false;
    const auto& labels = m.effective_labels(thread.labels);
    auto has = [&](std::string_view l) {
        return std::find(labels.begin(), labels.end(), l) != labels.end();
    };
    return has("INBOX") && !has("SPAM") && !has("TRASH");
}

// The conversation with one message moved out of the Inbox.
Thread moved_copy(const Thread& thread, const std::string& message_id, UnsubscribeCleanup choice) {
    Thread out = thread;
    std::vector<std::string> all;
    for (auto& m : out.messages) {
        std::vector<std::string> labels = m.effective_labels(thread.labels);
        if (m.id == message_id) {
            std::erase(labels, std::string("INBOX"));
            if (choice == UnsubscribeCleanup::Trash)
                labels.push_back("TRASH");
        }
        for (const auto& l : labels) {
            if (std::find(all.begin(), all.end(), l) == all.end())
                all.push_back(l);
        }
        m.labels = std::move(labels);
    }
    out.labels = std::move(all);
    return out;
}

std::string cleanup_notice(std::uint64_t moved, UnsubscribeCleanup choice, bool stopped) {
    return std::to_string(moved) + " " + (moved == 1 ? "message" : "messages") + " " +
           (choice == UnsubscribeCleanup::Trash ? "moved to Trash" : "marked Done") + "." +
           (stopped ? " Cleanup stopped before finishing." : "");
}

}  // namespace

Task<EngineResult<CleanupOutcome>> Engine::clean_inbox(std::shared_ptr<Session> s,
                                                       std::string sender,
                                                       UnsubscribeCleanup choice) {
    namespace text = parvex_model::unicode_text;
    const std::string address = text::lowercase(text::trim(sender));
    if (!cleanup_address_ok(address))
        co_return parvex_base::Err{
            EngineError::user_facing("The sender address cannot be matched safely.")};
    const auto starting = s->gmail();
    auto locking = s->mailbox_lock.lock();
    auto held = co_await std::move(locking);
    auto changed_client = [&] { return s->gmail() != starting; };
    if (changed_client())
        co_return parvex_base::Err{EngineError::user_facing(std::string(kCleanupAccountChanged))};

    std::vector<std::string> candidates;
    if (s->mode != "gmail") {
        auto reading = parvex_store::co_call(store_.threads(s->account_id, false));
        auto all = co_await std::move(reading);
        if (!all.ok())
            co_return parvex_base::Err{EngineError(std::move(all).error())};
        for (const auto& t : *all)
            candidates.push_back(t.id);
    } else {
        if (!starting)
            co_return parvex_base::Err{
                EngineError::user_facing("Sign in to Google again to clean up all Inbox mail.")};
        auto recovering = triage::recover_labels_except(*this, *s, triage::RecoveryScope::all(),
                                                        std::nullopt, kCleanupContext);
        auto recovered = co_await std::move(recovering);
        if (!recovered.ok())
            co_return parvex_base::Err{std::move(recovered).error()};
        const std::string query = "in:inbox from:\"" + address + "\"";
        std::optional<std::string> token;
        std::set<std::string> used;
        for (;;) {
            if (changed_client())
                co_return parvex_base::Err{
                    EngineError::user_facing(std::string(kCleanupAccountChanged))};
            auto listing = starting->search_list(query, token, kCleanupContext);
            auto listed = co_await std::move(listing);
            if (!listed.ok())
                co_return parvex_base::Err{EngineError(std::move(listed).error())};
            auto reading = starting->search_read(*listed, kCleanupContext);
            auto page = co_await std::move(reading);
            if (!page.ok())
                co_return parvex_base::Err{EngineError(std::move(page).error())};
            if (changed_client())
                co_return parvex_base::Err{
                    EngineError::user_facing(std::string(kCleanupAccountChanged))};
            for (const auto& t : page->threads) {
                if (t.metadata_unavailable.value_or(false) || t.metadata_incomplete.value_or(false))
                    co_return parvex_base::Err{EngineError::user_facing(
                        "Some matching messages could not be read. No Inbox mail was moved.")};
            }
            const auto& next = page->next_page_token;
            if (next && (next == token || used.contains(*next) || used.size() >= kCleanupPageLimit))
                co_return parvex_base::Err{EngineError::user_facing(
                    "Gmail could not finish listing matching messages. No Inbox mail was moved.")};
            for (const auto& t : page->threads) {
                if (std::find(candidates.begin(), candidates.end(), t.id) == candidates.end())
                    candidates.push_back(t.id);
            }
            std::vector<Thread> fetched = page->threads;
            for (auto& t : fetched)
                mark_bodies_pending(t);
            auto merging =
                parvex_store::co_call(store_.merge_remote_threads(s->account_id, fetched));
            auto merged = co_await std::move(merging);
            if (!merged.ok())
                co_return parvex_base::Err{EngineError(std::move(merged).error())};
            if (!next)
                break;
            used.insert(*next);
            token = next;
        }
    }

    CleanupOutcome outcome;
    outcome.cleanup = choice;
    for (const auto& id : candidates) {
        if (changed_client()) {
            outcome.stopped = true;
            break;
        }
        auto reading = parvex_store::co_call(store_.thread(s->account_id, id));
        auto stored = co_await std::move(reading);
        if (!stored.ok())
            co_return parvex_base::Err{EngineError(std::move(stored).error())};
        if (!*stored)
            continue;
        Thread current = std::move(**stored);
        std::vector<std::string> matching;
        for (const auto& m : current.messages) {
            if (matching_message(current, m, address))
                matching.push_back(m.id);
        }
        for (const auto& message_id : matching) {
            if (changed_client()) {
                outcome.stopped = true;
                break;
            }
            Thread after = moved_copy(current, message_id, choice);
            std::vector<std::string> add;
            std::vector<std::string> remove;
            for (const auto& change : parvex_model::labels::message_changes(current, after)) {
                add.insert(add.end(), change.add.begin(), change.add.end());
                remove.insert(remove.end(), change.remove.begin(), change.remove.end());
            }
            auto applying = triage::apply_change_locked(*this, *s, current.id, add, remove,
                                                        current, after, kCleanupContext, true);
            auto applied = co_await std::move(applying);
            if (!applied.ok())
                co_return parvex_base::Err{std::move(applied).error()};
            if (!*applied) {
                outcome.stopped = true;
                break;
            }
            outcome.changes.emplace_back(current, after);
            auto rereading = parvex_store::co_call(store_.thread(s->account_id, id));
            auto again = co_await std::move(rereading);
            if (!again.ok())
                co_return parvex_base::Err{EngineError(std::move(again).error())};
            current = *again ? std::move(**again) : std::move(after);
        }
        if (outcome.stopped)
            break;
    }

    outcome.moved = outcome.changes.size();
    outcome.message = cleanup_notice(outcome.moved, choice, outcome.stopped);
    if (!outcome.changes.empty()) {
        actions::undo::UndoEntry entry;
        for (const auto& [before, after] : outcome.changes) {
            auto it = std::find_if(entry.changes.begin(), entry.changes.end(),
                                   [&](const auto& pair) { return pair.first.id == before.id; });
            if (it == entry.changes.end())
                entry.changes.emplace_back(before, after);
            else
                it->second = after;
        }
        entry.label = choice == UnsubscribeCleanup::Trash ? "Moved to Trash" : "Marked Done";
        entry.notice = outcome.message;
        outcome.undo_id = set_undo(s->account_id, std::move(entry));
    }
    // A clean-up that moved nothing leaves the account's existing undo entry alone: there is
    // nothing of its own to undo, and the entry still undoes the user's last action.
    emit(Notice{std::nullopt, outcome.undo_id, s->account_id, outcome.message, outcome.stopped});
    changed(s->account_id);
    co_return outcome;
}

}  // namespace parvex_core::engine
