// List views: resolving a view, reading one window on the fact path (stored list rows) or the
// thread path (whole conversations decided in memory), and the rows of a window.
#include <algorithm>
#include <cctype>

#include <parvex_core/splits/listing.hpp>
#include <parvex_mime/compose.hpp>
#include <parvex_mime/recipients.hpp>
#include <parvex_model/search.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/drafts.hpp>
#include <parvex_store/list_rows.hpp>
#include <parvex_store/mailbox.hpp>
#include <parvex_store/scheduled.hpp>
#include <parvex_store/search.hpp>

#include "list_reads.hpp"
#include "parvex_rpc/lists.hpp"
#include "parvex_rpc/mail_rpc.hpp"
#include "parvex_rpc/queries.hpp"
#include "parvex_rpc/row_excerpts.hpp"
#include "parvex_rpc/wire.hpp"

namespace parvex_rpc::rpc::queries {

namespace {

using parvex_model::mail::Thread;
using parvex_model::triage::Folder;
using parvex_protocol::snapshot::RowDraft;
using parvex_protocol::snapshot::ThreadRow;
namespace snap = parvex_protocol::snapshot;

constexpr std::size_t kQueryLimit = 1024;

std::string lists_trim(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

std::optional<Folder::Kind> lists_builtin_kind(std::string_view name) {
    static constexpr std::pair<std::string_view, Folder::Kind> kKinds[] = {
        {"Inbox", Folder::Inbox},        {"Starred", Folder::Starred}, {"Sent", Folder::Sent},
        {"Archive", Folder::Archive},    {"Spam", Folder::Spam},       {"Trash", Folder::Trash},
        {"All Mail", Folder::AllMail},   {"Muted", Folder::Muted},     {"Snoozed", Folder::Snoozed},
        {"Reminders", Folder::Reminders}};
    for (const auto& [text, kind] : kKinds) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

bool lists_has_flag(const View& view) {
    return view.unread_only || view.starred_only || view.attachments_only;
}

bool lists_mixes_drafts(const View& view, bool include_drafts) {
    return include_drafts && view.folder == "Inbox" && view.split == "All" && view.query.empty() &&
           !lists_has_flag(view);
}

bool lists_standalone(const parvex_model::draft::Draft& d) {
    return !d.thread_id && !d.source_thread_id;
}

// The store query of a fact-path view.
parvex_store::list_rows::ListQuery lists_query(const View& view) {
    parvex_store::list_rows::ListQuery q;
    if (auto kind = lists_builtin_kind(view.folder))
        q.list = *kind;
    else
        q.list = view.folder.substr(lists::kLabelPrefix.size());
    if (view.folder == "Inbox") {
        if (view.split == "Important")
            q.important = true;
        else if (view.split == "Other")
            q.important = false;
    }
    q.unread = view.unread_only;
    q.starred = view.starred_only;
    q.has_attachment = view.attachments_only;
    return q;
}

const parvex_model::preferences::CustomSplit* lists_custom_split(
    const View& view, const parvex_model::preferences::MailPreferences& preferences) {
    if (!view.split.starts_with(lists::kCustomPrefix))
        return nullptr;
    const auto id = std::string_view(view.split).substr(lists::kCustomPrefix.size());
    for (const auto& split : preferences.splits) {
        if (split.id == id)
            return &split;
    }
    return nullptr;
}

std::int64_t lists_newest(const Thread& t) {
    std::int64_t newest = 0;
    for (const auto& m : t.messages)
        newest = std::max(newest, m.date);
    return newest;
}

// The in-memory road: the account's conversations that belong to the view, in list order.
std::vector<Thread> lists_select(std::vector<Thread> candidates, const View& view,
                                 const std::vector<parvex_model::labels::MailLabel>& labels,
                                 const parvex_model::preferences::MailPreferences& preferences,
                                 std::int64_t now) {
    const auto text = search_text(view);
    std::vector<Thread> out;
    if (!text.empty()) {
        // The candidates are the search's results: neither the folder nor the split narrows
        // them, the unread and starred flags still do.
        for (auto& t : candidates) {
            if (view.unread_only && !t.has_label("UNREAD"))
                continue;
            if (view.starred_only && !t.has_label("STARRED"))
                continue;
            out.push_back(std::move(t));
        }
    } else {
        const auto* custom = lists_custom_split(view, preferences);
        std::optional<parvex_model::triage::SplitMatcher> matcher;
        if (custom != nullptr)
            matcher = parvex_model::triage::split_matcher(custom->query, labels, now);
        for (auto& t : candidates) {
            if (view.folder == "Inbox" && !t.has_label("INBOX"))
                continue;
            if (matcher && !matcher->matches(t))
                continue;
            if (view.unread_only && !t.has_label("UNREAD"))
                continue;
            if (view.starred_only && !t.has_label("STARRED"))
                continue;
            if (view.attachments_only) {
                bool any = false;
                for (const auto& m : t.messages) {
                    for (const auto& a : m.attachments)
                        any = any || !a.embedded;
                }
                if (!any)
                    continue;
            }
            out.push_back(std::move(t));
        }
    }
    const bool inbox = view.folder == "Inbox";
    std::stable_sort(out.begin(), out.end(), [inbox](const Thread& a, const Thread& b) {
        auto key = [inbox](const Thread& t) {
            auto d = lists_newest(t);
            if (inbox && t.reminded_at && *t.reminded_at > d)
                d = *t.reminded_at;
            return d;
        };
        return key(a) > key(b);
    });
    return out;
}

// Conversations (by date) with standalone drafts interleaved, newest first, conversations ahead
// of drafts on equal dates.
std::vector<ListEntry> lists_interleave(const std::vector<std::int64_t>& thread_dates,
                                        const std::vector<parvex_model::draft::Draft>& drafts,
                                        bool mix) {
    struct Keyed {
        std::int64_t date;
        ListEntry entry;
    };
    std::vector<Keyed> keyed;
    for (std::size_t i = 0; i < thread_dates.size(); ++i)
        keyed.push_back({thread_dates[i], ListEntry{false, i}});
    if (!mix) {
        std::vector<ListEntry> out;
        for (const auto& k : keyed)
            out.push_back(k.entry);
        return out;
    }
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (lists_standalone(drafts[i]))
            keyed.push_back({drafts[i].updated_at, ListEntry{true, i}});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.date > b.date; });
    std::vector<ListEntry> out;
    for (const auto& k : keyed)
        out.push_back(k.entry);
    return out;
}

bool lists_active(const parvex_model::mail::Message& m, const Thread& t) {
    const auto& labels = m.effective_labels(t.labels);
    return std::find(labels.begin(), labels.end(), "SPAM") == labels.end() &&
           std::find(labels.begin(), labels.end(), "TRASH") == labels.end();
}

bool lists_carries(const parvex_model::mail::Message& m, const Thread& t, std::string_view label) {
    const auto& labels = m.effective_labels(t.labels);
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

std::string lists_preview(const parvex_model::draft::Draft& draft) {
    constexpr std::size_t kPreviewBytes = 16384;
    std::string body = draft.body;
    bool shortened = false;
    if (body.size() > kPreviewBytes) {
        std::size_t cut = kPreviewBytes;
        while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
            --cut;
        body.resize(cut);
        shortened = true;
    }
    if (draft.html && draft.format == parvex_model::draft::DraftFormat::Html)
        body = parvex_mime::compose::html_to_plain(body);
    std::string words;
    std::size_t start = 0;
    while (start <= body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const auto line = lists_trim(std::string_view(body).substr(start, end - start));
        start = end + 1;
        if (line.starts_with(">") || line == "-----Original Message-----" ||
            (line.starts_with("On ") && line.ends_with("wrote:")))
            break;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            std::size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
                ++j;
            if (j > i) {
                if (!words.empty())
                    words += ' ';
                words.append(line, i, j - i);
            }
            i = j;
        }
        if (end == body.size())
            break;
    }
    if (shortened && !words.empty())
        words += "\u2026";
    return params::clipped(words, snap::kPreviewLimit);
}

}  // namespace

RpcResult<View> resolve_view(const Filter& filter,
                             const std::vector<parvex_model::labels::MailLabel>& labels,
                             const parvex_model::preferences::MailPreferences& preferences) {
    View view;
    if (filter.folder) {
        const auto& folder = *filter.folder;
        bool known =
            lists_builtin_kind(folder).has_value() || folder == "Drafts" || folder == "Scheduled";
        if (!known && folder.starts_with(lists::kLabelPrefix)) {
            const auto id = std::string_view(folder).substr(lists::kLabelPrefix.size());
            known = std::any_of(labels.begin(), labels.end(),
                                [&](const auto& l) { return l.id == id; });
            if (!known)
                return parvex_base::Err{
                    RpcError::user("That label no longer exists.", protocol::kLabelGone)};
        }
        if (!known)
            return parvex_base::Err{RpcError::invalid()};
        view.folder = folder;
    }
    if (filter.split) {
        view.split = *filter.split;
        if (view.split != "All" && view.split != "Other" && view.split != "Important" &&
            lists_custom_split(view, preferences) == nullptr)
            return parvex_base::Err{RpcError::invalid()};
    }
    if (filter.query) {
        if (params::char_count(*filter.query) > kQueryLimit)
            return parvex_base::Err{RpcError::invalid()};
        view.query = lists_trim(*filter.query);
    }
    view.unread_only = filter.unread_only.value_or(false);
    view.starred_only = filter.starred_only.value_or(false);
    view.attachments_only = filter.attachments_only.value_or(false);
    return view;
}

std::string search_text(const View& view) {
    if (view.query.empty())
        return {};
    std::string text = view.query;
    if (view.unread_only)
        text += " is:unread";
    if (view.starred_only)
        text += " is:starred";
    if (view.attachments_only)
        text += " has:attachment";
    return text;
}

bool fact_path(const View& view, bool has_fact_matcher) {
    if (!view.query.empty())
        return false;
    if (view.split.size() <= 6)
        return true;
    if (view.split.starts_with(lists::kCustomPrefix) && view.folder == "Inbox")
        return has_fact_matcher && !lists_has_flag(view);
    return true;
}

std::vector<parvex_model::draft::Draft> available_drafts_in(
    const std::vector<parvex_model::draft::Draft>& drafts,
    const std::vector<parvex_model::operation::ScheduledSend>& scheduled) {
    std::vector<parvex_model::draft::Draft> out;
    for (const auto& d : drafts) {
        const bool empty = !d.has_content() && lists_trim(d.to).empty() &&
                           lists_trim(d.subject).empty() && lists_trim(d.cc.value_or("")).empty() &&
                           lists_trim(d.bcc.value_or("")).empty();
        if (empty)
            continue;
        const bool named = std::any_of(scheduled.begin(), scheduled.end(),
                                       [&](const auto& s) { return s.draft_id == d.id; });
        if (!named)
            out.push_back(d);
    }
    return out;
}

std::string draft_recipients(const std::string& to, const std::optional<std::string>& cc,
                             const std::optional<std::string>& bcc) {
    std::vector<std::string> entries;
    for (const std::string* field : {&to, cc ? &*cc : nullptr, bcc ? &*bcc : nullptr}) {
        if (field == nullptr)
            continue;
        auto parsed = parvex_mime::recipients::parse_recipients_lenient(*field);
        if (parsed.empty()) {
            auto trimmed = lists_trim(*field);
            if (!trimmed.empty())
                entries.push_back(std::move(trimmed));
            continue;
        }
        for (auto& r : parsed)
            entries.push_back(r.name && !r.name->empty() ? *r.name : r.address);
    }
    if (entries.empty())
        return {};
    if (entries.size() == 1)
        return params::clipped(entries.front(), snap::kRecipientsLimit);
    return params::clipped(entries.front() + " +" + std::to_string(entries.size() - 1),
                           snap::kRecipientsLimit);
}

RowDraft draft_summary(const parvex_model::draft::Draft& draft) {
    RowDraft out;
    out.id = draft.id;
    out.updated_at = draft.updated_at;
    out.recipients = draft_recipients(draft.to, draft.cc, draft.bcc);
    out.preview = lists_preview(draft);
    return out;
}

ThreadRow thread_row(const Thread& original, const std::set<std::string>& hidden) {
    std::optional<Thread> stripped;
    if (!hidden.empty())
        stripped = parvex_model::labels::without_labels(original, hidden);
    const Thread& t = stripped ? *stripped : original;
    ThreadRow row;
    row.id = t.id;
    row.subject = params::clipped(t.subject, snap::kSubjectLimit);
    row.snippet = params::clipped(t.snippet, snap::kSnippetLimit);
    if (!t.messages.empty()) {
        const auto& newest = t.messages.back();
        row.from = params::clipped(newest.from, snap::kFromLimit);
        row.email = params::clipped(newest.email, snap::kEmailLimit);
        row.date = newest.date;
    }
    row.message_count = t.messages.size();
    for (const auto& m : t.messages) {
        for (const auto& a : m.attachments)
            row.has_attachments = row.has_attachments || !a.embedded;
        if (!lists_active(m, t))
            continue;
        row.has_active_messages = true;
        row.unread = row.unread || lists_carries(m, t, "UNREAD");
        row.starred = row.starred || lists_carries(m, t, "STARRED");
        row.important = row.important || lists_carries(m, t, "IMPORTANT");
        if (!lists_carries(m, t, "DRAFT") && !lists_carries(m, t, "SENT"))
            row.has_received_messages = true;
    }
    row.labels.assign(t.labels.begin(), t.labels.end());
    const auto active = t.active_labels();
    row.active_labels.assign(active.begin(), active.end());
    row.snoozed_until = t.snoozed_until;
    row.reminded_at = t.reminded_at;
    if (t.reminder)
        row.reminder = wire::reminder(*t.reminder);
    row.muted = t.muted.value_or(false);
    row.metadata_unavailable = t.metadata_unavailable.value_or(false);
    row.metadata_incomplete = t.metadata_incomplete.value_or(false);
    return row;
}

ThreadRow draft_row(const parvex_model::draft::Draft& draft) {
    ThreadRow row;
    row.id = std::string(snap::kDraftRowPrefix) + draft.id;
    row.draft = draft_summary(draft);
    row.draft_only = true;
    row.subject = params::clipped(draft.subject, snap::kSubjectLimit);
    row.snippet = params::clipped(draft.body, snap::kSnippetLimit);
    row.date = draft.updated_at;
    row.has_attachments = draft.attachments && !draft.attachments->empty();
    return row;
}

namespace {

// A conversation's row from its stored summary, as `thread_row` builds it with nothing hidden.
ThreadRow summary_row(const parvex_store::list_rows::RowSummary& s) {
    ThreadRow row;
    row.id = s.thread_id;
    row.subject = params::clipped(s.subject, snap::kSubjectLimit);
    row.snippet = params::clipped(s.snippet, snap::kSnippetLimit);
    row.from = params::clipped(s.from, snap::kFromLimit);
    row.email = params::clipped(s.email, snap::kEmailLimit);
    row.date = s.date;
    row.message_count = s.message_count;
    row.has_attachments = s.has_attachments;
    row.unread = s.unread;
    row.starred = s.starred;
    row.important = s.important;
    row.has_active_messages = s.has_active_messages;
    row.has_received_messages = s.has_received_messages;
    row.labels = s.labels;
    row.active_labels = s.active_labels;
    row.snoozed_until = s.snoozed_until;
    row.reminded_at = s.reminded_at;
    if (s.reminder)
        row.reminder = wire::reminder(*s.reminder);
    row.muted = s.muted;
    row.metadata_unavailable = s.metadata_unavailable;
    row.metadata_incomplete = s.metadata_incomplete;
    return row;
}

// The conversations a thread-path view chooses from. A search takes the connection's Gmail
// results for exactly this text when there are some (those stored here that do not plainly fail
// the text locally), else the local search; a view without one takes every stored conversation.
Task<RpcResult<std::vector<Thread>>> lists_candidates(
    MailRpc& rpc, std::string account, std::string text,
    const std::vector<parvex_model::labels::MailLabel>& labels) {
    std::optional<MailRpc::RemoteResults> remote;
    if (!text.empty()) {
        auto asking = rpc.remote_results(text);
        remote = co_await std::move(asking);
        if (!remote) {
            auto searching =
                rpc.engine().local_search(account, text, parvex_core::search::kLocalSearchLimit, 0);
            auto found = co_await std::move(searching);
            if (!found.ok())
                co_return parvex_base::Err{RpcError::from(found.error())};
            co_return std::move(found).value();
        }
    }
    auto threads_reading = rpc.engine().threads(account);
    auto threads = co_await std::move(threads_reading);
    if (!threads.ok())
        co_return parvex_base::Err{RpcError::from(threads.error())};
    if (!remote)
        co_return std::move(threads).value();
    const std::set<std::string> found(remote->ids.begin(), remote->ids.end());
    std::vector<Thread> kept;
    for (auto& t : *threads) {
        if (found.contains(t.id) && parvex_model::search::search_membership(t, text, labels) !=
                                        parvex_model::search::Answer::No)
            kept.push_back(std::move(t));
    }
    co_return kept;
}

}  // namespace

namespace list_reads {

bool summaries_fit(const std::set<std::string>& hidden) {
    for (const char* read : {"SPAM", "TRASH", "UNREAD", "STARRED", "IMPORTANT", "DRAFT", "SENT"}) {
        if (hidden.contains(read))
            return false;
    }
    return true;
}

WindowPlan plan(std::string account, View view, bool include_drafts, std::uint64_t offset,
                std::uint64_t limit, std::vector<parvex_model::labels::MailLabel> labels,
                parvex_model::preferences::MailPreferences preferences, std::int64_t now) {
    WindowPlan p;
    if (view.folder == "Inbox") {
        if (const auto* custom = lists_custom_split(view, preferences))
            p.matcher = parvex_model::triage::split_fact_matcher(custom->query, labels, now);
    }
    p.mix = lists_mixes_drafts(view, include_drafts);
    p.fact = fact_path(view, p.matcher.has_value());
    if (p.fact)
        p.query = lists_query(view);
    p.account = std::move(account);
    p.view = std::move(view);
    p.offset = offset;
    p.limit = limit;
    p.labels = std::move(labels);
    p.preferences = std::move(preferences);
    p.now = now;
    return p;
}

namespace {

// The stored list rows' count and window (with the mixed-in drafts' room), and the window's
// conversations.
parvex_store::StoreResult<WindowRead> read_fact_window(
    parvex_store::Connection& db, const WindowPlan& p,
    std::vector<parvex_model::draft::Draft> drafts) {
    const auto& account = p.account;
    const auto& query = p.query;
    const bool draft_view = p.view.folder == "Drafts" || p.view.folder == "Scheduled";
    WindowRead out;
    out.drafts = std::move(drafts);
    std::uint64_t standalone = 0;
    if (p.mix)
        standalone = static_cast<std::uint64_t>(
            std::count_if(out.drafts.begin(), out.drafts.end(), lists_standalone));
    std::vector<parvex_store::list_rows::Listed> listed;
    std::uint64_t count = 0;
    if (!draft_view) {
        const std::uint64_t read_offset = standalone > 0 ? 0 : p.offset;
        const std::int64_t read_limit =
            static_cast<std::int64_t>(standalone > 0 ? p.offset + p.limit : p.limit);
        if (p.matcher) {
            parvex_store::list_rows::ListQuery inbox;
            inbox.unread = query.unread;
            inbox.starred = query.starred;
            inbox.has_attachment = query.has_attachment;
            PARVEX_TRY(split, parvex_core::splits::split_listing(db, account, *p.matcher, inbox,
                                                                 read_offset, read_limit));
            count = split.count;
            listed = std::move(split.rows);
        } else {
            PARVEX_TRY(total, parvex_store::list_rows::count_listed(db, account, query));
            count = total;
            PARVEX_TRY(rows, parvex_store::list_rows::read_listed(db, account, query, read_offset,
                                                                  read_limit));
            listed = std::move(rows);
        }
    }
    std::vector<std::string> ids;
    std::vector<std::int64_t> dates;
    for (const auto& row : listed) {
        ids.push_back(row.thread_id);
        dates.push_back(row.date);
    }
    if (p.summaries) {
        PARVEX_TRY(summaries, parvex_store::list_rows::read_row_summaries(db, account, ids));
        if (std::all_of(summaries.begin(), summaries.end(),
                        [](const auto& s) { return s.has_value(); })) {
            for (std::size_t i = 0; i < summaries.size(); ++i) {
                Thread t;
                t.id = ids[i];
                out.threads.push_back(std::move(t));
                out.summary_rows.push_back(summary_row(*summaries[i]));
            }
            auto entries = lists_interleave(dates, out.drafts, standalone > 0);
            if (standalone > 0) {
                std::vector<ListEntry> window;
                for (std::size_t i = p.offset; i < entries.size() && window.size() < p.limit; ++i)
                    window.push_back(entries[i]);
                entries = std::move(window);
            }
            out.entries = std::move(entries);
            out.total = count + standalone;
            out.conversation_total = count;
            return out;
        }
    }
    PARVEX_TRY(threads, parvex_store::mailbox::read_threads(db, account, ids, true));
    // Keep the window's order; a conversation that vanished is left out.
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < threads.size(); ++i)
        at[threads[i].id] = i;
    std::vector<std::int64_t> kept_dates;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = at.find(ids[i]);
        if (it == at.end())
            continue;
        out.threads.push_back(std::move(threads[it->second]));
        kept_dates.push_back(dates[i]);
    }
    auto entries = lists_interleave(kept_dates, out.drafts, standalone > 0);
    if (standalone > 0) {
        std::vector<ListEntry> window;
        for (std::size_t i = p.offset; i < entries.size() && window.size() < p.limit; ++i)
            window.push_back(entries[i]);
        entries = std::move(window);
    }
    out.entries = std::move(entries);
    out.total = count + standalone;
    out.conversation_total = count;
    return out;
}

// The in-memory road over the given candidates (newest first).
WindowRead select_window(const WindowPlan& p, std::vector<Thread> candidates,
                         std::vector<parvex_model::draft::Draft> drafts) {
    WindowRead out;
    out.drafts = std::move(drafts);
    auto selected = lists_select(std::move(candidates), p.view, p.labels, p.preferences, p.now);
    std::vector<std::int64_t> dates;
    for (const auto& t : selected)
        dates.push_back(lists_newest(t));
    auto entries = lists_interleave(dates, out.drafts, p.mix);
    out.total = entries.size();
    out.conversation_total = selected.size();
    out.threads = std::move(selected);
    for (std::size_t i = p.offset; i < entries.size() && out.entries.size() < p.limit; ++i)
        out.entries.push_back(entries[i]);
    return out;
}

parvex_store::StoreResult<std::vector<parvex_model::draft::Draft>> window_drafts(
    parvex_store::Connection& db, const std::string& account) {
    PARVEX_TRY(scheduled, parvex_store::scheduled::read_scheduled(db, account));
    PARVEX_TRY(drafts, parvex_store::drafts::read_drafts(db, account));
    return available_drafts_in(drafts, scheduled);
}

}  // namespace

