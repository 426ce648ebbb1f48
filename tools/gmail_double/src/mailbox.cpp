#include "double_mailbox.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace parvex_tools::gmail_double {
namespace {

using nlohmann::json;
using parvex_base::Err;

constexpr std::size_t kMaxBatchIds = 1000;
constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 500;

const std::vector<std::string> kSystemLabels = {"INBOX",
                                                "SPAM",
                                                "TRASH",
                                                "UNREAD",
                                                "STARRED",
                                                "IMPORTANT",
                                                "SENT",
                                                "DRAFT",
                                                "CHAT",
                                                "CATEGORY_PERSONAL",
                                                "CATEGORY_SOCIAL",
                                                "CATEGORY_PROMOTIONS",
                                                "CATEGORY_UPDATES",
                                                "CATEGORY_FORUMS"};

ApiError not_found() {
    return {404, "Requested entity was not found.", "notFound"};
}
ApiError invalid(std::string message) {
    return {400, std::move(message), "invalidArgument"};
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> all_values(const QueryPairs& q, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [k, v] : q) {
        if (k == name)
            out.push_back(v);
    }
    return out;
}

std::optional<std::string> value_of(const QueryPairs& q, std::string_view name) {
    for (const auto& [k, v] : q) {
        if (k == name)
            return v;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_uint(std::string_view s) {
    if (s.empty() || s.size() > 19)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

parvex_base::Result<int, ApiError> page_size(const QueryPairs& q) {
    auto v = value_of(q, "maxResults");
    if (!v)
        return kDefaultPage;
    auto n = parse_uint(*v);
    if (!n)
        return Err{invalid("Invalid value for maxResults")};
    return static_cast<int>(std::min<std::uint64_t>(std::max<std::uint64_t>(*n, 1), kMaxPage));
}

parvex_base::Result<std::size_t, ApiError> page_offset(const QueryPairs& q) {
    auto v = value_of(q, "pageToken");
    if (!v)
        return std::size_t{0};
    auto n = parse_uint(*v);
    if (!n)
        return Err{invalid("Invalid pageToken")};
    return static_cast<std::size_t>(*n);
}

bool flag(const QueryPairs& q, std::string_view name) {
    auto v = value_of(q, name);
    return v && mime::lower(*v) == "true";
}

bool has(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::vector<std::string> string_list(const json& body, const char* key) {
    std::vector<std::string> out;
    if (body.is_object() && body.contains(key) && body[key].is_array()) {
        for (const auto& v : body[key]) {
            if (v.is_string())
                out.push_back(v.get<std::string>());
        }
    }
    return out;
}

// One term of a search: an operator with its argument, or a plain word.
struct Term {
    bool negated = false;
    std::string op;  // empty for a word
    std::string arg;
};

std::vector<Term> parse_query(std::string_view q) {
    std::vector<Term> terms;
    std::size_t i = 0;
    while (i < q.size()) {
        while (i < q.size() && q[i] == ' ')
            ++i;
        if (i >= q.size())
            break;
        std::string token;
        bool quoted = false;
        while (i < q.size() && (quoted || q[i] != ' ')) {
            if (q[i] == '"') {
                quoted = !quoted;
            } else {
                token.push_back(q[i]);
            }
            ++i;
        }
        Term t;
        if (token.size() > 1 && token[0] == '-') {
            t.negated = true;
            token.erase(0, 1);
        }
        std::size_t colon = token.find(':');
        if (colon != std::string::npos && colon > 0) {
            t.op = mime::lower(token.substr(0, colon));
            t.arg = token.substr(colon + 1);
        } else {
            t.arg = token;
        }
        if (!t.arg.empty() || !t.op.empty())
            terms.push_back(std::move(t));
    }
    return terms;
}

// The seconds of an after:/before: argument: epoch seconds or a yyyy/mm/dd date (UTC).
std::optional<std::int64_t> query_seconds(const std::string& arg) {
    if (auto n = parse_uint(arg))
        return static_cast<std::int64_t>(*n);
    int y = 0, m = 0, d = 0;
    if (std::sscanf(arg.c_str(), "%d/%d/%d", &y, &m, &d) == 3 ||
        std::sscanf(arg.c_str(), "%d-%d-%d", &y, &m, &d) == 3) {
        using namespace std::chrono;
        auto ymd = year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
        if (!ymd.ok())
            return std::nullopt;
        return sys_days{ymd}.time_since_epoch().count() * 86400LL;
    }
    return std::nullopt;
}

const std::map<std::string, std::string>& in_names() {
    static const std::map<std::string, std::string> names = {
        {"inbox", "INBOX"},     {"spam", "SPAM"},           {"trash", "TRASH"},
        {"sent", "SENT"},       {"drafts", "DRAFT"},        {"draft", "DRAFT"},
        {"starred", "STARRED"}, {"important", "IMPORTANT"}, {"unread", "UNREAD"},
        {"chats", "CHAT"}};
    return names;
}

std::string all_text(const mime::Part& p) {
    if (!p.multipart) {
        if (p.attachment)
            return {};
        if (p.mime_type == "text/plain" || p.mime_type == "text/html")
            return p.content;
        return {};
    }
    std::string out;
    for (const auto& c : p.parts)
        out += all_text(c) + "\n";
    return out;
}

bool has_attachment(const mime::Part& p) {
    if (!p.multipart)
        return p.attachment;
    return std::any_of(p.parts.begin(), p.parts.end(), has_attachment);
}

std::string hex_id(std::uint64_t n) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(n));
    return buf;
}

}  // namespace

std::optional<std::int64_t> parse_date(std::string_view text) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string s = mime::lower(text);
    if (auto comma = s.find(','); comma != std::string::npos)
        s = s.substr(comma + 1);
    char mon[8] = {};
    char zone[16] = {};
    int d = 0, y = 0, hh = 0, mm = 0, ss = 0;
    int n = std::sscanf(s.c_str(), " %d %3s %d %d:%d:%d %15s", &d, mon, &y, &hh, &mm, &ss, zone);
    if (n < 6) {
        ss = 0;
        n = std::sscanf(s.c_str(), " %d %3s %d %d:%d %15s", &d, mon, &y, &hh, &mm, zone);
        if (n < 5)
            return std::nullopt;
    }
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::string_view(mon) == kMonths[i])
            month = i + 1;
    }
    if (month == 0)
        return std::nullopt;
    if (y < 50) {
        y += 2000;
    } else if (y < 1000) {
        y += 1900;
    }
    int offset_min = 0;
    std::string_view z(zone);
    if (z.size() == 5 && (z[0] == '+' || z[0] == '-')) {
        int v = std::atoi(std::string(z.substr(1)).c_str());
        offset_min = (v / 100) * 60 + v % 100;
        if (z[0] == '-')
            offset_min = -offset_min;
    }
    using namespace std::chrono;
    auto ymd =
        year{y} / std::chrono::month{static_cast<unsigned>(month)} / day{static_cast<unsigned>(d)};
    if (!ymd.ok())
        return std::nullopt;
    std::int64_t secs = sys_days{ymd}.time_since_epoch().count() * 86400LL + hh * 3600LL +
                        mm * 60LL + ss - offset_min * 60LL;
    return secs * 1000;
}

