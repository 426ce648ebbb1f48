#include "parvex_model/triage.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "parvex_model/labels.hpp"
#include "parvex_model/search.hpp"
#include "parvex_model/unicode_text.hpp"

namespace parvex_model::triage {

namespace json = parvex_base::json;
namespace ut = parvex_model::unicode_text;

namespace {

constexpr std::array<std::string_view, 2> kSenderRuleKindNames = {"address", "domain"};

bool contains(const mail::LabelIds& labels, std::string_view label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

bool outside_spam_and_trash(const mail::LabelIds& labels) {
    return !contains(labels, "SPAM") && !contains(labels, "TRASH");
}

std::string normalised(std::string_view address) {
    return ut::lowercase(ut::trim(address));
}

bool valid_domain_rule(std::string_view value) {
    if (value.find('.') == std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i != value.size() && value[i] != '.') {
            const char c = value[i];
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
            continue;
        }
        const std::string_view label = value.substr(start, i - start);
        if (label.empty() || label.front() == '-' || label.back() == '-')
            return false;
        start = i + 1;
    }
    return true;
}

bool valid_address_rule(std::string_view value) {
    const std::size_t at = value.find('@');
    if (at == std::string_view::npos || value.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view local = value.substr(0, at);
    const std::string_view domain = value.substr(at + 1);
    if (local.empty() || ut::contains_white_space(local))
        return false;
    if (domain.find('.') == std::string_view::npos || ut::contains_white_space(domain)) {
        return false;
    }
    if (domain.front() == '.' || domain.back() == '.')
        return false;
    return domain.find("..") == std::string_view::npos;
}

bool is_calendar_type(std::string_view content_type) {
    const std::string type = ut::ascii_lowercase(ut::trim(content_type));
    for (std::string_view base :
         {std::string_view("text/calendar"), std::string_view("application/ics")}) {
        if (type == base ||
            (type.starts_with(base) && type.size() > base.size() && type[base.size()] == ';')) {
            return true;
        }
    }
    return false;
}

bool has_invite(const mail::Message& message) {
    for (const auto& attachment : message.attachments) {
        if (attachment.content_type && is_calendar_type(*attachment.content_type))
            return true;
        if (ut::ascii_lowercase(attachment.name).ends_with(".ics"))
            return true;
    }
    return false;
}

bool present_and_not_blank(const std::optional<std::string>& text) {
    return text && !ut::is_blank(*text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool SenderRule::is_valid() const {
    if (normalised(value) != value)
        return false;
    return kind == SenderRuleKind::Domain ? valid_domain_rule(value) : valid_address_rule(value);
}

bool SenderRule::matches(std::string_view address) const {
    const std::string normal = normalised(address);
    if (kind == SenderRuleKind::Address)
        return normal == value;
    const std::size_t at = normal.find('@');
    if (at == std::string::npos)
        return false;
    const std::size_t end = normal.find('@', at + 1);
    return std::string_view(normal).substr(
               at + 1, end == std::string::npos ? std::string::npos : end - at - 1) == value;
}

json::Status read_json(const nlohmann::json& v, SenderRuleKind& out) {
    return json::read_enum(v, out, kSenderRuleKindNames);
}

json::Status read_json(const nlohmann::json& v, SenderRule& out) {
    json::FieldReader r(v);
    r.required("kind", out.kind);
    r.required("value", out.value);
    return r.finish();
}

void write_json(json::Writer& w, SenderRuleKind kind) {
    w.string(kSenderRuleKindNames[static_cast<std::size_t>(kind)]);
}

void write_json(json::Writer& w, const SenderRule& rule) {
    w.begin_object();
    json::field(w, "kind", rule.kind);
    json::field(w, "value", rule.value);
    w.end_object();
}

bool is_no_reply(std::string_view address) {
    const std::string normal = normalised(address);
    const std::string_view local = std::string_view(normal).substr(0, normal.find('@'));
    std::string compact;
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < local.size();) {
        const std::size_t start = i;
        const char32_t c = ut::next_char(local, i);
        if (ut::is_alphanumeric(c)) {
            compact.append(local.substr(start, i - start));
            words.back().append(local.substr(start, i - start));
        } else if (!words.back().empty()) {
            words.emplace_back();
        }
    }
    if (compact.find("noreply") != std::string::npos ||
        compact.find("donotreply") != std::string::npos || compact == "mailerdaemon") {
        return true;
    }
    static constexpr std::array<std::string_view, 6> kWords = {
        "alert", "alerts", "notify", "updates", "notification", "notifications"};
    return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
    });
}

std::optional<std::string> sender_domain(std::string_view address) {
    const std::string normal = normalised(address);
    const std::size_t at = normal.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == normal.size())
        return std::nullopt;
    return normal.substr(at + 1);
}

// ---------------------------------------------------------------------------------------------

std::optional<SplitKind> SplitKind::parse(std::string_view word) {
    const std::string lower = ut::lowercase(word);
    if (lower == "has:invite")
        return SplitKind{Invite, {}};
    if (lower == "is:newsletter")
        return SplitKind{Newsletter, {}};
    if (lower == "is:notification")
        return SplitKind{Notification, {}};
    if (std::string_view(lower).starts_with("domain:")) {
        std::string domain;
        for (char c : std::string_view(lower).substr(7)) {
            if (c != '"')
                domain.push_back(c);
        }
        return SplitKind{Domain, std::move(domain)};
    }
    return std::nullopt;
}

bool SplitKind::matches(const mail::Thread& thread) const {
    for (const auto& message : thread.messages) {
        const auto& labels = message.effective_labels(thread.labels);
        if (!outside_spam_and_trash(labels))
            continue;
        bool hit = false;
        switch (kind) {
            case Invite:
                hit = has_invite(message);
                break;
            case Newsletter:
                hit = (present_and_not_blank(message.list_unsubscribe) ||
                       present_and_not_blank(message.list_id)) &&
                      !is_no_reply(message.email);
                break;
            case Notification:
                hit = is_no_reply(message.email);
                break;
            case Domain: {
                const auto sender = sender_domain(message.email);
                hit = sender && *sender == domain && !contains(labels, "SENT");
                break;
            }
        }
        if (hit)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

Folder Folder::of_label(std::string label_id) {
    Folder f(Label);
    f.label = std::move(label_id);
    return f;
}

bool in_folder(const mail::Thread& thread, const Folder& folder) {
    bool any_spam = false;
    bool any_trash = false;
    bool any_outside = false;
    for (const auto& message : thread.messages) {
        const auto& labels = message.effective_labels(thread.labels);
        const bool trash = contains(labels, "TRASH");
        const bool spam = contains(labels, "SPAM");
        any_trash = any_trash || trash;
        any_spam = any_spam || (spam && !trash);
        any_outside = any_outside || (!spam && !trash);
    }
    if (folder.kind == Folder::Spam)
        return any_spam;
    if (folder.kind == Folder::Trash)
        return any_trash;
    if (!any_outside)
        return false;
    const bool snoozed = thread.snoozed_until.has_value();
    const bool muted = thread.muted.value_or(false);
    switch (folder.kind) {
        case Folder::Inbox:
            return thread.has_label("INBOX") && !snoozed && !muted;
        case Folder::Starred:
            return thread.has_label("STARRED");
        case Folder::Sent:
            return thread.has_label("SENT");
        case Folder::Archive:
            return !thread.has_label("INBOX") && !snoozed && thread.has_received_message();
        case Folder::AllMail:
            return true;
        case Folder::Muted:
            return muted;
        case Folder::Snoozed:
            return snoozed;
        case Folder::Reminders:
            return thread.reminder.has_value() || snoozed;
        case Folder::Label:
            return thread.has_label(folder.label);
        case Folder::Spam:
        case Folder::Trash:
            break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

std::optional<std::string_view> validate_split_query(std::string_view query) {
    static constexpr std::string_view kBlank = "Enter a search for this split.";
    static constexpr std::string_view kUnclosed = "Close the quoted search text.";
    static constexpr std::string_view kEmptyQuotes = "Enter search text inside quotes.";
    static constexpr std::string_view kWordList =
        "Splits support words, from:, domain:, subject:, label:, is:unread, is:starred, "
        "is:newsletter, is:notification, has:attachment and has:invite.";
    static constexpr std::string_view kUnsupported =
        "That search operator is not supported in a saved split.";

    if (ut::is_blank(query))
        return kBlank;
    if (std::count(query.begin(), query.end(), '"') % 2 != 0)
        return kUnclosed;

    const auto without_quotes = [](std::string_view text) {
        std::string out;
        for (char c : text) {
            if (c != '"')
                out.push_back(c);
        }
        return out;
    };
    for (const std::string& token : search::tokenize_query(query)) {
        if (ut::is_blank(without_quotes(token)))
            return kEmptyQuotes;
        if (token.size() > 2 && token.front() == '"' && token.back() == '"' &&
            ut::char_count(token) > 2) {
            continue;
        }
        const std::string lower = ut::lowercase(token);
        if (lower == "or" || lower == "and")
            return kWordList;
        if (token.find_first_of("(){}") != std::string::npos)
            return kWordList;
        if (token.starts_with('-'))
            return kWordList;
        if (token.find(':') == std::string::npos)
            continue;
        if (search::search_date(lower, 0))
            continue;
        static constexpr std::array<std::string_view, 6> kAccepted = {
            "is:unread",     "is:starred",     "has:invite",
            "is:newsletter", "has:attachment", "is:notification"};
        if (std::find(kAccepted.begin(), kAccepted.end(), lower) != kAccepted.end())
            continue;
        if (ut::char_count(lower) < 5)
            return kUnsupported;
        const std::string_view lv = lower;
        if (lv.starts_with("from:") || lv.starts_with("subject:") || lv.starts_with("label:") ||
            lv.starts_with("domain:")) {
            const std::string value = without_quotes(token.substr(token.find(':') + 1));
            if (ut::is_blank(value))
                return kUnsupported;
            continue;
        }
        return kUnsupported;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Split matching.

namespace {

using search::SearchFilter;

struct CompiledQuery {
    std::vector<std::string> labels;
    std::vector<SplitKind> kinds;
    std::vector<search::DateFilter> dates;
    std::vector<SearchFilter> filters;
};

std::string resolve_label(std::string_view value, const search::LabelDirectory& directory) {
    for (const auto& label : directory) {
        if (ut::lowercase(label.id) == value)
            return ut::lowercase(label.id);
    }
    for (const auto& label : directory) {
        if (ut::lowercase(label.name) == value)
            return ut::lowercase(label.id);
    }
    return std::string(value);
}

std::string without_quotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '"')
            out.push_back(c);
    }
    return out;
}

CompiledQuery compile(std::string_view query, const search::LabelDirectory& directory,
                      std::int64_t now) {
    CompiledQuery q;
    std::string rest;
    for (const std::string& token : search::tokenize_query(query)) {
        const std::string lower = ut::lowercase(token);
        if (std::string_view(lower).starts_with("label:")) {
            // The lowercased form may differ in length; cut after the colon of the token.
            const std::string value =
                ut::lowercase(without_quotes(std::string_view(token).substr(token.find(':') + 1)));
            q.labels.push_back(resolve_label(value, directory));
        } else if (auto kind = SplitKind::parse(token)) {
            q.kinds.push_back(std::move(*kind));
        } else {
            if (!rest.empty())
                rest.push_back(' ');
            rest += token;
        }
    }
    auto terms = search::search_terms(rest);
    if (terms.ok()) {
        for (const auto& term : *terms)
            q.filters.push_back(SearchFilter::classify(term, now));
    }
    for (const auto& filter : q.filters) {
        if (filter.kind == SearchFilter::Date)
            q.dates.push_back(filter.date);
    }
    return q;
}

bool meets(std::int64_t date, const std::vector<search::DateFilter>& dates) {
    return std::all_of(dates.begin(), dates.end(), [&](const search::DateFilter& d) {
        return d.bound == search::DateBound::Before ? date < d.instant : date > d.instant;
    });
}

bool carries_lowercased(const mail::LabelIds& labels, const std::string& wanted) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& l) { return ut::lowercase(l) == wanted; });
}

// Label and date requirements over any list of messages with effective labels and dates.
template <typename Messages, typename LabelsOf>
bool labels_and_dates_hold(const std::vector<std::string>& wanted,
                           const std::vector<search::DateFilter>& dates, const Messages& messages,
                           LabelsOf labels_of) {
    for (const auto& label : wanted) {
        const bool found = std::any_of(messages.begin(), messages.end(), [&](const auto& m) {
            const auto& labels = labels_of(m);
            return outside_spam_and_trash(labels) && carries_lowercased(labels, label);
        });
        if (!found)
            return false;
    }
    if (dates.empty())
        return true;
    return std::any_of(messages.begin(), messages.end(),
                       [&](const auto& m) { return meets(m.date, dates); });
}

bool contains_text(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

bool SplitMatcher::matches(const mail::Thread& thread) const {
    const auto labels_of = [&](const mail::Message& m) -> const mail::LabelIds& {
        return m.effective_labels(thread.labels);
    };
    if (!labels_and_dates_hold(labels, {}, thread.messages, labels_of))
        return false;
    for (const auto& kind : kinds) {
        if (!kind.matches(thread))
            return false;
    }
    if (!labels_and_dates_hold({}, dates, thread.messages, labels_of))
        return false;

    std::optional<std::string> text;
    for (const auto& filter : filters) {
        bool ok = true;
        switch (filter.kind) {
            case SearchFilter::Date:
                break;
            case SearchFilter::Unread:
                ok = thread.has_label("UNREAD");
                break;
            case SearchFilter::Starred:
                ok = thread.has_label("STARRED");
                break;
            case SearchFilter::HasAttachment:
                ok = std::any_of(thread.messages.begin(), thread.messages.end(), [](const auto& m) {
                    return std::any_of(m.attachments.begin(), m.attachments.end(),
                                       [](const mail::Attachment& a) { return !a.embedded; });
                });
                break;
            case SearchFilter::FromAddress:
                ok =
                    std::any_of(thread.messages.begin(), thread.messages.end(), [&](const auto& m) {
                        return outside_spam_and_trash(labels_of(m)) &&
                               search::exact_address(m.email) == filter.text;
                    });
                break;
            case SearchFilter::From:
                ok =
                    std::any_of(thread.messages.begin(), thread.messages.end(), [&](const auto& m) {
                        return contains_text(ut::lowercase(m.from + " " + m.email), filter.text);
                    });
                break;
            case SearchFilter::Subject:
                ok = contains_text(ut::lowercase(thread.subject), filter.text);
                break;
            case SearchFilter::Text:
                if (!text) {
                    std::string all = thread.subject + " " + thread.snippet + " ";
                    bool first = true;
                    for (const auto& m : thread.messages) {
                        if (!first)
                            all += ' ';
                        first = false;
                        all += m.from + " " + m.email + " " + m.body;
                    }
                    text = ut::lowercase(all);
                }
                ok = contains_text(*text, filter.text);
                break;
        }
        if (!ok)
            return false;
    }
    return true;
}

SplitMatcher split_matcher(std::string_view query, const search::LabelDirectory& directory,
                           std::int64_t now) {
    CompiledQuery q = compile(query, directory, now);
    return SplitMatcher{std::move(q.labels), std::move(q.kinds), std::move(q.dates),
                        std::move(q.filters)};
}

std::vector<const mail::Thread*> split_threads(const std::vector<mail::Thread>& threads,
                                               std::string_view query,
                                               const search::LabelDirectory& directory,
                                               std::int64_t now) {
    const SplitMatcher matcher = split_matcher(query, directory, now);
    std::vector<const mail::Thread*> out;
    for (const auto& thread : threads) {
        if (matcher.matches(thread))
            out.push_back(&thread);
    }
    return out;
}

bool SplitFactMatcher::matches(const mail::ListFact& fact) const {
    const auto labels_of = [&](const mail::FactMessage& m) -> const mail::LabelIds& {
        return m.labels ? *m.labels : fact.labels;
    };
    if (!labels_and_dates_hold(labels, dates, fact.messages, labels_of))
        return false;
    for (const auto& filter : filters) {
        bool ok = true;
        switch (filter.kind) {
            case SearchFilter::Unread:
                ok = fact.has_label("UNREAD");
                break;
            case SearchFilter::Starred:
                ok = fact.has_label("STARRED");
                break;
            case SearchFilter::HasAttachment:
                ok = std::any_of(fact.messages.begin(), fact.messages.end(),
                                 [](const mail::FactMessage& m) { return m.has_attachment; });
                break;
            default:
                break;
        }
        if (!ok)
            return false;
    }
    return true;
}

std::optional<SplitFactMatcher> split_fact_matcher(std::string_view query,
                                                   const search::LabelDirectory& directory,
                                                   std::int64_t now) {
    CompiledQuery q = compile(query, directory, now);
    if (!q.kinds.empty())
        return std::nullopt;
    for (const auto& filter : q.filters) {
        switch (filter.kind) {
            case SearchFilter::Date:
            case SearchFilter::Unread:
            case SearchFilter::Starred:
            case SearchFilter::HasAttachment:
                break;
            default:
                return std::nullopt;
        }
    }
    return SplitFactMatcher{std::move(q.labels), std::move(q.dates), std::move(q.filters)};
}

std::vector<std::pair<std::string, std::string>> split_label_terms(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string& token : search::tokenize_query(query)) {
        std::string value;
        if (ut::ascii_lowercase(std::string_view(token).substr(0, 6)) == "label:") {
            value = ut::lowercase(without_quotes(std::string_view(token).substr(6)));
        }
        pairs.emplace_back(std::move(token), std::move(value));
    }
    return pairs;
}

mail::Thread apply_inbox_rules(const mail::Thread& thread, const std::vector<SenderRule>& rules) {
    mail::Thread result =
        thread.muted.value_or(false) ? labels::change_labels(thread, {}, {"INBOX"}) : thread;
    for (auto& message : result.messages) {
        const mail::LabelIds effective = message.effective_labels(result.labels);
        if (contains(effective, "TRASH"))
            continue;
        const bool blocked = std::any_of(rules.begin(), rules.end(), [&](const SenderRule& rule) {
            return rule.matches(message.email);
        });
        if (!blocked)
            continue;
        mail::LabelIds moved;
        for (const auto& label : effective) {
            if (label != "INBOX")
                moved.push_back(label);
        }
        if (!contains(moved, "SPAM"))
            moved.push_back("SPAM");
        message.labels = std::move(moved);
    }
    mail::LabelIds labels;
    for (const auto& message : result.messages) {
        for (const auto& label : message.effective_labels(result.labels)) {
            if (!contains(labels, label))
                labels.push_back(label);
        }
    }
    result.labels = std::move(labels);
    return result;
}

}  // namespace parvex_model::triage