parvex_store::StoreResult<WindowRead> read_in(parvex_store::Connection& db, const WindowPlan& p) {
    PARVEX_TRY(drafts, window_drafts(db, p.account));
    if (p.fact)
        return read_fact_window(db, p, std::move(drafts));
    PARVEX_TRY(threads, parvex_store::mailbox::read_threads(db, p.account, std::nullopt, true));
    std::stable_sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) {
        return lists_newest(a) > lists_newest(b);
    });
    return select_window(p, std::move(threads), std::move(drafts));
}

}  // namespace list_reads

Task<RpcResult<WindowRead>> read_window(MailRpc& rpc, View view, bool include_drafts,
                                        std::uint64_t offset, std::uint64_t limit, bool summaries) {
    const auto account = rpc.account_id();
    if (account.empty())
        co_return WindowRead{};
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    auto preferences_reading = rpc.read_preferences();
    auto preferences = co_await std::move(preferences_reading);
    if (!preferences.ok())
        co_return parvex_base::Err{std::move(preferences).error()};
    const auto now = std::max<std::int64_t>(rpc.engine().now(), 0);
    auto plan = list_reads::plan(account, std::move(view), include_drafts, offset, limit,
                                 std::move(labels).value(), std::move(preferences).value(), now);
    plan.summaries = summaries && list_reads::summaries_fit(rpc.hidden_labels(plan.labels));

    if (list_reads::stored_only(plan)) {
        // One read job, one read transaction: count, window and rows agree.
        auto job = [plan](parvex_store::Connection& db) { return list_reads::read_in(db, plan); };
        auto reading = parvex_store::co_read(rpc.engine().store(), std::move(job));
        auto read = co_await std::move(reading);
        if (!read.ok())
            co_return parvex_base::Err{
                RpcError::from(parvex_core::EngineError(std::move(read).error()))};
        co_return std::move(read).value();
    }

    // A search: its results are the candidates.
    auto candidates_reading = lists_candidates(rpc, account, search_text(plan.view), plan.labels);
    auto threads = co_await std::move(candidates_reading);
    if (!threads.ok())
        co_return parvex_base::Err{std::move(threads).error()};
    auto drafts_job = [account](parvex_store::Connection& db) {
        return list_reads::window_drafts(db, account);
    };
    auto drafts_reading = parvex_store::co_read(rpc.engine().store(), std::move(drafts_job));
    auto drafts = co_await std::move(drafts_reading);
    if (!drafts.ok())
        co_return parvex_base::Err{
            RpcError::from(parvex_core::EngineError(std::move(drafts).error()))};
    co_return list_reads::select_window(plan, std::move(threads).value(),
                                        std::move(drafts).value());
}

