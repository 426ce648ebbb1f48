// Per-account records of the offline cache kept in the metadata table: the Gmail label directory
// (with stripping of deleted labels from stored mail and label operations), the offline-history
// settings and the history backfill cursor. Every function runs on the connection it is given,
// inside its caller's transaction.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvex_model/cache.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_store/error.hpp"
#include "parvex_store/sqlite.hpp"

namespace parvex_store::cache {

using parvex_model::cache::BackfillCursor;
using parvex_model::cache::CacheSettings;
using parvex_model::labels::MailLabel;

// ---- label directory ----
// The cached directory; empty when none is cached.
StoreResult<std::vector<MailLabel>> mail_labels(Connection& db, std::string_view account_id);
// Replaces the cached directory; refuses ("Invalid mail labels.") any invalid label.
StoreResult<void> save_mail_labels(Connection& db, std::string_view account_id,
                                   std::span<const MailLabel> labels);
// Removes the directory's user labels accepted by `is_gone`, and any accepted id stored mail
// carries, from the account's conversations and label operations. `refresh` settles failed label
// operations that wait for a directory refresh. Answers the removed ids.
StoreResult<std::set<std::string>> strip_labels(
    Connection& db, std::string_view account_id, std::span<const MailLabel> directory,
    const std::function<bool(std::string_view)>& is_gone, bool refresh);
// Takes a fresh directory from Gmail: strips the "Label_" ids it no longer lists, then saves it.
StoreResult<std::set<std::string>> reconcile_mail_labels(Connection& db,
                                                         std::string_view account_id,
                                                         std::span<const MailLabel> fresh);
// Deletes labels the user removed: user labels leave the stored mail, every listed id leaves
// the directory. Answers the ids removed from stored mail.
StoreResult<std::set<std::string>> delete_mail_labels(Connection& db, std::string_view account_id,
                                                      const std::set<std::string>& label_ids);
// The id of a new replacement label operation: "replay-<ns>-<pid>-<counter>" in hexadecimal.
std::string uuid_v4();

// ---- offline-history settings and backfill cursor ----
StoreResult<CacheSettings> cache_settings(Connection& db, std::string_view account_id);
StoreResult<void> set_cache_settings(Connection& db, std::string_view account_id,
                                     const CacheSettings& settings);
StoreResult<std::optional<BackfillCursor>> backfill(Connection& db, std::string_view account_id);
// None deletes the cursor.
StoreResult<void> set_backfill(Connection& db, std::string_view account_id,
                               const std::optional<BackfillCursor>& cursor);

}  // namespace parvex_store::cache