Mailbox::Mailbox(Options options) : options_(std::move(options)) {
    for (const auto& id : kSystemLabels) {
        Label l{id, id, true, std::nullopt, "", ""};
        labels_.push_back(l);
    }
    send_as_ = json::array({json{{"sendAsEmail", options_.email},
                                 {"displayName", options_.display_name},
                                 {"replyToAddress", ""},
                                 {"signature", ""},
                                 {"isPrimary", true},
                                 {"isDefault", true},
                                 {"treatAsAlias", false}}});
}

// ---------------------------------------------------------------------------------------------
// State changes

std::uint64_t Mailbox::record(RecordKind kind, const Message& m, std::vector<std::string> labels) {
    ++history_id_;
    Record r;
    r.id = history_id_;
    r.kind = kind;
    r.message = minimal(m);
    r.label_ids = std::move(labels);
    history_.push_back(std::move(r));
    return history_id_;
}

Result<std::string> Mailbox::insert(const std::string& raw, std::vector<std::string> labels,
                                    std::optional<std::string> thread_id,
                                    std::optional<std::int64_t> internal_date) {
    auto parsed = mime::parse(raw);
    if (!parsed)
        return Err{Error{"unreadable message: " + parsed.error()}};
    for (auto& l : labels) {
        if (find_label(l) == nullptr) {
            const Label* by_name = find_label_by_name(l);
            if (by_name == nullptr)
                return Err{Error{"unknown label: " + l}};
            l = by_name->id;
        }
    }
    Message m;
    m.id = hex_id(0x18f0000000000000ULL + next_message_);
    m.seq = next_message_++;
    m.raw = raw;
    m.root = std::move(parsed).value();
    for (const auto& l : labels) {
        if (!has(m.labels, l))
            m.labels.push_back(l);
    }
    if (!thread_id) {
        // Replies join the thread of a message they name, as Gmail threads by references.
        std::string refs = mime::header(m.root.headers, "References").value_or("") + " " +
                           mime::header(m.root.headers, "In-Reply-To").value_or("");
        for (const auto& [id, other] : messages_) {
            auto mid = mime::header(other.root.headers, "Message-ID");
            if (mid && !mid->empty() && refs.find(*mid) != std::string::npos) {
                thread_id = other.thread_id;
                break;
            }
        }
    }
    m.thread_id = thread_id.value_or(m.id);
    if (!internal_date)
        internal_date = parse_date(mime::header(m.root.headers, "Date").value_or(""));
    m.internal_date = internal_date.value_or(now_ms());
    m.snippet = mime::snippet(m.root);
    m.payload = payload_of(m.root, "", m);
    std::string id = m.id;
    auto& stored = messages_.emplace(id, std::move(m)).first->second;
    stored.history_id = record(RecordKind::Added, stored, {});
    return id;
}

void Mailbox::erase(const std::string& id) {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return;
    record(RecordKind::Deleted, it->second, {});
    messages_.erase(it);
    drafts_.erase(std::remove_if(drafts_.begin(), drafts_.end(),
                                 [&](const Draft& d) { return d.message_id == id; }),
                  drafts_.end());
}

parvex_base::Result<void, ApiError> Mailbox::change_labels(Message& m,
                                                           const std::vector<std::string>& add,
                                                           const std::vector<std::string>& remove) {
    for (const auto* list : {&add, &remove}) {
        for (const auto& l : *list) {
            if (find_label(l) == nullptr || (list == &add && l == "DRAFT")) {
                return Err{ApiError{400, "Invalid label: " + l, "invalidArgument"}};
            }
        }
    }
    std::vector<std::string> added, removed;
    for (const auto& l : add) {
        if (!has(m.labels, l) && !has(added, l))
            added.push_back(l);
    }
    for (const auto& l : remove) {
        if (has(m.labels, l) && !has(add, l) && !has(removed, l))
            removed.push_back(l);
    }
    for (const auto& l : added)
        m.labels.push_back(l);
    std::erase_if(m.labels, [&](const std::string& l) { return has(removed, l); });
    if (!added.empty())
        m.history_id = record(RecordKind::LabelsAdded, m, added);
    if (!removed.empty())
        m.history_id = record(RecordKind::LabelsRemoved, m, removed);
    return {};
}

