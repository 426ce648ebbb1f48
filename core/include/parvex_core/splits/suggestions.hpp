// Split proposals from the newest Inbox conversations: the user's organisation, invitations,
// newsletters, notifications, the two busiest user labels, the Gmail categories and the two
// busiest outside organisations or senders. A proposal needs enough matches and must not mostly
// repeat an existing split or an earlier proposal; at most six are returned. Pure: the engine
// gathers the inputs (Engine::split_suggestions).
#pragma once

#include <parvex_model/labels.hpp>
#include <parvex_model/mail.hpp>
#include <parvex_model/preferences.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_core::splits {

struct SplitSuggestion {
    std::string id;
    std::string name;
    std::string query;
    std::uint64_t count = 0;
    friend bool operator==(const SplitSuggestion&, const SplitSuggestion&) = default;
};

inline constexpr std::size_t kSuggestionThreads = 2000;
inline constexpr std::size_t kMaxSuggestions = 6;
inline constexpr std::size_t kMaxDismissed = 200;

std::vector<SplitSuggestion> split_suggestions(
    const std::vector<parvex_model::mail::Thread>& threads,
    const std::vector<parvex_model::labels::MailLabel>& labels,
    const std::set<std::string>& deleting,
    const parvex_model::preferences::MailPreferences& preferences, std::string_view address,
    std::int64_t now);

struct SuggestionList {
    std::vector<SplitSuggestion> suggestions;
    bool partial = false;  // the Inbox holds more than the examined conversations
};

}  // namespace parvex_core::splits
