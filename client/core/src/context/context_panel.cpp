#include "parvex_client/context/context_panel.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_diagnostics/log.hpp"

namespace parvex_client::context {
namespace {

constexpr parvex_diagnostics::Logger kContextLog{"parvex_client::app::context"};

}  // namespace

bool ContextPanel::loaded(const std::optional<std::string>& requested, const nlohmann::json* reply,
                          const std::optional<std::string>& error, const ContextKey& key,
                          std::uint64_t seen) {
    if (error || !reply) {
        failed(key.first, requested, seen);
        return true;
    }
    const auto it = reply->is_object() ? reply->find("accountId") : reply->end();
    const bool string_account = reply->is_object() && it != reply->end() && it->is_string();
    const bool account_matches =
        string_account ? key.first && it->get<std::string>() == *key.first : !key.first;
    if (!account_matches || key.second != requested)
        return false;
    auto read = parvex_base::json::read<parvex_protocol::context::RecentConversations>(*reply);
    if (!read.ok()) {
        kContextLog.warn("rpc_response_apply_failed", {{"category", "rpc"},
                                                       {"method", "context.recent"},
                                                       {"account_id", key.first.value_or("")},
                                                       {"outcome", "failed"},
                                                       {"error_kind", "response_decode"}});
        failed(key.first, requested, seen);
        return true;
    }
    auto answer = std::move(read).value();
    rows = std::move(answer.rows);
    correspondent = std::move(answer.correspondent);
    if (answer.revision < logo_generation && correspondent)
        correspondent->avatar_png.reset();
    if (people_account != key.first) {
        people.clear();
        people_account = key.first;
        people_seq = 0;
    }
    if (requested && !requested->empty()) {
        if (!correspondent) {
            people.erase(*requested);
        } else {
            if (people.size() >= kPeopleLimit && !people.contains(*requested)) {
                auto oldest = std::min_element(
                    people.begin(), people.end(),
                    [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
                people.erase(oldest);
            }
            people[*requested] = {++people_seq, *correspondent};
        }
    }
    loaded_key = ContextKey{key.first, requested};
    loaded_revision = answer.revision;
    has_recent = true;
    return answer.revision >= seen;
}

void ContextPanel::failed(const std::optional<std::string>& account,
                          const std::optional<std::string>& requested, std::uint64_t seen) {
    rows.clear();
    correspondent.reset();
    loaded_key = ContextKey{account, requested};
    loaded_revision = seen;
}

void ContextPanel::sync(const ContextKey& key, std::uint64_t revision,
                        std::chrono::steady_clock::time_point now) {
    if (sync_due)
        return;
    if (loaded_key && *loaded_key == key && loaded_revision >= revision)
        return;
    sync_due = now + kSyncDelay;
}

void ContextPanel::clear() {
    rows.clear();
    correspondent.reset();
    loaded_key.reset();
    shown_key.reset();
    copied.reset();
    copied_until.reset();
    people_account.reset();
    people.clear();
    loaded_revision = 0;
    logo_generation = 0;
    people_seq = 0;
    attachments_expanded = false;
}

void ContextPanel::mark_email_copied(const std::string& address,
                                     std::chrono::steady_clock::time_point now) {
    copied = address;
    copied_until = now + kCopiedFor;
    redraw();
}

bool ContextPanel::expire_copied(std::chrono::steady_clock::time_point now) {
    if (!copied_until || now < *copied_until)
        return false;
    copied.reset();
    copied_until.reset();
    redraw();
    return true;
}

void ContextPanel::forget_logos(std::uint64_t generation) {
    logos.clear();
    if (correspondent)
        correspondent->avatar_png.reset();
    for (auto& [id, entry] : people)
        entry.second.avatar_png.reset();
    logo_generation = std::max(logo_generation, generation);
    redraw();
}

}  // namespace parvex_client::context
