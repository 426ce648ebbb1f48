// Background work of a conversation read: content refresh, attachments ahead, invitations.
#include "reader_work.hpp"

#include <parvex_core/engine/session.hpp>
#include <parvex_core/documents/attachments.hpp>
#include <parvex_core/documents/services.hpp>
#include <parvex_core/sending/calendar.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/parts.hpp>

#include "parvex_rpc/mail_rpc.hpp"

namespace parvex_rpc::rpc::queries::reader_work {

namespace {

using parvex_base::async::Task;
using parvex_core::engine::Engine;

constexpr std::string_view kRefreshFailed = "Could not refresh message details: ";

Task<void> refresh_content(std::shared_ptr<Engine> engine, std::string account_id,
                           std::string thread_id) {
    auto ensuring = engine->ensure_thread_content(account_id, thread_id, true);
    auto ensured = co_await std::move(ensuring);
    if (ensured.ok())
        co_return;
    if (!engine->session(account_id).ok())
        co_return;
    auto reading = parvex_store::co_read(
        engine->store(), [account_id, thread_id](parvex_store::Connection& db) {
            return parvex_store::mailbox::read_thread(db, account_id, thread_id);
        });
    auto stored = co_await std::move(reading);
    // A conversation whose bodies were never shown has nothing the user would miss.
    if (stored.ok() && *stored && (**stored).body_hydrated == false)
        co_return;
    engine->tell(account_id, std::string(kRefreshFailed) + ensured.error().message());
}

bool ahead_candidate(const parvex_model::mail::Attachment& a) {
    return !a.embedded && !a.local_id && !a.inline_data && a.part_id && !a.part_id->empty();
}

Task<void> fetch_ahead(std::shared_ptr<Engine> engine, std::string account_id,
                       std::string thread_id) {
    auto found = engine->session(account_id);
    if (!found.ok() || !(*found)->gmail())
        co_return;
    // The session outlives the guard: the task holds it until the end.
    const auto session = std::move(found).value();
    auto held = co_await session->ahead_lock.lock();
    auto reading = engine->thread(account_id, thread_id);
    auto thread = co_await std::move(reading);
    if (!thread.ok() || !*thread)
        co_return;
    std::int64_t newest = 0;
    for (const auto& m : (*thread)->messages)
        newest = std::max(newest, m.date);
    auto& services = engine->documents();
    for (const auto& message : (*thread)->messages) {
        std::vector<const parvex_model::mail::Attachment*> candidates;
        for (const auto& a : message.attachments) {
            if (ahead_candidate(a))
                candidates.push_back(&a);
        }
        if (candidates.empty())
            continue;
        auto keys_reading =
            parvex_store::co_call(engine->store().kept_part_keys(account_id, message.id));
        auto kept = co_await std::move(keys_reading);
        if (!kept.ok())
            co_return;
        for (const auto* a : candidates) {
            auto limiting =
                parvex_core::attachments::ahead_limit(engine, services, account_id, newest);
            auto limit = co_await std::move(limiting);
            if (!limit.ok() || !*limit)
                co_return;
            if (a->size > **limit || kept->contains(*a->part_id))
                continue;
            auto fitting = parvex_store::co_call(engine->store().part_fits(a->size));
            auto fits = co_await std::move(fitting);
            if (!fits.ok())
                co_return;
            if (!*fits)
                continue;
            auto downloading =
                parvex_core::attachments::read_attachment(engine, services, account_id, *a, 0);
            auto read = co_await std::move(downloading);
            if (!read.ok())
                co_return;
            if (!read->fetched || read->bytes.size() > **limit)
                continue;
            std::vector<parvex_store::parts::KeptPart> parts{{*a, std::move(read->bytes)}};
            auto saving = parvex_store::co_call(
                engine->store().save_parts_in_spare_room(account_id, message.id, std::move(parts)));
            auto saved = co_await std::move(saving);
            if (!saved.ok())
                co_return;
        }
    }
}

Task<void> content_work(std::shared_ptr<Engine> engine, std::string account_id,
                        std::string thread_id, bool refresh, bool prefetch) {
    if (refresh) {
        auto refreshing = refresh_content(engine, account_id, thread_id);
        co_await std::move(refreshing);
    }
    if (prefetch) {
        auto fetching = fetch_ahead(engine, account_id, thread_id);
        co_await std::move(fetching);
    }
}

Task<void> invite_work(std::shared_ptr<Engine> engine, std::string account_id,
                       std::vector<parvex_model::mail::Message> messages) {
    for (auto& message : messages) {
        auto refreshing =
            parvex_core::calendar::refresh_invite(engine, account_id, std::move(message));
        co_await std::move(refreshing);
    }
}

}  // namespace

void start_content(MailRpc& rpc, std::string account_id, std::string thread_id, bool refresh,
                   bool prefetch) {
    if (!refresh && !prefetch)
        return;
    auto task = content_work(rpc.engine_handle(), std::move(account_id), std::move(thread_id),
                             refresh, prefetch);
    rpc.shared().spawn_background(rpc.engine().runtime(), std::move(task));
}

void start_invites(MailRpc& rpc, std::string account_id,
                   std::vector<parvex_model::mail::Message> messages) {
    if (messages.empty())
        return;
    auto task = invite_work(rpc.engine_handle(), std::move(account_id), std::move(messages));
    rpc.shared().spawn_background(rpc.engine().runtime(), std::move(task));
}

}  // namespace parvex_rpc::rpc::queries::reader_work
