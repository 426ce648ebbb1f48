// Saving drafts under an optimistic version check, and creating new ones.
#include "parvex_core/engine/engine.hpp"

#include "parvex_core/triage/payload.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_mime/composer.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/scheduled.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_model::draft::Draft;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr std::size_t kDraftHtmlLimit = 262'144;
constexpr std::string_view kTooLong = "This draft is too long to save. Shorten it, then try again.";
constexpr std::string_view kScheduled = "Cancel the scheduled delivery before editing this draft.";
constexpr std::string_view kNotFound = "Draft not found.";
constexpr std::string_view kChanged = "This draft changed elsewhere. Reload it before saving.";

// An html draft with its HTML reduced to composer HTML and its body rendered from it; other
// drafts as they came. The flag says whether the HTML changed.
std::pair<Draft, bool> normalise_draft(Draft draft) {
    if (draft.format != parvex_model::draft::DraftFormat::Html)
        return {std::move(draft), false};
    auto before = draft.html;
    auto reduced = parvex_mime::composer::reduce_html(before.value_or(""));
    auto out = parvex_mime::composer::with_composer_html(std::move(draft), std::move(reduced.html));
    const bool changed_html = out.html != before;
    return {std::move(out), changed_html};
}

Task<EngineResult<bool>> draft_is_scheduled(parvex_store::Store store, std::string account_id,
                                            std::string draft_id) {
    auto job = parvex_store::co_with(
        std::move(store), [a = std::move(account_id), d = std::move(draft_id)](Connection& db) {
            return parvex_store::scheduled::draft_schedule(db, a, d);
        });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    co_return r->has_value();
}

}  // namespace

Task<EngineResult<Draft>> Engine::save_draft(std::string account_id, Draft draft,
                                             std::int64_t expected) {
    // Plain variables: g++ 12 mishandles structured bindings in coroutine frames.
    auto normalised = normalise_draft(std::move(draft));
    Draft normal = std::move(normalised.first);
    const bool html_changed = normalised.second;
    if (html_changed) {
        auto counted = normal;
        counted.body.clear();
        if (parvex_model::draft::draft_text(counted).size() > kDraftHtmlLimit)
            co_return parvex_base::Err{EngineError::user_facing(std::string(kTooLong))};
    }
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    auto check = draft_is_scheduled(store_, account_id, normal.id);
    auto scheduled = co_await std::move(check);
    if (!scheduled.ok())
        co_return parvex_base::Err{std::move(scheduled).error()};
    if (*scheduled)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kScheduled))};

    auto lock_locking = s->mailbox_lock.lock();

    auto lock = co_await std::move(lock_locking);
    auto recheck = draft_is_scheduled(store_, account_id, normal.id);
    scheduled = co_await std::move(recheck);
    if (!scheduled.ok())
        co_return parvex_base::Err{std::move(scheduled).error()};
    if (*scheduled)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kScheduled))};

    normal.updated_at = std::max(now(), expected + 1);
    struct Outcome {
        bool found = false;
        bool matched = false;
    };
    auto job = parvex_store::co_atomic(
        store_, [a = account_id, d = normal, expected](Connection& db) -> StoreResult<Outcome> {
            PARVEX_TRY(stored, parvex_store::drafts::read_draft(db, a, d.id));
            if (!stored)
                return Outcome{false, false};
            if (stored->updated_at != expected)
                return Outcome{true, false};
            PARVEX_TRY_VOID(parvex_store::drafts::save_draft(db, a, d));
            return Outcome{true, true};
        });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    if (!r->found)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kNotFound))};
    if (!r->matched)
        co_return parvex_base::Err{EngineError::user_facing(std::string(kChanged))};
    changed(account_id);
    co_return normal;
}

Task<EngineResult<Draft>> Engine::insert_draft(std::string account_id, DraftInput input,
                                               bool unedited) {
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    // A random version-4 UUID, the form every engine-made id takes.
    auto id = triage::payload::new_operation_id();
    if (unedited)
        s->unedited_drafts.with([&](std::set<std::string>& ids) { ids.insert(id); });
    auto draft = new_draft(input, std::move(id));
    auto job = parvex_store::co_atomic(store_, [a = account_id, d = draft](Connection& db) {
        return parvex_store::drafts::save_draft(db, a, d);
    });
    auto r = co_await std::move(job);
    if (!r.ok())
        co_return parvex_base::Err{EngineError(std::move(r).error())};
    changed(account_id);
    co_return draft;
}

}  // namespace parvex_core::engine
