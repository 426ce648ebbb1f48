#include "parvex_gmail/sync.hpp"

#include "parvex_gmail/client.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_base/percent_encoding.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace parvex_gmail::sync {

namespace json = parvex_base::json;
using parvex_base::Err;

// ---- answer records ----

json::Status read_json(const nlohmann::json& v, HistoryMessage& out) {
    json::FieldReader r(v);
    r.optional("threadId", out.thread_id);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, HistoryChange& out) {
    json::FieldReader r(v);
    r.optional("message", out.message);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, HistoryRecord& out) {
    json::FieldReader r(v);
    r.defaulted("messages", out.messages)
        .defaulted("messagesAdded", out.messages_added)
        .defaulted("messagesDeleted", out.messages_deleted)
        .defaulted("labelsAdded", out.labels_added)
        .defaulted("labelsRemoved", out.labels_removed);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, HistoryPage& out) {
    json::FieldReader r(v);
    r.defaulted("history", out.history)
        .optional("nextPageToken", out.next_page_token)
        .optional("historyId", out.history_id);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, ThreadRef& out) {
    json::FieldReader r(v);
    r.optional("id", out.id);
    return r.finish();
}

json::Status read_json(const nlohmann::json& v, ThreadList& out) {
    json::FieldReader r(v);
    r.defaulted("threads", out.threads).optional("nextPageToken", out.next_page_token);
    return r.finish();
}

namespace {

GmailError invalid_history(std::string_view message) {
    return GmailError::with_message(GmailErrorKind::Invalid, std::string(message));
}

// Adds the conversation ids of the changes to `ids`; an entry naming a message without its
// conversation fails the page.
GmailResult<void> add_change_ids(const std::vector<HistoryChange>& changes,
                                 std::set<std::string>& ids) {
    for (const auto& change : changes) {
        if (!change.message)
            continue;
        const auto& thread = change.message->thread_id;
        if (!thread || thread->empty())
            return Err{invalid_history(kNoThreadIdMessage)};
        ids.insert(*thread);
    }
    return {};
}

}  // namespace

// ---- guards ----

GmailResult<std::optional<std::string>> next_token(
    std::optional<std::string> next, std::optional<std::string_view> current,
    const std::optional<std::vector<std::string>>& previous) {
    if (!next || next->empty())
        return std::optional<std::string>{};
    if (next->size() > kMaxTokenBytes || (previous && previous->size() >= kMaxPreviousTokens))
        return Err{invalid_history(kPageLimitMessage)};
    if ((current && *current == *next) ||
        (previous && std::find(previous->begin(), previous->end(), *next) != previous->end())) {
        return Err{invalid_history(kRepeatedTokenMessage)};
    }
    return std::optional<std::string>(std::move(next));
}

std::vector<std::string> thread_ids(const std::vector<ThreadRef>& refs) {
    std::vector<std::string> out;
    out.reserve(refs.size());
    for (const auto& ref : refs) {
        if (ref.id && !ref.id->empty())
            out.push_back(*ref.id);
    }
    return out;
}

std::string path_segment(std::string_view text) {
    return parvex_base::percent_encode(text);
}

// ---- history ----