Result<std::string> Mailbox::add(const NewMessage& message) {
    return insert(message.raw, message.label_ids, message.thread_id, message.internal_date_ms);
}

Result<void> Mailbox::modify(const std::string& id, const std::vector<std::string>& add,
                             const std::vector<std::string>& remove) {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return Err{Error{"no message " + id}};
    auto r = change_labels(it->second, add, remove);
    if (!r)
        return Err{Error{r.error().message}};
    return {};
}

Result<void> Mailbox::remove(const std::string& id) {
    if (!messages_.count(id))
        return Err{Error{"no message " + id}};
    erase(id);
    return {};
}

Result<std::string> Mailbox::create_label(
    const std::string& name, std::optional<std::pair<std::string, std::string>> color) {
    if (name.empty())
        return Err{Error{"a label needs a name"}};
    if (find_label_by_name(name) != nullptr)
        return Err{Error{"label exists: " + name}};
    Label l{"Label_" + std::to_string(next_label_++),
            name,
            false,
            std::move(color),
            "show",
            "labelShow"};
    labels_.push_back(l);
    return l.id;
}

// ---------------------------------------------------------------------------------------------
// Lookups

Mailbox::Label* Mailbox::find_label(const std::string& id) {
    for (auto& l : labels_) {
        if (l.id == id)
            return &l;
    }
    return nullptr;
}

const Mailbox::Label* Mailbox::find_label(const std::string& id) const {
    return const_cast<Mailbox*>(this)->find_label(id);  // NOLINT: same lookup, read-only use
}

const Mailbox::Label* Mailbox::find_label_by_name(const std::string& name) const {
    for (const auto& l : labels_) {
        if (mime::iequals(l.name, name))
            return &l;
    }
    return nullptr;
}

