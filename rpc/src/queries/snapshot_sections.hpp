// The snapshot's sections that are more than a copy: split tabs, the dock badge, the account
// list, the notice and the sync status. Each works on values the snapshot handler gathered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <parvex_base/async/task.hpp>
#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/preferences.hpp>
#include <parvex_protocol/snapshot.hpp>
#include <parvex_store/list_rows.hpp>

#include "parvex_rpc/error.hpp"
#include "parvex_rpc/shared.hpp"

namespace parvex_rpc::rpc {
class MailRpc;
struct Account;
}  // namespace parvex_rpc::rpc

namespace parvex_rpc::rpc::queries::sections {

using parvex_base::async::Task;

// What the split tabs count from: the inbox counts, the standalone drafts shown in "All", and
// the stored facts or whole inbox conversations for the custom splits.
struct SplitInputs {
    std::uint64_t inbox = 0;
    std::uint64_t important = 0;
    std::uint64_t standalone = 0;
    const std::vector<parvex_model::mail::ListFact>* facts = nullptr;
    const std::vector<parvex_model::mail::Thread>* inbox_threads = nullptr;
    std::int64_t now = 0;
    std::optional<std::string> team_domain;
};

// Whether some custom split of the preferences cannot be counted from list facts (the mailbox
// read then loads the inbox conversations), and whether any can (it then reads the facts).
struct SplitNeeds {
    bool facts = false;
    bool threads = false;
};
SplitNeeds split_needs(const parvex_model::preferences::MailPreferences& preferences,
                       const std::vector<parvex_model::labels::MailLabel>& labels,
                       std::int64_t now);

std::vector<parvex_protocol::snapshot::SplitOption> split_options(
    const parvex_model::preferences::MailPreferences& preferences,
    const std::vector<parvex_model::labels::MailLabel>& labels, const SplitInputs& in);

// The labels the sidebar lists: user labels only, without the app's own and those being
// deleted, at most 1000.
std::vector<parvex_protocol::snapshot::MailLabel> shown_user_labels(
    const std::vector<parvex_model::labels::MailLabel>& labels,
    const std::set<std::string>& deleting);

// The kept accounts (Gmail ones; demo ones only while Gmail sign-in is not offered).
std::vector<Account> kept_accounts(const std::vector<Account>& accounts, bool sign_in_allowed);

// The account list with display names and pictures, and the current account's picture.
struct AccountList {
    std::vector<parvex_protocol::snapshot::AccountSummary> accounts;
    std::optional<std::string> current_avatar;
};
Task<RpcResult<AccountList>> account_list(MailRpc& rpc, std::vector<Account> kept,
                                          std::string current);

// The dock badge over the signed-in Gmail accounts; failures of one account are logged and
// skipped.
struct Badge {
    std::uint64_t count = 0;
    bool counts_account = false;
};
Task<Badge> badge_count(MailRpc& rpc, std::string current,
                        parvex_store::list_rows::ListCounts counts);

// The notice fields; `expired` is the stored notice of a send-later time that passed.
void fill_notice(parvex_protocol::snapshot::Snapshot& out, const NoticeState& notice,
                 const std::optional<std::pair<std::string, std::string>>& expired,
                 std::optional<std::uint64_t> current_undo_id);

// The sync status of an account, with its unavailable reason first.
parvex_protocol::snapshot::SyncStatus sync_status(MailRpc& rpc, const std::string& account_id);

}  // namespace parvex_rpc::rpc::queries::sections
