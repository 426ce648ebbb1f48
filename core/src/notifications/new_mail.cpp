#include "parvex_core/notifications/new_mail.hpp"

#include <parvex_model/triage.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>

namespace parvex_core::notifications {

using parvex_model::mail::Message;
using parvex_model::mail::Thread;
namespace text = parvex_model::unicode_text;

namespace {

bool has_id(const std::vector<std::string>& labels, std::string_view id) {
    return std::find(labels.begin(), labels.end(), id) != labels.end();
}

// The conversations a new-mail notice may come from, by the account's "notify for" choice.
std::vector<const Thread*> notice_candidates(
    const std::vector<Thread>& threads, const parvex_model::preferences::MailPreferences& prefs,
    const std::vector<parvex_model::labels::MailLabel>& labels, std::int64_t now) {
    std::vector<const Thread*> kept;
    if (prefs.notify_for == "important") {
        for (const auto& t : threads) {
            if (t.has_label("IMPORTANT"))
                kept.push_back(&t);
        }
        return kept;
    }
    for (const auto& split : prefs.splits) {
        if (std::string(parvex_model::preferences::kCustomSplitPrefix) + split.id !=
            prefs.notify_for)
            continue;
        std::vector<Thread> inbox;
        for (const auto& t : threads) {
            if (parvex_model::triage::in_folder(t, parvex_model::triage::Folder::Inbox))
                inbox.push_back(t);
        }
        std::set<std::string> matched;
        for (const Thread* t : parvex_model::triage::split_threads(inbox, split.query, labels, now))
            matched.insert(t->id);
        for (const auto& t : threads) {
            if (matched.contains(t.id))
                kept.push_back(&t);
        }
        return kept;
    }
    for (const auto& t : threads)
        kept.push_back(&t);
    return kept;
}

bool announces(const Thread& thread, const Message& m, const std::set<std::string>& skip_ids,
               const std::string& own_address) {
    const auto& labels = m.effective_labels(thread.labels);
    if (has_id(labels, "SPAM") || has_id(labels, "TRASH"))
        return false;
    if (!has_id(labels, "INBOX") || !has_id(labels, "UNREAD") || has_id(labels, "SENT") ||
        has_id(labels, "DRAFT"))
        return false;
    if (skip_ids.contains(m.id))
        return false;
    return text::lowercase(m.email) != own_address;
}

}  // namespace

std::string collapse_preview(std::string_view input, std::size_t limit) {
    std::string out;
    std::size_t chars = 0;
    bool pending_space = false;
    std::size_t i = 0;
    while (i < input.size() && chars < limit) {
        const char32_t c = text::next_char(input, i);
        if (text::is_white_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out.push_back(' ');
            pending_space = false;
            if (++chars == limit)
                break;
        }
        text::append_utf8(out, c);
        ++chars;
    }
    return out;
}

std::vector<NewMail> new_mail(std::string_view account_id, std::string_view address,
                              const std::set<std::string>& skip_ids,
                              const std::vector<Thread>& threads,
                              const parvex_model::preferences::MailPreferences& preferences,
                              const std::vector<parvex_model::labels::MailLabel>& labels,
                              std::int64_t now) {
    const std::string own = text::lowercase(address);
    std::vector<NewMail> out;
    for (const Thread* t : notice_candidates(threads, preferences, labels, now)) {
        for (const auto& m : t->messages) {
            if (!announces(*t, m, skip_ids, own))
                continue;
            std::string_view source = m.body;
            if (text::is_blank(source) && !t->messages.empty() && t->messages.back().id == m.id)
                source = t->snippet;
            NewMail n;
            n.id = std::string(account_id) + "/" + m.id;
            n.title = m.from;
            n.body = t->subject + "\n" + std::string(address);
            n.account_id = std::string(account_id);
            n.account_email = std::string(address);
            n.thread_id = t->id;
            n.message_id = m.id;
            n.subject = t->subject;
            n.preview = collapse_preview(source);
            out.push_back(std::move(n));
        }
    }
    return out;
}

}  // namespace parvex_core::notifications
