// Helpers of the utility methods (print, unsubscribe, recent searches) that tests reach too.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <parvex_mime/zone.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/preferences.hpp>

namespace parvex_rpc::rpc::actions::schedule {

// A message's date line in the zone, as "3/9/2025, 2:05:07 PM"; empty outside the time range.
std::string message_date(const parvex_mime::zone::Zone& zone, std::int64_t ms);

// The preference change of "settings.preferences": `stored_then_new` holds the stored record
// and becomes the record to store (the edit rebased over it when a base is given, the stored
// recent searches, the stored values of the optional keys not sent, the stored icons of splits
// sent without one). Answers the new `syncDrafts` when it changed.
std::optional<bool> merge_preferences(parvex_model::preferences::MailPreferences& stored_then_new,
                                      const parvex_model::preferences::MailPreferences& edit,
                                      const std::optional<parvex_model::preferences::MailPreferences>& base,
                                      const std::set<std::string>& sent_keys,
                                      const std::vector<std::string>& iconless);

}  // namespace parvex_rpc::rpc::actions::schedule

namespace parvex_rpc::rpc::actions {

// The printable text of a conversation for an account's address.
std::string print_text(const parvex_model::mail::Thread& thread, const std::string& address,
                       const parvex_mime::zone::Zone& zone);

// The recent-search list after remembering `query` (as typed): equal entries (ignoring case)
// dropped, the query first, at most 10 entries.
std::vector<std::string> remembered(std::vector<std::string> recent, const std::string& query);

// The preference change of "settings.preferences": `stored_then_new` holds the stored record
// and becomes the record to store (the edit rebased over it when a base is given, the stored
// recent searches, the stored values of the optional keys not sent, the stored icons of splits
// sent without one). Answers the new `syncDrafts` when it changed.
std::optional<bool> merge_preferences(parvex_model::preferences::MailPreferences& stored_then_new,
                                      const parvex_model::preferences::MailPreferences& edit,
                                      const std::optional<parvex_model::preferences::MailPreferences>& base,
                                      const std::set<std::string>& sent_keys,
                                      const std::vector<std::string>& iconless);

}  // namespace parvex_rpc::rpc::actions
