// The search field's conversation suggestions (`search.conversations`) and the context panel's
// person with the latest conversations with them (`context.recent`), both from the local store.
#include <algorithm>
#include <set>

#include <parvex_core/avatars/reads.hpp>
#include <parvex_core/search/session.hpp>
#include <parvex_core/sending/reminders.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_protocol/context.hpp>
#include <parvex_protocol/search.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/scheduled.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/search_context.hpp"

namespace parvex_rpc::rpc {

namespace {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;

constexpr std::size_t kRecentRows = 5;

bool context_outside_spam_and_trash(const Message& m, const Thread& t) {
    const auto& labels = m.effective_labels(t.labels);
    return std::find(labels.begin(), labels.end(), "SPAM") == labels.end() &&
           std::find(labels.begin(), labels.end(), "TRASH") == labels.end();
}

std::int64_t context_last_date(const Thread& t) {
    return t.messages.empty() ? 0 : t.messages.back().date;
}

}  // namespace

bool recent_conversation_kept(const Thread& thread, const Message* reference) {
    const bool active = std::any_of(thread.messages.begin(), thread.messages.end(),
                                    [&](const Message& m) {
                                        return context_outside_spam_and_trash(m, thread);
                                    });
    if (!active)
        return false;
    if (reference == nullptr)
        return true;
    namespace ut = parvex_model::unicode_text;
    const std::string wanted = ut::ascii_lowercase(reference->email);
    return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const Message& m) {
        return m.email.size() == wanted.size() && ut::ascii_lowercase(m.email) == wanted;
    });
}

Task<RpcResult<parvex_protocol::context::SearchConversations>> MailRpc::search_conversations(
    const nlohmann::json& params) {
    auto p = co_await account_params<parvex_protocol::search::SearchConversationsParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    auto bounded = actions::checked(p->query, 1024, true);
    if (!bounded.ok())
        co_return parvex_base::Err{std::move(bounded).error()};
    const std::string query(parvex_model::unicode_text::trim(*bounded));
    const std::int64_t limit = p->limit.value_or(3);
    if (limit < 1 || limit > 10)
        co_return parvex_base::Err{RpcError::invalid()};
    const auto stamp = stamped();
    const std::string account = stamp.first;
    parvex_protocol::context::SearchConversations out{account, stamp.second, {}};
    if (query.empty() || account.empty())
        co_return out;

    auto searching =
        engine_->local_search(account, query, static_cast<std::size_t>(limit), 0);
    auto found = co_await std::move(searching);
    if (!found.ok())
        co_return parvex_base::Err{RpcError::from(found.error())};
    // A conversation with a reply in progress shows its draft, as in the list.
    auto drafts_job = [account](parvex_store::Connection& db)
        -> parvex_store::StoreResult<std::vector<parvex_model::draft::Draft>> {
        PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
        PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
        return queries::available_drafts_in(drafts, scheduled);
    };
    auto drafts_reading = parvex_store::co_read(engine_->store(), std::move(drafts_job));
    auto drafts = co_await std::move(drafts_reading);
    if (!drafts.ok())
        co_return parvex_base::Err{RpcError::internal(drafts.error().message())};
    queries::WindowRead read;
    read.threads = std::move(found).value();
    read.drafts = std::move(drafts).value();
    for (std::size_t i = 0; i < read.threads.size(); ++i)
        read.entries.push_back({false, i});
    auto building = queries::rows(*this, read, query);
    auto built = co_await std::move(building);
    if (!built.ok())
        co_return parvex_base::Err{std::move(built).error()};
    out.rows = std::move(built).value();
    co_return out;
}

Task<RpcResult<parvex_protocol::context::RecentConversations>> MailRpc::context_recent(
    const nlohmann::json& params) {
    namespace cx = parvex_protocol::context;
    auto p = co_await account_params<cx::ContextRecentParams>(params);
    if (!p.ok())
        co_return parvex_base::Err{std::move(p).error()};
    const auto stamp = stamped();
    const std::string account = stamp.first;
    cx::RecentConversations out{account, stamp.second, {}, std::nullopt};
    if (account.empty())
        co_return out;

    auto loading = engine_->threads(account);
    auto threads = co_await std::move(loading);
    if (!threads.ok())
        co_return parvex_base::Err{RpcError::from(threads.error())};
    const Thread* viewed = nullptr;
    if (p->thread_id) {
        auto bounded = actions::checked(*p->thread_id, 1024, false);
        if (!bounded.ok())
            co_return parvex_base::Err{std::move(bounded).error()};
        for (const auto& t : *threads) {
            if (t.id == *p->thread_id) {
                viewed = &t;
                break;
            }
        }
        if (viewed == nullptr)
            co_return parvex_base::Err{
                RpcError::user("Conversation not found.", protocol::kNotFound)};
    }
    auto asking = parvex_core::reminders::own_addresses_from(*engine_, account, true);
    auto own = co_await std::move(asking);
    if (!own.ok())
        co_return parvex_base::Err{RpcError::from(own.error())};
    // The other person: the newest message not from the user, else the newest message.
    const Message* correspondent = nullptr;
    if (viewed != nullptr && !viewed->messages.empty()) {
        for (auto it = viewed->messages.rbegin(); it != viewed->messages.rend(); ++it) {
            if (!own->contains(parvex_model::unicode_text::lowercase(it->email))) {
                correspondent = &*it;
                break;
            }
        }
        if (correspondent == nullptr)
            correspondent = &viewed->messages.back();
    }
    auto labels_reading = read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    const auto hidden = hidden_labels(*labels);

    std::vector<const Thread*> kept;
    for (const auto& t : *threads) {
        if (recent_conversation_kept(t, correspondent))
            kept.push_back(&t);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Thread* a, const Thread* b) {
        return context_last_date(*a) > context_last_date(*b);
    });
    for (std::size_t i = 0; i < kept.size() && i < kRecentRows; ++i)
        out.rows.push_back(queries::thread_row(*kept[i], hidden));

    if (correspondent != nullptr) {
        cx::Correspondent person;
        person.email = params::clipped(correspondent->email, cx::kCorrespondentEmailLimit);
        person.name = params::clipped(correspondent->from, cx::kCorrespondentNameLimit);
        auto picturing = parvex_core::avatars::sender_avatar(engine_, account, *correspondent);
        auto picture = co_await std::move(picturing);
        if (!picture.ok())
            co_return parvex_base::Err{RpcError::from(picture.error())};
        person.avatar_png = std::move(picture).value();
        out.correspondent = std::move(person);
    }
    co_return out;
}

}  // namespace parvex_rpc::rpc