namespace {

// A row with the hidden labels taken out of its label lists.
ThreadRow hidden_out(ThreadRow row, const std::set<std::string>& hidden) {
    if (!hidden.empty()) {
        std::erase_if(row.labels, [&](const std::string& l) { return hidden.contains(l); });
        std::erase_if(row.active_labels, [&](const std::string& l) { return hidden.contains(l); });
    }
    return row;
}

}  // namespace

Task<RpcResult<std::vector<ThreadRow>>> rows(MailRpc& rpc, const WindowRead& read,
                                             std::string query) {
    auto labels_reading = rpc.read_labels();
    auto labels = co_await std::move(labels_reading);
    if (!labels.ok())
        co_return parvex_base::Err{std::move(labels).error()};
    const auto hidden = rpc.hidden_labels(*labels);
    // The newest draft per conversation (a reply or a forward); the first of equal dates stays.
    std::map<std::string, const parvex_model::draft::Draft*> by_thread;
    for (const auto& d : read.drafts) {
        const auto& key = d.thread_id ? d.thread_id : d.source_thread_id;
        if (!key)
            continue;
        auto [it, inserted] = by_thread.emplace(*key, &d);
        if (!inserted && d.updated_at > it->second->updated_at)
            it->second = &d;
    }
    // A search row says why it matched: what the store cut from a body, read once for the window.
    const auto account = rpc.account_id();
    bool remote = false;
    parvex_store::search::Excerpts excerpts;
    std::vector<std::string> terms;
    if (!query.empty()) {
        auto asking = rpc.remote_results(query);
        remote = (co_await std::move(asking)).has_value();
        if (!account.empty()) {
            std::vector<std::string> ids;
            for (const auto& entry : read.entries) {
                if (!entry.draft)
                    ids.push_back(read.threads[entry.index].id);
            }
            auto reading = parvex_store::co_call(
                rpc.engine().store().search_excerpts(account, std::move(ids), query));
            auto stored = co_await std::move(reading);
            if (!stored.ok())
                co_return parvex_base::Err{RpcError::internal(stored.error().message())};
            excerpts = std::move(stored).value();
        }
        terms = parvex_model::search::search_highlights(query);
    }
    std::vector<ThreadRow> out;
    out.reserve(read.entries.size());
    for (const auto& entry : read.entries) {
        if (entry.draft) {
            out.push_back(draft_row(read.drafts[entry.index]));
            continue;
        }
        const auto& t = read.threads[entry.index];
        auto row = read.summary_rows.empty() ? thread_row(t, hidden)
                                             : hidden_out(read.summary_rows[entry.index], hidden);
        if (auto it = by_thread.find(t.id); it != by_thread.end())
            row.draft = draft_summary(*it->second);
        if (!query.empty()) {
            const auto found = excerpts.find(t.id);
            const StoredExcerpt* stored = found != excerpts.end() ? &found->second : nullptr;
            row.excerpt =
                params::clipped(row_excerpt(t, query, terms, stored, remote), snap::kSnippetLimit);
            row.highlights = row_highlights(terms, row.subject, *row.excerpt, row.from);
        }
        out.push_back(std::move(row));
    }
    co_return out;
}

}  // namespace parvex_rpc::rpc::queries
