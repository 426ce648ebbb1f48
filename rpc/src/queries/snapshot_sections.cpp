// The snapshot's sections that follow rules of their own: split tabs counted from stored list
// facts where the split's query allows it, the dock badge over the signed-in Gmail accounts, the
// account list with names and pictures, the notice and the sync status.
#include "snapshot_sections.hpp"

#include <algorithm>

#include <parvex_core/avatars/reads.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_model/snooze.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_store/awaitable.hpp>

#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/params.hpp"

namespace parvex_rpc::rpc::queries::sections {

namespace {

namespace snap = parvex_protocol::snapshot;
using parvex_model::preferences::CustomSplit;
using parvex_model::preferences::MailPreferences;

constexpr parvex_diagnostics::Logger kSectionsLog{"parvex_rpc::rpc::snapshot"};
constexpr std::size_t kSectionsLabelLimit = 1000;

const CustomSplit* sections_custom(const MailPreferences& preferences, std::string_view id) {
    if (!id.starts_with(parvex_model::preferences::kCustomSplitPrefix))
        return nullptr;
    const auto own = id.substr(parvex_model::preferences::kCustomSplitPrefix.size());
    for (const auto& s : preferences.splits) {
        if (s.id == own)
            return &s;
    }
    return nullptr;
}

std::uint64_t sections_custom_count(const CustomSplit& split,
                                    const std::vector<parvex_model::labels::MailLabel>& labels,
                                    const SplitInputs& in) {
    if (auto matcher = parvex_model::triage::split_fact_matcher(split.query, labels, in.now)) {
        if (in.facts == nullptr)
            return 0;
        return static_cast<std::uint64_t>(
            std::count_if(in.facts->begin(), in.facts->end(),
                          [&](const auto& fact) { return matcher->matches(fact); }));
    }
    if (in.inbox_threads == nullptr)
        return 0;
    const auto matcher = parvex_model::triage::split_matcher(split.query, labels, in.now);
    return static_cast<std::uint64_t>(
        std::count_if(in.inbox_threads->begin(), in.inbox_threads->end(),
                      [&](const auto& thread) { return matcher.matches(thread); }));
}

}  // namespace

SplitNeeds split_needs(const MailPreferences& preferences,
                       const std::vector<parvex_model::labels::MailLabel>& labels,
                       std::int64_t now) {
    SplitNeeds needs;
    for (const auto& id : preferences.split_ids()) {
        const auto* split = sections_custom(preferences, id);
        if (split == nullptr)
            continue;
        if (parvex_model::triage::split_fact_matcher(split->query, labels, now))
            needs.facts = true;
        else
            needs.threads = true;
    }
    return needs;
}

std::vector<snap::SplitOption> split_options(
    const MailPreferences& preferences, const std::vector<parvex_model::labels::MailLabel>& labels,
    const SplitInputs& in) {
    std::vector<snap::SplitOption> out;
    for (const auto& id : preferences.split_ids()) {
        snap::SplitOption tab;
        tab.id = id;
        if (!id.starts_with(parvex_model::preferences::kCustomSplitPrefix)) {
            if (std::find(preferences.hidden_splits.begin(), preferences.hidden_splits.end(), id) !=
                preferences.hidden_splits.end())
                continue;
            tab.name = id;
            if (id == parvex_model::preferences::kImportantSplit)
                tab.count = in.important;
            else if (id == parvex_model::preferences::kAllSplit)
                tab.count = in.inbox + in.standalone;
            else
                tab.count = in.inbox >= in.important ? in.inbox - in.important : 0;
        } else {
            const auto* split = sections_custom(preferences, id);
            if (split == nullptr)
                continue;
            tab.count = sections_custom_count(*split, labels, in);
            if (tab.count == 0 && split->hide_empty)
                continue;
            tab.name = split->name;
            tab.hide_empty = split->hide_empty;
        }
        if (auto icon = preferences.split_icon(id, in.team_domain)) {
            tab.default_icon = icon->default_icon;
            tab.icon = icon->chosen;
        }
        out.push_back(std::move(tab));
    }
    return out;
}

std::vector<snap::MailLabel> shown_user_labels(
    const std::vector<parvex_model::labels::MailLabel>& labels,
    const std::set<std::string>& deleting) {
    std::vector<snap::MailLabel> out;
    for (const auto& l : parvex_model::snooze::visible_labels(labels)) {
        if (out.size() >= kSectionsLabelLimit)
            break;
        if (l.type != parvex_model::labels::LabelType::User || deleting.contains(l.id))
            continue;
        snap::MailLabel label;
        label.id = l.id;
        label.name = l.name;
        label.type = snap::LabelType::User;
        if (l.color)
            label.color = snap::LabelColor{l.color->background_color, l.color->text_color};
        out.push_back(std::move(label));
    }
    return out;
}

std::vector<Account> kept_accounts(const std::vector<Account>& accounts, bool sign_in_allowed) {
    std::vector<Account> out;
    for (const auto& a : accounts) {
        if (a.mode == "gmail" || !sign_in_allowed)
            out.push_back(a);
    }
    return out;
}

Task<RpcResult<AccountList>> account_list(MailRpc& rpc, std::vector<Account> kept,
                                          std::string current) {
    AccountList out;
    for (const auto& a : kept) {
        parvex_protocol::snapshot::AccountSummary summary;
        summary.id = a.id;
        summary.email = a.email;
        summary.mode = a.mode;
        std::optional<std::string> saved;
        if (a.mode == "gmail") {
            auto naming = parvex_core::avatars::saved_name(rpc.engine_handle(),
                                                           "account-first-name:" + a.id, true);
            auto named = co_await std::move(naming);
            if (!named.ok())
                co_return parvex_base::Err{RpcError::from(named.error())};
            saved = std::move(named).value();
        }
        summary.display_name = saved ? std::move(*saved) : a.email.substr(0, a.email.find('@'));
        auto picturing = parvex_core::avatars::account_avatar(rpc.engine_handle(), a.id);
        auto picture = co_await std::move(picturing);
        if (!picture.ok())
            co_return parvex_base::Err{RpcError::from(picture.error())};
        summary.avatar_png = std::move(picture).value();
        summary.signed_out = rpc.account_signed_out(a);
        out.accounts.push_back(std::move(summary));
    }
    if (!current.empty()) {
        auto picturing = parvex_core::avatars::account_avatar(rpc.engine_handle(), current);
        auto picture = co_await std::move(picturing);
        if (!picture.ok())
            co_return parvex_base::Err{RpcError::from(picture.error())};
        out.current_avatar = std::move(picture).value();
    }
    co_return out;
}

Task<Badge> badge_count(MailRpc& rpc, std::string current,
                        parvex_store::list_rows::ListCounts counts) {
    using parvex_model::preferences::BadgeCount;
    Badge out;
    auto listing = rpc.read_accounts();
    auto accounts = co_await std::move(listing);
    if (!accounts.ok()) {
        kSectionsLog.warn("badge_count_accounts_failed",
                          {{"category", "rpc"},
                           {"outcome", "failed"},
                           {"rpc_code", accounts.error().code},
                           {"error_kind", accounts.error().error_kind()}});
        co_return out;
    }
    for (const auto& a : *accounts) {
        if (a.mode != "gmail" || rpc.account_signed_out(a))
            continue;
        auto failed = [&](const RpcError& error) {
            kSectionsLog.warn("badge_count_account_failed", {{"category", "rpc"},
                                                             {"account_id", a.id},
                                                             {"outcome", "failed"},
                                                             {"rpc_code", error.code},
                                                             {"error_kind", error.error_kind()}});
        };
        auto reading = rpc.engine().read_preferences(a.id);
        auto preferences = co_await std::move(reading);
        if (!preferences.ok()) {
            failed(RpcError::from(preferences.error()));
            continue;
        }
        if (preferences->badge == BadgeCount::Off)
            continue;
        const bool all = preferences->badge == BadgeCount::All;
        std::uint64_t number = 0;
        if (a.id == current) {
            const auto inbox =
                counts.of(parvex_model::triage::Folder(parvex_model::triage::Folder::Inbox));
            number = all ? inbox.second : counts.important.second;
        } else {
            auto job = [id = a.id, all](parvex_store::Connection& db) {
                return parvex_store::list_rows::badge_count(db, id, all);
            };
            auto counting = parvex_store::co_read(rpc.engine().store(), std::move(job));
            auto counted = co_await std::move(counting);
            if (!counted.ok()) {
                failed(RpcError::internal(counted.error().message()));
                continue;
            }
            number = *counted;
        }
        out.count += number;
        if (a.id == current)
            out.counts_account = true;
    }
    co_return out;
}

void fill_notice(snap::Snapshot& out, const NoticeState& notice,
                 const std::optional<std::pair<std::string, std::string>>& expired,
                 std::optional<std::uint64_t> current_undo_id) {
    if (notice.number == 0 && expired) {
        std::string subject = params::clipped(expired->second, 80);
        const bool blank = std::all_of(subject.begin(), subject.end(), [](unsigned char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        });
        if (blank)
            subject = "Your message";
        out.notice = subject + " stayed in Drafts because its Send Later time passed.";
        out.notice_id = expired->first;
        out.error = true;
    } else {
        out.notice = notice.message;
        out.notice_id = std::to_string(notice.number);
        out.notice_count = notice.count;
        out.error = notice.error;
    }
    if (out.error)
        out.notice_details = "Error";
    out.notice_can_undo = notice.undo_id && current_undo_id && *notice.undo_id == *current_undo_id;
}

parvex_protocol::snapshot::SyncStatus sync_status(MailRpc& rpc, const std::string& account_id) {
    parvex_core::background::SyncStatus status;
    if (auto read = rpc.engine().sync_status(account_id); read.ok())
        status = std::move(read).value();
    parvex_protocol::snapshot::SyncStatus out;
    if (auto reason = rpc.engine().unavailable_reason(account_id)) {
        out.state = "error";
        out.severity = "action";
        out.message = *reason;
        out.last_success = status.last_success;
        return out;
    }
    if (status.failing) {
        out.state = "error";
        out.severity =
            status.needs_sign_in ? "action" : (status.error_flag ? "blocked" : "transient");
    } else if (status.running) {
        out.state = "syncing";
    } else {
        out.state = "idle";
    }
    out.message = status.message.value_or("");
    out.last_success = status.last_success;
    out.next_attempt = status.retry_at;
    return out;
}

}  // namespace parvex_rpc::rpc::queries::sections