GmailResult<PendingSync> pending_from_history(const HistoryPage& page, std::string start_history_id,
                                              const std::optional<std::string>& page_token,
                                              std::vector<std::string> carried_ids,
                                              const std::optional<std::vector<std::string>>& previous) {
    if (!page.history_id || page.history_id->empty())
        return Err{invalid_history(kNoCursorMessage)};
    std::set<std::string> accumulated(std::make_move_iterator(carried_ids.begin()),
                                      std::make_move_iterator(carried_ids.end()));
    std::set<std::string> content = accumulated;
    std::set<std::string> label;
    for (const auto& record : page.history) {
        std::set<std::string> label_ids;
        PARVEX_TRY_VOID(add_change_ids(record.labels_added, label_ids));
        PARVEX_TRY_VOID(add_change_ids(record.labels_removed, label_ids));
        std::set<std::string> content_ids;
        PARVEX_TRY_VOID(add_change_ids(record.messages_added, content_ids));
        PARVEX_TRY_VOID(add_change_ids(record.messages_deleted, content_ids));
        for (const auto& message : record.messages) {
            if (!message.thread_id || message.thread_id->empty())
                return Err{invalid_history(kNoThreadIdMessage)};
            if (!label_ids.contains(*message.thread_id))
                content_ids.insert(*message.thread_id);
        }
        accumulated.insert(label_ids.begin(), label_ids.end());
        accumulated.insert(content_ids.begin(), content_ids.end());
        label.insert(label_ids.begin(), label_ids.end());
        content.insert(content_ids.begin(), content_ids.end());
    }
    std::vector<std::string> label_only;
    std::set_difference(label.begin(), label.end(), content.begin(), content.end(),
                        std::back_inserter(label_only));
    if (accumulated.size() > kMaxPendingIds)
        return Err{invalid_history(kTooManyChangesMessage)};
    std::optional<std::string_view> current;
    if (page_token)
        current = *page_token;
    PARVEX_TRY(next, next_token(page.next_page_token, current, previous));

    PendingSync step;
    step.kind = PendingKind::History;
    step.ids.assign(accumulated.begin(), accumulated.end());
    step.baseline = std::move(start_history_id);
    step.target_history_id = page.history_id;
    if (next) {
        std::vector<std::string> tokens = previous.value_or(std::vector<std::string>{});
        if (page_token)
            tokens.push_back(*page_token);
        step.previous_tokens = std::move(tokens);
    }
    step.page_token = std::move(next);
    if (!label_only.empty())
        step.label_only = std::move(label_only);
    return step;
}

// ---- Fetched ----

void Fetched::add(std::string id, std::optional<Thread> outcome,
                  const std::set<std::string>* inbox) {
    if (!outcome) {
        gone.push_back(std::move(id));
        return;
    }
    Thread t = std::move(*outcome);
    if (inbox != nullptr && t.metadata_unavailable.value_or(false) && inbox->contains(id)) {
        t.labels = {"INBOX"};
        for (auto& m : t.messages)
            m.labels = parvex_model::mail::LabelIds{"INBOX"};
    }
    threads.push_back(std::move(t));
}

// ---- the plan ----

bool SyncPlan::is_listed(std::string_view id) const {
    return std::find(listed.begin(), listed.end(), id) != listed.end();
}

std::vector<std::string> SyncPlan::batch(const SyncPlan& plan) {
    const auto& ids = plan.step.ids;
    const auto n = std::min(ids.size(), kBatchSize);
    return std::vector<std::string>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
}

SyncResult SyncPlan::result(const SyncPlan& plan, const SyncCursor& cursor,
                            std::vector<Thread> threads, std::vector<std::string> removed,
                            std::vector<std::string> kept) {
    const auto& ids = plan.step.ids;
    std::vector<std::string> remaining = std::move(kept);
    if (ids.size() > kBatchSize)
        remaining.insert(remaining.end(), ids.begin() + kBatchSize, ids.end());

    SyncResult out;
    out.threads = std::move(threads);
    out.removed = std::move(removed);
    out.cursor = cursor;
    if (!remaining.empty() || plan.step.page_token) {
        PendingSync next = plan.step;
        if (next.label_only) {
            std::vector<std::string> still;
            const std::set<std::string> left(remaining.begin(), remaining.end());
            for (const auto& id : *next.label_only) {
                if (left.contains(id))
                    still.push_back(id);
            }
            next.label_only.reset();
            if (!still.empty())
                next.label_only = std::move(still);
        }
        next.ids = std::move(remaining);
        out.cursor.pending = std::move(next);
        out.caught_up = false;
        return out;
    }
    const bool history = plan.step.kind == PendingKind::History;
    out.cursor.pending.reset();
    out.cursor.history_id = history && plan.step.target_history_id ? *plan.step.target_history_id
                                                                   : plan.step.baseline;
    out.caught_up = history;
    return out;
}

