// Rules about senders and where conversations belong: blocked-sender rules, no-reply and domain
// classifiers, the built-in split conditions, folder membership, split queries and inbox rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/search.hpp"

namespace parvex_model::triage {

// ---------------------------------------------------------------------------------------------
// Blocked senders.

enum class SenderRuleKind : std::uint8_t { Address, Domain };

struct SenderRule {
    SenderRuleKind kind = SenderRuleKind::Address;
    std::string value;  // kept trimmed and lowercased

    // Whether the rule may be stored: already in stored form and well formed for its kind.
    bool is_valid() const;
    // Whether the sender address falls under the rule (the address is trimmed and lowercased).
    bool matches(std::string_view address) const;

    friend bool operator==(const SenderRule&, const SenderRule&) = default;
};

parvex_base::json::Status read_json(const nlohmann::json& v, SenderRuleKind& out);
parvex_base::json::Status read_json(const nlohmann::json& v, SenderRule& out);
void write_json(parvex_base::json::Writer& w, SenderRuleKind kind);
void write_json(parvex_base::json::Writer& w, const SenderRule& rule);

// An automated, no-reply or notification sender.
bool is_no_reply(std::string_view address);

// The lowercased text after the last at sign, or none.
std::optional<std::string> sender_domain(std::string_view address);

// ---------------------------------------------------------------------------------------------
// Built-in split conditions.

struct SplitKind {
    enum Kind : std::uint8_t {
        Invite,  // "has:invite": a calendar invitation was received
        Newsletter,
        Notification,
        Domain,
        Calendar = Invite,  // the same condition under its other name
    };

    Kind kind = Invite;
    std::string domain;  // for Domain

    // The kind one query word names (compared lowercased), or none.
    static std::optional<SplitKind> parse(std::string_view word);

    // True when some message outside Spam and Trash satisfies the condition.
    bool matches(const mail::Thread& thread) const;

    friend bool operator==(const SplitKind&, const SplitKind&) = default;
};

// ---------------------------------------------------------------------------------------------
// Folders.

struct Folder {
    enum Kind : std::uint8_t {
        Inbox,
        Starred,
        Sent,
        Archive,
        Spam,
        Trash,
        AllMail,
        Muted,
        Snoozed,
        Reminders,
        Label,  // the folder of one label
    };

    Folder(Kind k = Inbox) : kind(k) {}  // NOLINT(google-explicit-constructor)
    static Folder of_label(std::string label_id);

    Kind kind;
    std::string label;  // for Label

    friend bool operator==(const Folder&, const Folder&) = default;
};

struct ListFolder {
    Folder::Kind kind;
    std::string_view name;
    std::uint32_t bit;
};

// The ten built-in list folders in order; folder i has the bit 2^i.
inline constexpr std::array<ListFolder, 10> LIST_FOLDERS = {{
    {Folder::Inbox, "Inbox", 1u << 0},
    {Folder::Starred, "Starred", 1u << 1},
    {Folder::Sent, "Sent", 1u << 2},
    {Folder::Archive, "Archive", 1u << 3},
    {Folder::Spam, "Spam", 1u << 4},
    {Folder::Trash, "Trash", 1u << 5},
    {Folder::AllMail, "All Mail", 1u << 6},
    {Folder::Muted, "Muted", 1u << 7},
    {Folder::Snoozed, "Snoozed", 1u << 8},
    {Folder::Reminders, "Reminders", 1u << 9},
}};

// Whether the conversation is listed in the folder.
bool in_folder(const mail::Thread& thread, const Folder& folder);

// ---------------------------------------------------------------------------------------------
// Split queries.

// None when the query may be saved as a split, otherwise the message to show.
std::optional<std::string_view> validate_split_query(std::string_view query);

// A compiled split query: every part must hold.
struct SplitMatcher {
    std::vector<std::string> labels;  // lowercased label ids (or unknown names) required
    std::vector<SplitKind> kinds;
    std::vector<search::DateFilter> dates;      // one message must meet all of them
    std::vector<search::SearchFilter> filters;  // Date entries are tested through `dates`

    bool matches(const mail::Thread& thread) const;
};

// `now` (milliseconds) resolves relative date terms. Never fails.
SplitMatcher split_matcher(std::string_view query, const search::LabelDirectory& directory,
                           std::int64_t now);

// The conversations the query matches, in list order.
std::vector<const mail::Thread*> split_threads(const std::vector<mail::Thread>& threads,
                                               std::string_view query,
                                               const search::LabelDirectory& directory,
                                               std::int64_t now);

// A split query decided on the store's list facts alone.
struct SplitFactMatcher {
    std::vector<std::string> labels;
    std::vector<search::DateFilter> dates;
    std::vector<search::SearchFilter> filters;  // Date, Unread, Starred and HasAttachment only

    bool matches(const mail::ListFact& fact) const;
    bool operator()(const mail::ListFact& fact) const { return matches(fact); }
};

// None when the query needs more than list facts.
std::optional<SplitFactMatcher> split_fact_matcher(std::string_view query,
                                                   const search::LabelDirectory& directory,
                                                   std::int64_t now);

// Each token of the query with its label value (lowercased, quotes removed), or an empty value
// when the token is not a label term.
std::vector<std::pair<std::string, std::string>> split_label_terms(std::string_view query);

// Incoming-mail rules: a muted conversation leaves the inbox, and messages of blocked senders
// move to Spam (messages in Trash stay as they are).
mail::Thread apply_inbox_rules(const mail::Thread& thread, const std::vector<SenderRule>& rules);

}  // namespace parvex_model::triage