Mailbox::Draft* Mailbox::find_draft(const std::string& id) {
    for (auto& d : drafts_) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

std::vector<const Mailbox::Message*> Mailbox::sorted_messages() const {
    std::vector<const Message*> out;
    for (const auto& [id, m] : messages_)
        out.push_back(&m);
    std::sort(out.begin(), out.end(), [](const Message* a, const Message* b) {
        if (a->internal_date != b->internal_date)
            return a->internal_date > b->internal_date;
        return a->seq > b->seq;
    });
    return out;
}

std::optional<json> Mailbox::message_json(const std::string& id) const {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return std::nullopt;
    return message_resource(it->second, "full", {});
}

std::vector<std::string> Mailbox::labels_of(const std::string& id) const {
    auto it = messages_.find(id);
    return it == messages_.end() ? std::vector<std::string>{} : it->second.labels;
}

std::vector<std::string> Mailbox::message_ids() const {
    std::vector<std::string> out;
    for (const auto* m : sorted_messages())
        out.push_back(m->id);
    return out;
}

std::vector<std::string> Mailbox::thread_ids() const {
    std::vector<std::string> out;
    for (const auto* m : sorted_messages()) {
        if (!has(out, m->thread_id))
            out.push_back(m->thread_id);
    }
    return out;
}

std::optional<std::string> Mailbox::thread_of(const std::string& id) const {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return std::nullopt;
    return it->second.thread_id;
}

std::vector<std::string> Mailbox::draft_ids() const {
    std::vector<std::string> out;
    for (const auto& d : drafts_)
        out.push_back(d.id);
    return out;
}

std::optional<std::string> Mailbox::label_id(const std::string& name) const {
    const Label* l = find_label_by_name(name);
    if (l == nullptr)
        return std::nullopt;
    return l->id;
}

json Mailbox::label_list() const {
    json labels = json::array();
    for (const auto& l : labels_)
        labels.push_back(label_resource(l, false));
    return json{{"labels", labels}};
}

// ---------------------------------------------------------------------------------------------
// Resources

json Mailbox::payload_of(const mime::Part& part, const std::string& part_id, Message& m) {
    json headers = json::array();
    for (const auto& h : part.headers)
        headers.push_back({{"name", h.name}, {"value", h.value}});
    json p = {{"partId", part_id},
              {"mimeType", part.mime_type},
              {"filename", part.filename},
              {"headers", headers}};
    if (part.multipart) {
        p["body"] = {{"size", 0}};
        json parts = json::array();
        for (std::size_t i = 0; i < part.parts.size(); ++i) {
            std::string child_id =
                part_id.empty() ? std::to_string(i) : part_id + "." + std::to_string(i);
            parts.push_back(payload_of(part.parts[i], child_id, m));
        }
        p["parts"] = parts;
        return p;
    }
    bool behind_id = part.attachment || part.content.size() > options_.inline_body_limit;
    if (behind_id && !part.content.empty()) {
        std::string aid = "ANGjdJ" + std::to_string(next_attachment_++) + "_" + m.id;
        m.attachments[aid] = part.content;
        p["body"] = {{"attachmentId", aid}, {"size", part.content.size()}};
    } else if (part.content.empty()) {
        p["body"] = {{"size", 0}};
    } else {
        p["body"] = {{"size", part.content.size()},
                     {"data", mime::base64url_encode(part.content, true)}};
    }
    return p;
}

json Mailbox::minimal(const Message& m) const {
    return {{"id", m.id}, {"threadId", m.thread_id}, {"labelIds", m.labels}};
}

json Mailbox::message_resource(const Message& m, const std::string& format,
                               const std::vector<std::string>& metadata_headers) const {
    json out = minimal(m);
    out["snippet"] = m.snippet;
    out["sizeEstimate"] = m.raw.size();
    out["historyId"] = std::to_string(m.history_id);
    out["internalDate"] = std::to_string(m.internal_date);
    if (format == "full") {
        out["payload"] = m.payload;
    } else if (format == "metadata") {
        json headers = json::array();
        for (const auto& h : m.root.headers) {
            bool wanted =
                metadata_headers.empty() ||
                std::any_of(metadata_headers.begin(), metadata_headers.end(),
                            [&](const std::string& n) { return mime::iequals(n, h.name); });
            if (wanted)
                headers.push_back({{"name", h.name}, {"value", h.value}});
        }
        out["payload"] = {{"mimeType", m.root.mime_type}, {"headers", headers}};
    } else if (format == "raw") {
        out["raw"] = mime::base64url_encode(m.raw, true);
    }
    return out;
}

json Mailbox::label_resource(const Label& l, bool counts) const {
    json out = {{"id", l.id}, {"name", l.name}, {"type", l.system ? "system" : "user"}};
    if (!l.message_list_visibility.empty())
        out["messageListVisibility"] = l.message_list_visibility;
    if (!l.label_list_visibility.empty())
        out["labelListVisibility"] = l.label_list_visibility;
    if (l.color)
        out["color"] = {{"backgroundColor", l.color->first}, {"textColor", l.color->second}};
    if (counts) {
        std::size_t total = 0, unread = 0;
        std::set<std::string> threads, unread_threads;
        for (const auto& [id, m] : messages_) {
            if (!has(m.labels, l.id))
                continue;
            ++total;
            threads.insert(m.thread_id);
            if (has(m.labels, "UNREAD")) {
                ++unread;
                unread_threads.insert(m.thread_id);
            }
        }
        out["messagesTotal"] = total;
        out["messagesUnread"] = unread;
        out["threadsTotal"] = threads.size();
        out["threadsUnread"] = unread_threads.size();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Search

bool Mailbox::matches(const Message& m, const std::string& q, bool include_spam_trash) const {
    std::vector<Term> terms = parse_query(q);
    bool spam_or_trash = has(m.labels, "SPAM") || has(m.labels, "TRASH");
    if (spam_or_trash && !include_spam_trash) {
        // A query that asks for spam or trash itself, or for anywhere, still finds them.
        bool asked = std::any_of(terms.begin(), terms.end(), [&](const Term& t) {
            if (t.negated || t.op != "in")
                return false;
            std::string a = mime::lower(t.arg);
            return a == "anywhere" || (a == "spam" && has(m.labels, "SPAM")) ||
                   (a == "trash" && has(m.labels, "TRASH"));
        });
        if (!asked)
            return false;
    }
    auto header_has = [&](const char* name, const std::string& needle) {
        std::string v =
            mime::lower(mime::decode_words(mime::header(m.root.headers, name).value_or("")));
        return v.find(mime::lower(needle)) != std::string::npos;
    };
    for (const auto& t : terms) {
        bool hit = false;
        std::string arg = mime::lower(t.arg);
        if (t.op == "in" || t.op == "is") {
            if (arg == "anywhere") {
                hit = true;
            } else if (arg == "read") {
                hit = !has(m.labels, "UNREAD");
            } else if (auto it = in_names().find(arg); it != in_names().end()) {
                hit = has(m.labels, it->second);
            } else {
                const Label* l = find_label_by_name(t.arg);
                hit = l != nullptr && has(m.labels, l->id);
            }
        } else if (t.op == "label") {
            const Label* l = find_label_by_name(t.arg);
            if (l == nullptr) {
                // Gmail writes spaces in label names as dashes in queries.
                for (const auto& cand : labels_) {
                    std::string dashed = mime::lower(cand.name);
                    std::replace(dashed.begin(), dashed.end(), ' ', '-');
                    if (dashed == arg)
                        l = &cand;
                }
            }
            hit = l != nullptr && has(m.labels, l->id);
        } else if (t.op == "from" || t.op == "to" || t.op == "cc" || t.op == "bcc" ||
                   t.op == "subject") {
            std::string name = t.op == "from"  ? "From"
                               : t.op == "to"  ? "To"
                               : t.op == "cc"  ? "Cc"
                               : t.op == "bcc" ? "Bcc"
                                               : "Subject";
            hit = header_has(name.c_str(), t.arg);
        } else if (t.op == "after" || t.op == "before" || t.op == "newer" || t.op == "older") {
            auto secs = query_seconds(t.arg);
            if (!secs) {
                hit = false;
            } else if (t.op == "after" || t.op == "newer") {
                hit = m.internal_date >= *secs * 1000;
            } else {
                hit = m.internal_date < *secs * 1000;
            }
        } else if (t.op == "has") {
            hit = arg == "attachment"
                      ? has_attachment(m.root)
                      : arg == "userlabels" && std::any_of(m.labels.begin(), m.labels.end(),
                                                           [&](const std::string& id) {
                                                               const Label* l = find_label(id);
                                                               return l && !l->system;
                                                           });
        } else if (t.op == "rfc822msgid") {
            hit = header_has("Message-ID", t.arg);
        } else {
            // A plain word (or an unknown operator read as text) matches subject, addresses
            // and the readable body.
            std::string word = t.op.empty() ? t.arg : t.op + ":" + t.arg;
            std::string hay = mime::lower(
                mime::decode_words(mime::header(m.root.headers, "Subject").value_or("")) + "\n" +
                mime::decode_words(mime::header(m.root.headers, "From").value_or("")) + "\n" +
                mime::header(m.root.headers, "To").value_or("") + "\n" +
                mime::header(m.root.headers, "Cc").value_or("") + "\n" + all_text(m.root));
            hit = hay.find(mime::lower(word)) != std::string::npos;
        }
        if (hit == t.negated)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Routes

ApiResult Mailbox::handle(const std::string& method, const std::vector<std::string>& seg,
                          const QueryPairs& query, const std::string& body_text) {
    json body;
    if (!body_text.empty()) {
        body = json::parse(body_text, nullptr, false);
        if (body.is_discarded())
            return Err{invalid("Invalid JSON payload received.")};
    }
    const std::size_t n = seg.size();
    auto is = [&](std::initializer_list<const char*> parts) {
        if (parts.size() != n)
            return false;
        std::size_t i = 0;
        for (const char* p : parts) {
            if (std::string_view(p) != "*" && seg[i] != p)
                return false;
            ++i;
        }
        return true;
    };
    if (method == "GET" && is({"profile"}))
        return profile();
    if (method == "GET" && is({"history"}))
        return history(query);
    if (method == "GET" && is({"threads"}))
        return list_threads(query);
    if (method == "GET" && is({"threads", "*"}))
        return get_thread(seg[1], query);
    if (method == "POST" && is({"threads", "*", "modify"}))
        return modify_thread(seg[1], body);
    if (method == "GET" && is({"messages"}))
        return list_messages(query);
    if (method == "POST" && is({"messages", "batchModify"}))
        return batch_modify(body);
    if (method == "POST" && is({"messages", "send"}))
        return send(body);
    if (method == "GET" && is({"messages", "*"}))
        return get_message(seg[1], query);
    if (method == "POST" && is({"messages", "*", "modify"}))
        return modify_message(seg[1], body);
    if (method == "GET" && is({"messages", "*", "attachments", "*"}))
        return get_attachment(seg[1], seg[3]);
    if (n >= 1 && seg[0] == "labels")
        return labels_route(method, seg, body);
    if (n >= 1 && seg[0] == "drafts")
        return drafts_route(method, seg, query, body);
    if (method == "GET" && is({"settings", "sendAs"}))
        return Reply{200, {{"sendAs", send_as_}}};
    return Err{ApiError{404, "Not Found", "notFound"}};
}

ApiResult Mailbox::profile() const {
    std::set<std::string> threads;
    for (const auto& [id, m] : messages_)
        threads.insert(m.thread_id);
    return Reply{200,
                 {{"emailAddress", options_.email},
                  {"messagesTotal", messages_.size()},
                  {"threadsTotal", threads.size()},
                  {"historyId", std::to_string(history_id_)}}};
}

ApiResult Mailbox::history(const QueryPairs& q) const {
    auto start_text = value_of(q, "startHistoryId");
    if (!start_text)
        return Err{invalid("Missing startHistoryId")};
    auto start = parse_uint(*start_text);
    if (!start)
        return Err{invalid("Invalid startHistoryId")};
    if (*start < history_expiry_)
        return Err{not_found()};
    PARVEX_TRY(size, page_size(q));
    PARVEX_TRY(offset, page_offset(q));
    std::vector<std::string> types = all_values(q, "historyTypes");
    auto label = value_of(q, "labelId");
    std::vector<const Record*> wanted;
    for (const auto& r : history_) {
        if (r.id <= *start)
            continue;
        static const char* const kTypes[] = {"messageAdded", "messageDeleted", "labelAdded",
                                             "labelRemoved"};
        if (!types.empty() && !has(types, kTypes[static_cast<int>(r.kind)]))
            continue;
        if (label && !has(r.label_ids, *label) &&
            !has(r.message["labelIds"].get<std::vector<std::string>>(), *label))
            continue;
        wanted.push_back(&r);
    }
    json out = {{"historyId", std::to_string(history_id_)}};
    json records = json::array();
    std::size_t end = std::min(wanted.size(), offset + static_cast<std::size_t>(size));
    for (std::size_t i = offset; i < end; ++i) {
        const Record& r = *wanted[i];
        json change = {{"message", r.message}};
        const char* key = "messagesAdded";
        switch (r.kind) {
            case RecordKind::Added:
                key = "messagesAdded";
                break;
            case RecordKind::Deleted:
                key = "messagesDeleted";
                break;
            case RecordKind::LabelsAdded:
                key = "labelsAdded";
                break;
            case RecordKind::LabelsRemoved:
                key = "labelsRemoved";
                break;
        }
        if (r.kind == RecordKind::LabelsAdded || r.kind == RecordKind::LabelsRemoved) {
            change["labelIds"] = r.label_ids;
        }
        records.push_back({{"id", std::to_string(r.id)},
                           {"messages", json::array({{{"id", r.message["id"]},
                                                      {"threadId", r.message["threadId"]}}})},
                           {key, json::array({change})}});
    }
    if (!records.empty())
        out["history"] = records;
    if (end < wanted.size())
        out["nextPageToken"] = std::to_string(end);
    return Reply{200, out};
}

ApiResult Mailbox::list_threads(const QueryPairs& q) const {
    PARVEX_TRY(size, page_size(q));
    PARVEX_TRY(offset, page_offset(q));
    std::string query = value_of(q, "q").value_or("");
    bool spam_trash = flag(q, "includeSpamTrash");
    std::vector<std::string> label_ids = all_values(q, "labelIds");
    std::vector<std::string> order;
    for (const Message* m : sorted_messages()) {
        if (has(order, m->thread_id))
            continue;
        bool labels_ok = std::all_of(label_ids.begin(), label_ids.end(),
                                     [&](const std::string& l) { return has(m->labels, l); });
        if (labels_ok && matches(*m, query, spam_trash))
            order.push_back(m->thread_id);
    }
    json threads = json::array();
    std::size_t end = std::min(order.size(), offset + static_cast<std::size_t>(size));
    for (std::size_t i = offset; i < end; ++i) {
        const Message* newest = nullptr;
        std::uint64_t hid = 0;
        for (const Message* m : sorted_messages()) {
            if (m->thread_id != order[i])
                continue;
            if (newest == nullptr)
                newest = m;
            hid = std::max(hid, m->history_id);
        }
        threads.push_back({{"id", order[i]},
                           {"snippet", newest ? newest->snippet : ""},
                           {"historyId", std::to_string(hid)}});
    }
    json out = {{"resultSizeEstimate", order.size()}};
    if (!threads.empty())
        out["threads"] = threads;
    if (end < order.size())
        out["nextPageToken"] = std::to_string(end);
    return Reply{200, out};
}

ApiResult Mailbox::list_messages(const QueryPairs& q) const {
    PARVEX_TRY(size, page_size(q));
    PARVEX_TRY(offset, page_offset(q));
    std::string query = value_of(q, "q").value_or("");
    bool spam_trash = flag(q, "includeSpamTrash");
    std::vector<std::string> label_ids = all_values(q, "labelIds");
    std::vector<const Message*> found;
    for (const Message* m : sorted_messages()) {
        bool labels_ok = std::all_of(label_ids.begin(), label_ids.end(),
                                     [&](const std::string& l) { return has(m->labels, l); });
        if (labels_ok && matches(*m, query, spam_trash))
            found.push_back(m);
    }
    json messages = json::array();
    std::size_t end = std::min(found.size(), offset + static_cast<std::size_t>(size));
    for (std::size_t i = offset; i < end; ++i) {
        messages.push_back({{"id", found[i]->id}, {"threadId", found[i]->thread_id}});
    }
    json out = {{"resultSizeEstimate", found.size()}};
    if (!messages.empty())
        out["messages"] = messages;
    if (end < found.size())
        out["nextPageToken"] = std::to_string(end);
    return Reply{200, out};
}

ApiResult Mailbox::get_thread(const std::string& id, const QueryPairs& q) const {
    std::string format = value_of(q, "format").value_or("full");
    if (format != "full" && format != "metadata" && format != "minimal") {
        return Err{invalid("Invalid value for format")};
    }
    std::vector<const Message*> msgs;
    for (const auto& [mid, m] : messages_) {
        if (m.thread_id == id)
            msgs.push_back(&m);
    }
    if (msgs.empty())
        return Err{not_found()};
    std::sort(msgs.begin(), msgs.end(), [](const Message* a, const Message* b) {
        if (a->internal_date != b->internal_date)
            return a->internal_date < b->internal_date;
        return a->seq < b->seq;
    });
    std::vector<std::string> headers = all_values(q, "metadataHeaders");
    json messages = json::array();
    std::uint64_t hid = 0;
    for (const Message* m : msgs) {
        messages.push_back(message_resource(*m, format, headers));
        hid = std::max(hid, m->history_id);
    }
    return Reply{200, {{"id", id}, {"historyId", std::to_string(hid)}, {"messages", messages}}};
}

ApiResult Mailbox::get_message(const std::string& id, const QueryPairs& q) const {
    std::string format = value_of(q, "format").value_or("full");
    if (format != "full" && format != "metadata" && format != "minimal" && format != "raw") {
        return Err{invalid("Invalid value for format")};
    }
    auto it = messages_.find(id);
    if (it == messages_.end())
        return Err{not_found()};
    return Reply{200, message_resource(it->second, format, all_values(q, "metadataHeaders"))};
}

ApiResult Mailbox::get_attachment(const std::string& id, const std::string& attachment_id) const {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return Err{not_found()};
    auto a = it->second.attachments.find(attachment_id);
    if (a == it->second.attachments.end())
        return Err{invalid("Invalid attachment token")};
    return Reply{200,
                 {{"size", a->second.size()}, {"data", mime::base64url_encode(a->second, true)}}};
}

ApiResult Mailbox::modify_message(const std::string& id, const json& body) {
    auto it = messages_.find(id);
    if (it == messages_.end())
        return Err{not_found()};
    auto add = string_list(body, "addLabelIds");
    auto remove = string_list(body, "removeLabelIds");
    if (add.empty() && remove.empty())
        return Err{invalid("No label add or removes specified")};
    auto r = change_labels(it->second, add, remove);
    if (!r)
        return Err{r.error()};
    return Reply{200, minimal(it->second)};
}

ApiResult Mailbox::modify_thread(const std::string& id, const json& body) {
    std::vector<Message*> msgs;
    for (auto& [mid, m] : messages_) {
        if (m.thread_id == id)
            msgs.push_back(&m);
    }
    if (msgs.empty())
        return Err{not_found()};
    auto add = string_list(body, "addLabelIds");
    auto remove = string_list(body, "removeLabelIds");
    if (add.empty() && remove.empty())
        return Err{invalid("No label add or removes specified")};
    // Check every label first, so that a refused change leaves no message changed.
    for (const auto* list : {&add, &remove}) {
        for (const auto& l : *list) {
            if (find_label(l) == nullptr || (list == &add && l == "DRAFT")) {
                return Err{ApiError{400, "Invalid label: " + l, "invalidArgument"}};
            }
        }
    }
    json messages = json::array();
    std::uint64_t hid = 0;
    for (Message* m : msgs) {
        (void)change_labels(*m, add, remove);
        messages.push_back(minimal(*m));
        hid = std::max(hid, m->history_id);
    }
    return Reply{200, {{"id", id}, {"historyId", std::to_string(hid)}, {"messages", messages}}};
}

ApiResult Mailbox::batch_modify(const json& body) {
    auto ids = string_list(body, "ids");
    if (ids.empty())
        return Err{invalid("ids must be specified")};
    if (ids.size() > kMaxBatchIds) {
        return Err{invalid("Too many ids specified. Maximum allowed: 1000")};
    }
    auto add = string_list(body, "addLabelIds");
    auto remove = string_list(body, "removeLabelIds");
    for (const auto* list : {&add, &remove}) {
        for (const auto& l : *list) {
            if (find_label(l) == nullptr || (list == &add && l == "DRAFT")) {
                return Err{ApiError{400, "Invalid label: " + l, "invalidArgument"}};
            }
        }
    }
    for (const auto& id : ids) {
        auto it = messages_.find(id);
        if (it != messages_.end())
            (void)change_labels(it->second, add, remove);
    }
    return Reply{204, nullptr};
}

parvex_base::Result<std::string, ApiError> Mailbox::decode_raw(const json& message) const {
    if (!message.is_object() || !message.contains("raw") || !message["raw"].is_string()) {
        return Err{
            invalid("'raw' RFC822 payload message string or uploading message via /upload/* "
                    "URL required")};
    }
    auto raw = mime::base64_decode(message["raw"].get<std::string>());
    if (!raw || !mime::parse(*raw))
        return Err{invalid("Invalid raw message")};
    return *raw;
}

ApiResult Mailbox::send(const json& body) {
    PARVEX_TRY(raw, decode_raw(body));
    auto root = mime::parse(raw).value();
    std::string recipients;
    for (const char* h : {"To", "Cc", "Bcc"}) {
        recipients += mime::header(root.headers, h).value_or("") + ",";
    }
    if (mime::addresses(recipients).empty())
        return Err{invalid("Recipient address required")};
    std::optional<std::string> thread;
    if (body.contains("threadId") && body["threadId"].is_string()) {
        thread = body["threadId"].get<std::string>();
        bool known = std::any_of(messages_.begin(), messages_.end(),
                                 [&](const auto& kv) { return kv.second.thread_id == *thread; });
        if (!known)
            return Err{not_found()};
    }
    if (!mime::header(root.headers, "Message-ID")) {
        // Gmail gives every sent message a Message-ID when the sender left it out.
        std::string id = "<parvex-double-" + std::to_string(next_message_) + "@mail.gmail.com>";
        raw = "Message-ID: " + id + "\r\n" + raw;
    }
    auto id = insert(raw, {"SENT"}, thread, std::nullopt);
    if (!id)
        return Err{invalid(id.error().message)};
    return Reply{200, minimal(messages_.at(*id))};
}

ApiResult Mailbox::labels_route(const std::string& method, const std::vector<std::string>& seg,
                                const json& body) {
    if (seg.size() == 1 && method == "GET")
        return Reply{200, label_list()};
    if (seg.size() == 1 && method == "POST") {
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
            body["name"].get<std::string>().empty()) {
            return Err{invalid("Invalid label name")};
        }
        std::string name = body["name"];
        if (find_label_by_name(name) != nullptr) {
            return Err{ApiError{409, "Label name exists or conflicts", "aborted"}};
        }
        std::optional<std::pair<std::string, std::string>> color;
        if (body.contains("color") && body["color"].is_object()) {
            color = std::pair{body["color"].value("backgroundColor", ""),
                              body["color"].value("textColor", "")};
        }
        auto id = create_label(name, color);
        Label* l = find_label(*id);
        l->message_list_visibility = body.value("messageListVisibility", "show");
        l->label_list_visibility = body.value("labelListVisibility", "labelShow");
        return Reply{200, label_resource(*l, false)};
    }
    if (seg.size() != 2)
        return Err{ApiError{404, "Not Found", "notFound"}};
    Label* l = find_label(seg[1]);
    if (l == nullptr)
        return Err{not_found()};
    if (method == "GET")
        return Reply{200, label_resource(*l, true)};
    if (method == "PATCH" || method == "PUT") {
        if (l->system)
            return Err{invalid("Invalid update request")};
        if (body.contains("name") && body["name"].is_string()) {
            std::string name = body["name"];
            if (name.empty())
                return Err{invalid("Invalid label name")};
            const Label* other = find_label_by_name(name);
            if (other != nullptr && other != l) {
                return Err{ApiError{409, "Label name exists or conflicts", "aborted"}};
            }
            l->name = name;
        }
        if (body.contains("color") && body["color"].is_object()) {
            l->color = std::pair{body["color"].value("backgroundColor", ""),
                                 body["color"].value("textColor", "")};
        } else if (body.contains("color") && body["color"].is_null()) {
            l->color.reset();
        }
        if (body.contains("messageListVisibility")) {
            l->message_list_visibility = body.value("messageListVisibility", "");
        }
        if (body.contains("labelListVisibility")) {
            l->label_list_visibility = body.value("labelListVisibility", "");
        }
        return Reply{200, label_resource(*l, false)};
    }
    if (method == "DELETE") {
        if (l->system)
            return Err{invalid("Invalid delete request")};
        std::string id = l->id;
        for (auto& [mid, m] : messages_) {
            if (has(m.labels, id))
                (void)change_labels(m, {}, {id});
        }
        std::erase_if(labels_, [&](const Label& x) { return x.id == id; });
        return Reply{204, nullptr};
    }
    return Err{ApiError{405, "Method Not Allowed", "notFound"}};
}

ApiResult Mailbox::drafts_route(const std::string& method, const std::vector<std::string>& seg,
                                const QueryPairs& q, const json& body) {
    auto draft_resource = [&](const Draft& d, bool full, const QueryPairs& query) {
        const Message& m = messages_.at(d.message_id);
        std::string format = value_of(query, "format").value_or("full");
        return json{
            {"id", d.id},
            {"message", full ? message_resource(m, format, all_values(query, "metadataHeaders"))
                             : minimal(m)}};
    };
    // Builds the draft message of a create or update body.
    auto draft_message =
        [&](const json& b,
            std::optional<std::string> thread) -> parvex_base::Result<std::string, ApiError> {
        if (!b.is_object() || !b.contains("message"))
            return Err{invalid("Message is required")};
        PARVEX_TRY(raw, decode_raw(b["message"]));
        if (b["message"].contains("threadId") && b["message"]["threadId"].is_string()) {
            thread = b["message"]["threadId"].get<std::string>();
        }
        auto id = insert(raw, {"DRAFT"}, thread, std::nullopt);
        if (!id)
            return Err{invalid(id.error().message)};
        return *id;
    };
    if (seg.size() == 1 && method == "GET") {
        PARVEX_TRY(size, page_size(q));
        PARVEX_TRY(offset, page_offset(q));
        json drafts = json::array();
        std::size_t end = std::min(drafts_.size(), offset + static_cast<std::size_t>(size));
        for (std::size_t i = offset; i < end; ++i) {
            const Message& m = messages_.at(drafts_[i].message_id);
            drafts.push_back(
                {{"id", drafts_[i].id}, {"message", {{"id", m.id}, {"threadId", m.thread_id}}}});
        }
        json out = {{"resultSizeEstimate", drafts_.size()}};
        if (!drafts.empty())
            out["drafts"] = drafts;
        if (end < drafts_.size())
            out["nextPageToken"] = std::to_string(end);
        return Reply{200, out};
    }
    if (seg.size() == 1 && method == "POST") {
        PARVEX_TRY(mid, draft_message(body, std::nullopt));
        drafts_.push_back({"r" + std::to_string(7000000000000000000ULL + next_draft_++), mid});
        return Reply{200, draft_resource(drafts_.back(), false, {})};
    }
    if (seg.size() == 2 && seg[1] == "send" && method == "POST") {
        if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
            return Err{invalid("Draft id is required")};
        }
        Draft* d = find_draft(body["id"].get<std::string>());
        if (d == nullptr)
            return Err{not_found()};
        std::string draft_id = d->id;
        std::string mid = d->message_id;
        std::optional<std::string> new_raw;
        if (body.contains("message") && body["message"].is_object() &&
            body["message"].contains("raw")) {
            PARVEX_TRY(raw, decode_raw(body["message"]));
            new_raw = std::move(raw);
        }
        auto root = mime::parse(new_raw ? *new_raw : messages_.at(mid).raw);
        std::string recipients;
        for (const char* h : {"To", "Cc", "Bcc"}) {
            recipients += mime::header(root->headers, h).value_or("") + ",";
        }
        if (mime::addresses(recipients).empty())
            return Err{invalid("Recipient address required")};
        if (new_raw) {
            // Sending with new content replaces the draft's message.
            std::string thread = messages_.at(mid).thread_id;
            erase(mid);
            auto id = insert(*new_raw, {"SENT"}, thread, std::nullopt);
            if (!id)
                return Err{invalid(id.error().message)};
            mid = *id;
        } else {
            (void)change_labels(messages_.at(mid), {"SENT"}, {"DRAFT"});
        }
        std::erase_if(drafts_, [&](const Draft& x) { return x.id == draft_id; });
        return Reply{200, minimal(messages_.at(mid))};
    }
    if (seg.size() != 2)
        return Err{ApiError{404, "Not Found", "notFound"}};
    Draft* d = find_draft(seg[1]);
    if (d == nullptr)
        return Err{not_found()};
    if (method == "GET")
        return Reply{200, draft_resource(*d, true, q)};
    if (method == "PUT") {
        // Every update stores a new message under the same draft id, as Gmail does.
        std::string old = d->message_id;
        std::string id = d->id;
        auto index = static_cast<std::ptrdiff_t>(d - drafts_.data());
        PARVEX_TRY(mid, draft_message(body, messages_.at(old).thread_id));
        erase(old);
        auto it = drafts_.insert(drafts_.begin() + index, Draft{id, mid});
        return Reply{200, draft_resource(*it, false, {})};
    }
    if (method == "DELETE") {
        erase(d->message_id);
        return Reply{204, nullptr};
    }
    return Err{ApiError{405, "Method Not Allowed", "notFound"}};
}

}  // namespace parvex_tools::gmail_double