SyncResult SyncPlan::defer(const SyncPlan& plan, const SyncCursor& cursor, SyncResult result,
                           const std::vector<std::string>& deferred) {
    if (deferred.empty())
        return result;
    const std::set<std::string> set(deferred.begin(), deferred.end());
    std::vector<Thread> threads;
    threads.reserve(result.threads.size());
    for (auto& t : result.threads) {
        if (!set.contains(t.id))
            threads.push_back(std::move(t));
    }
    std::vector<std::string> removed;
    for (auto& id : result.removed) {
        if (!set.contains(id))
            removed.push_back(std::move(id));
    }
    std::vector<std::string> kept;
    for (auto& id : batch(plan)) {
        if (set.contains(id))
            kept.push_back(std::move(id));
    }
    return SyncPlan::result(plan, cursor, std::move(threads), std::move(removed), std::move(kept));
}

// ---- bytes ----

std::uint64_t write_weight(const Thread& thread) {
    // The store writes the conversation's JSON (its rows hold the same texts), a search text that
    // repeats subject, snippet, senders and plain bodies (lower-cased, which may grow a text by
    // half in the worst case), and a page's worth of overhead.
    std::uint64_t search = thread.subject.size() + thread.snippet.size();
    for (const auto& m : thread.messages)
        search += m.from.size() + m.email.size() + m.body.size() + 3;
    return json::to_text(thread).size() + search + search / 2 + 4096;
}

ByteCut cut_by_bytes(const std::vector<Thread>& threads, std::uint64_t budget) {
    ByteCut cut;
    std::uint64_t total = 0;
    bool full = false;
    for (const auto& t : threads) {
        const auto weight = write_weight(t);
        if (weight > budget) {
            cut.oversized.push_back(t.id);
            continue;
        }
        if (full || total + weight > budget) {
            full = true;
            cut.later.push_back(t.id);
            continue;
        }
        total += weight;
    }
    return cut;
}

}  // namespace parvex_gmail::sync

namespace parvex_gmail::client {

std::optional<sync::HistoryPage> Answer<sync::HistoryPage>::decode(std::string_view text) {
    auto r = parvex_base::json::read_text<sync::HistoryPage>(text,
                                                             parvex_base::json::Duplicates::Refuse);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

std::optional<sync::ThreadList> Answer<sync::ThreadList>::decode(std::string_view text) {
    auto r = parvex_base::json::read_text<sync::ThreadList>(text,
                                                            parvex_base::json::Duplicates::Refuse);
    if (!r.ok())
        return std::nullopt;
    return std::move(r).value();
}

Task<GmailResult<sync::PendingSync>> GmailClient::history_page(
    std::uint32_t context, std::string start_history_id, std::optional<std::string> page_token,
    std::vector<std::string> carried_ids, std::optional<std::vector<std::string>> previous_tokens) {
    auto self = shared_from_this();
    Query query{{"startHistoryId", start_history_id},
                {"maxResults", std::to_string(sync::kHistoryPageSize)}};
    if (page_token)
        query.emplace_back("pageToken", *page_token);
    auto reading = get<sync::HistoryPage>("users/me/history", std::move(query), 2, context);
    auto page = co_await std::move(reading);
    if (!page.ok())
        co_return parvex_base::Err{std::move(page).error()};
    co_return sync::pending_from_history(*page, std::move(start_history_id), page_token,
                                         std::move(carried_ids), previous_tokens);
}

Task<GmailResult<Profile>> GmailClient::profile(std::uint32_t context) {
    auto self = shared_from_this();
    auto task = get<Profile>(std::string(kProfilePath), {}, 1, context);
    co_return co_await std::move(task);
}

}  // namespace parvex_gmail::client
