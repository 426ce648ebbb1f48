#include "parvex_store/mailbox.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal.hpp"
#include "parvex_base/json_read.hpp"
#include "parvex_model/snippet.hpp"
#include "parvex_model/triage.hpp"
#include "parvex_model/unicode_text.hpp"
#include "parvex_store/attachments.hpp"
#include "parvex_store/cache.hpp"
#include "parvex_store/cache_budget.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/operations.hpp"
#include "parvex_store/schema.hpp"
#include "row_reader.hpp"

namespace parvex_store::mailbox {

using nlohmann::json;
using parvex_model::mail::ContentState;

namespace {

StoreError json_error(const std::string& text) {
    return StoreError{StoreError::Json{text}};
}

StoreResult<json> to_json_value(const auto& record) {
    try {
        return parvex_base::json::to_value(record);
    } catch (const std::exception& e) {
        return parvex_base::Err{json_error(e.what())};
    }
}

// Compact text; invalid UTF-8 is written as U+FFFD, as the records' own writer does, instead
// of failing the write (and with it every conversation of its batch, on every retry).
StoreResult<std::string> dump(const json& v) {
    try {
        return parvex_base::json::dump(v);
    } catch (const std::exception& e) {
        return parvex_base::Err{json_error(e.what())};
    }
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// From this schema version on, inline attachment bytes live in `message_inline_data`.
constexpr int kInlineTableVersion = 12;

// Text that the JSON writer copies as it stands: no byte to escape, none above ASCII. Inline
// bytes (URL-safe base64, hundreds of kilobytes in a picture) are checked 64 bytes at a time: a
// byte below 0x20, at or above 0x80, or equal to '"' or '\\' stops the run.
bool plain_json_text(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Compared as signed bytes, those at or above 0x80 are below 0x20 too.
    const auto stops = [&](std::size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        return _mm_or_si128(_mm_cmplt_epi8(x, space),
                            _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
    };
    for (; i + 64 <= text.size(); i += 64) {
        const __m128i found = _mm_or_si128(_mm_or_si128(stops(i), stops(i + 16)),
                                           _mm_or_si128(stops(i + 32), stops(i + 48)));
        if (_mm_movemask_epi8(found) != 0)
            return false;
    }
#endif
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// The length of a text written as a JSON string, quotes included.
std::size_t json_string_size(std::string_view text) {
    if (plain_json_text(text))
        return text.size() + 2;
    return parvex_base::json::dump(json(text)).size();
}

// Takes the inline bytes out of a message's attachments for as long as it lives and puts them
// back when it goes, so that the message's JSON can be written without copying them.
class InlineBytesHeld {
  public:
    explicit InlineBytesHeld(Message& m) : m_(m), held_(m.attachments.size()) {
        for (std::size_t j = 0; j < held_.size(); ++j)
            held_[j] = std::exchange(m.attachments[j].inline_data, std::nullopt);
    }
    ~InlineBytesHeld() {
        for (std::size_t j = 0; j < held_.size(); ++j)
            m_.attachments[j].inline_data = std::move(held_[j]);
    }
    InlineBytesHeld(const InlineBytesHeld&) = delete;
    InlineBytesHeld& operator=(const InlineBytesHeld&) = delete;

    const std::vector<std::optional<std::string>>& held() const { return held_; }

  private:
    Message& m_;
    std::vector<std::optional<std::string>> held_;
};

StoreResult<json> parse_stored(std::string_view text) {
    auto parsed = parvex_base::json::parse(text, parvex_base::json::Duplicates::Refuse);
    if (!parsed)
        return parvex_base::Err{json_error(parsed.error().to_string())};
    return std::move(parsed).value();
}

}  // namespace

// The stored texts of one message.
struct MessageRow {
    std::string data;
    std::string content;
    // The length `content` has with the inline bytes inside it, as older versions stored it: the
    // cache budget counts the bytes either way.
    std::size_t content_bytes = 0;
    // Positions in the attachment list of the attachments whose inline bytes are stored apart
    // (in `message_inline_data`); the bytes stay in the prepared conversation.
    std::vector<std::size_t> inline_positions;
};

// A conversation as one write stores it, with every value derived from it alone.
struct PreparedRows {
    Thread thread;  // as written: text that was not UTF-8 reads as U+FFFD
    // Deferred content is filled from the stored copy inside the write: `thread` is the
    // conversation as given and nothing below is derived.
    bool needs_stored_copy = false;
    // Why the write refuses the conversation (found without the store).
    std::optional<StoreError> refused;
    // The length of the conversation's text as given, once it is written out.
    std::optional<std::size_t> text_size;
    std::string data;
    std::string search_text;
    std::string sender_text;
    std::string subject_text;
    std::vector<MessageRow> rows;  // per message
    std::int64_t cache_bytes = 0;
    std::int64_t sort_date = 0;
    std::optional<list_rows::ListRowsInput> list;  // when the write stores the list rows
};

std::int64_t sort_date_of(const Thread& t) {
    std::int64_t best = 0;
    bool first = true;
    for (const auto& m : t.messages) {
        if (first || m.date > best)
            best = m.date;
        first = false;
    }
    return best;
}

namespace {

// The stored texts of one message; with `inline_apart`, its inline attachment bytes are left to
// `message_inline_data`.
StoreResult<MessageRow> message_row(Message& message, bool inline_apart);

// Fills the derived values of `d.thread`.
StoreResult<void> derive(PreparedRows& d, bool inline_apart) {
    {
        // The conversation's own members only: its messages stay out of the value.
        std::vector<Message> messages = std::move(d.thread.messages);
        d.thread.messages.clear();
        auto value = to_json_value(d.thread);
        d.thread.messages = std::move(messages);
        if (!value)
            return parvex_base::Err{std::move(value).error()};
        value->erase("messages");
        value->erase("labels");
        PARVEX_TRY(data, dump(*value));
        d.data = std::move(data);
    }
    const Thread& thread = d.thread;
    std::string search = thread.subject + " " + thread.snippet;
    std::string sender;
    bool first = true;
    for (const auto& m : thread.messages) {
        search += " ";
        search += m.from;
        search += " ";
        search += m.email;
        search += " ";
        search += m.body;
        if (!first)
            sender += "\n";
        first = false;
        sender += m.from;
        sender += " ";
        sender += m.email;
    }
    d.search_text = parvex_model::unicode_text::lowercase(search);
    d.sender_text = parvex_model::unicode_text::lowercase(sender);
    d.rows.reserve(thread.messages.size());
    for (auto& m : d.thread.messages) {
        PARVEX_TRY(row, message_row(m, inline_apart));
        d.rows.push_back(std::move(row));
    }
    std::int64_t bytes =
        static_cast<std::int64_t>(d.data.size() + d.search_text.size() + d.sender_text.size());
    for (const auto& row : d.rows) {
        bytes += static_cast<std::int64_t>(row.data.size() + row.content_bytes);
    }
    d.cache_bytes = bytes;
    d.sort_date = sort_date_of(thread);
    d.subject_text = parvex_model::unicode_text::lowercase(thread.subject);
    return {};
}

// Assembles one message object from its row.
StoreResult<json> assemble_message(Connection&, const std::string& data_text,
                                   const std::optional<std::string>& content_text,
                                   const std::optional<std::string>& attachments_text) {
    PARVEX_TRY(data, parse_stored(data_text));
    if (!data.is_object())
        return data;
    if (attachments_text) {
        PARVEX_TRY(list, parse_stored(*attachments_text));
        if (list.is_array()) {
            for (auto& a : list) {
                if (a.is_object())
                    a.erase("inlineData");
            }
        }
        data["attachments"] = std::move(list);
    }
    if (!content_text) {
        if (!data.contains("body"))
            data["body"] = "";
        if (!data.contains("attachments"))
            data["attachments"] = json::array();
        data["contentState"] = "deferred";
        return data;
    }
    PARVEX_TRY(content, parse_stored(*content_text));
    if (!content.is_object())
        return data;
    for (auto& [key, value] : content.items()) {
        if (value.is_null()) {
            data.erase(key);
        } else if (key == "html" && value.is_string() &&
                   parvex_model::unicode_text::is_blank(value.get_ref<const std::string&>())) {
            data.erase("html");
        } else {
            data[key] = value;
        }
    }
    return data;
}

struct RowRef {
    std::int64_t rowid = 0;
    std::string id;
    std::string data;
    bool snippet_decoded = true;
};

// Puts a message's inline bytes stored apart back into its attachments (by position).
StoreResult<void> attach_inline_bytes(Connection& db, std::string_view account_id, Message& m) {
    PARVEX_TRY(stmt, db.prepare("SELECT position, data FROM message_inline_data WHERE account_id = "
                                "?1 AND message_id = ?2"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, m.id));
    for (;;) {
        PARVEX_TRY(more, stmt.step());
        if (!more)
            break;
        const std::int64_t at = stmt.int64(0);
        if (at >= 0 && static_cast<std::uint64_t>(at) < m.attachments.size())
            m.attachments[static_cast<std::size_t>(at)].inline_data = stmt.text(1);
    }
    return {};
}

// Where the inline bytes of a full read come from: inside `content` in schemas before the
// inline table, from the table itself after.
struct ReadOptions {
    bool inline_table = true;
};

std::atomic<bool> g_direct_rows{true};
std::atomic<std::uint64_t> g_direct_reads{0};

// `read_one` without building JSON values, for the rows this store writes; none when a row
// holds anything else (then `read_one` reads it the general way, with the same answer).
StoreResult<std::optional<Thread>> read_one_directly(Connection& db, std::string_view account_id,
                                                     const RowRef& row, Statement& messages,
                                                     Statement& labels, bool full,
                                                     const ReadOptions& opts) {
    using Direct = std::optional<Thread>;
    Thread thread;
    if (!g_direct_rows.load(std::memory_order_relaxed) ||
        !row_reader::read_thread_data(row.data, thread))
        return Direct{};
    if (!row.snippet_decoded)
        thread.snippet = parvex_model::snippet::decode_snippet(thread.snippet);
    messages.reset();
    PARVEX_TRY_VOID(messages.bind_all(account_id, row.id));
    for (;;) {
        PARVEX_TRY(more, messages.step());
        if (!more)
            break;
        row_reader::MessageRow m;
        if (!row_reader::read_message_data(messages.text_view(0), m)) {
            messages.reset();
            return Direct{};
        }
        if (!messages.is_null(2) &&
            !row_reader::read_attachments_without_bytes(messages.text_view(2), m)) {
            messages.reset();
            return Direct{};
        }
        if (messages.is_null(1)) {
            if (!m.has_body) {
                m.message.body.clear();
                m.has_body = true;
            }
            m.message.content_state = ContentState::Deferred;
        } else if (!row_reader::apply_message_content(messages.text_view(1), m)) {
            messages.reset();
            return Direct{};
        }
        if (!(m.has_id && m.has_from && m.has_email && m.has_to && m.has_date && m.has_body)) {
            messages.reset();
            return Direct{};
        }
        thread.messages.push_back(std::move(m.message));
    }
    messages.reset();
    labels.reset();
    PARVEX_TRY_VOID(labels.bind_all(account_id, row.id));
    for (;;) {
        PARVEX_TRY(more, labels.step());
        if (!more)
            break;
        thread.labels.push_back(labels.text(0));
    }
    labels.reset();
    if (!thread.validate().ok())
        return Direct{};
    g_direct_reads.fetch_add(1, std::memory_order_relaxed);
    if (full && opts.inline_table) {
        for (auto& m : thread.messages) {
            if (!m.attachments.empty())
                PARVEX_TRY_VOID(attach_inline_bytes(db, account_id, m));
        }
    }
    return Direct{std::move(thread)};
}

StoreResult<Thread> read_one(Connection& db, std::string_view account_id, const RowRef& row,
                             Statement& messages, Statement& labels, bool full,
                             const ReadOptions& opts) {
    PARVEX_TRY(direct, read_one_directly(db, account_id, row, messages, labels, full, opts));
    if (direct)
        return std::move(*direct);
    PARVEX_TRY(object, parse_stored(row.data));
    if (!object.is_object())
        return parvex_base::Err{StoreError{StoreError::InvalidThread{}}};
    if (!row.snippet_decoded) {
        auto it = object.find("snippet");
        if (it != object.end() && it->is_string()) {
            *it = parvex_model::snippet::decode_snippet(it->get_ref<const std::string&>());
        }
    }
    json list = json::array();
    messages.reset();
    PARVEX_TRY_VOID(messages.bind_all(account_id, row.id));
    for (;;) {
        PARVEX_TRY(more, messages.step());
        if (!more)
            break;
        PARVEX_TRY(
            m, assemble_message(db, messages.text(0), messages.opt_text(1), messages.opt_text(2)));
        list.push_back(std::move(m));
    }
    messages.reset();
    json label_ids = json::array();
    labels.reset();
    PARVEX_TRY_VOID(labels.bind_all(account_id, row.id));
    for (;;) {
        PARVEX_TRY(more, labels.step());
        if (!more)
            break;
        label_ids.push_back(labels.text(0));
    }
    labels.reset();
    object["messages"] = std::move(list);
    object["labels"] = std::move(label_ids);
    auto thread = parvex_base::json::read<Thread>(object);
    if (!thread)
        return parvex_base::Err{json_error(thread.error().to_string())};
    if (!thread->validate().ok())
        return parvex_base::Err{StoreError{StoreError::InvalidThread{}}};
    if (full && opts.inline_table) {
        for (auto& m : thread->messages) {
            // Only attachments have inline bytes.
            if (!m.attachments.empty())
                PARVEX_TRY_VOID(attach_inline_bytes(db, account_id, m));
        }
    }
    return std::move(thread).value();
}

// What a write may touch. The draft repair runs inside migration 3, before later migrations
// create their tables, so a write knows the schema version it runs at and touches only what
// exists there; `list_rows` off leaves the list rows to the caller (`put_thread_rows`).
struct WriteOptions {
    int schema_version = schema::kSchemaVersion;
    bool list_rows = true;

    bool writes_list_rows() const { return list_rows && schema_version >= 10; }
    // The sender index's stored values are added after the migrations, while opening.
    bool has_sender_values() const { return schema_version >= schema::kSchemaVersion; }
    bool has_parts_table() const { return schema_version >= 6; }
    // Reclaiming records tombstones (migration 8). Before that, blobs a write stops naming stay
    // for the running mailbox's sweep, which reclaims them with their tombstones.
    bool reclaims_attachments() const { return schema_version >= 8; }
    bool has_inline_table() const { return schema_version >= kInlineTableVersion; }
};

StoreResult<void> delete_thread_at(Connection& db, std::string_view account_id,
                                   std::string_view thread_id, const WriteOptions& opts);
StoreResult<std::optional<Thread>> read_thread_with(Connection& db, std::string_view account_id,
                                                    std::string_view id, const ReadOptions& opts);

StoreResult<PreparedRows> prepare_stored(Connection& db, std::string_view account_id,
                                         const Thread& input, const WriteOptions& opts);
StoreResult<bool> write_rows(Connection& db, std::string_view account_id, const PreparedRows& d,
                             const WriteOptions& opts);

// The rows, then the list rows of what was written.
StoreResult<bool> write_prepared(Connection& db, std::string_view account_id,
                                 const PreparedRows& prepared, const WriteOptions& opts) {
    PARVEX_TRY(written, write_rows(db, account_id, prepared, opts));
    if (written && opts.writes_list_rows()) {
        PARVEX_TRY_VOID(
            list_rows::write_list_rows(db, account_id, prepared.thread, *prepared.list));
    }
    return written;
}

StoreResult<std::optional<Thread>> put_written(Connection& db, std::string_view account_id,
                                               const Thread& thread, const WriteOptions& opts) {
    PARVEX_TRY(prepared, prepare_stored(db, account_id, thread, opts));
    PARVEX_TRY(written, write_prepared(db, account_id, prepared, opts));
    if (!written)
        return std::optional<Thread>{};
    return std::optional<Thread>{std::move(prepared.thread)};
}

// Writes a conversation's rows without its list rows; answers the conversation as written, or
// none when the cache budget left it out.
StoreResult<std::optional<Thread>> put_rows(Connection& db, std::string_view account_id,
                                            const Thread& input, const WriteOptions& opts) {
    WriteOptions rows_only = opts;
    rows_only.list_rows = false;
    return put_written(db, account_id, input, rows_only);
}

// A message that moved here from another conversation leaves that one re-derived, or removed
// when it has no message left, in the same transaction.
StoreResult<void> settle_moved_from(Connection& db, std::string_view account_id,
                                    const std::vector<std::string>& old_threads,
                                    const WriteOptions& opts) {
    for (const auto& old_id : old_threads) {
        PARVEX_TRY(
            left,
            db.query_int("SELECT count(*) FROM messages WHERE account_id = ?1 AND thread_id = ?2",
                         account_id, old_id));
        if (left.value_or(0) == 0) {
            PARVEX_TRY_VOID(delete_thread_at(db, account_id, old_id, opts));
            continue;
        }
        auto stored = read_thread_with(db, account_id, old_id,
                                       ReadOptions{.inline_table = opts.has_inline_table()});
        if (!stored || !*stored) {
            detail::log_warning("moved_message_old_thread_unreadable", old_id);
            continue;
        }
        PARVEX_TRY(done, put_written(db, account_id, **stored, opts));
        (void)done;
    }
    return {};
}

// Where the value of the first top-level "labels" member of a JSON object text lies, for text
// without a backslash (so every '"' opens or closes a string). Empty when the text has no such
// member or is not an object.
std::optional<std::pair<std::size_t, std::size_t>> labels_value_span(std::string_view text) {
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    // Moves past one value: a string, or anything up to the ',' or '}' that ends it at its level.
    auto skip_value = [&] {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                const std::size_t close = text.find('"', i + 1);
                if (close == std::string_view::npos)
                    return false;
                i = close + 1;
                continue;
            }
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    return true;
                --depth;
            } else if (c == ',' && depth == 0) {
                return true;
            }
            ++i;
        }
        return false;
    };
    skip_space();
    if (i >= text.size() || text[i] != '{')
        return std::nullopt;
    ++i;
    while (true) {
        skip_space();
        if (i >= text.size() || text[i] != '"')
            return std::nullopt;
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = text.substr(i + 1, close - i - 1);
        i = close + 1;
        skip_space();
        if (i >= text.size() || text[i] != ':')
            return std::nullopt;
        ++i;
        skip_space();
        const std::size_t begin = i;
        if (!skip_value())
            return std::nullopt;
        std::size_t end = i;
        while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                               text[end - 1] == '\n' || text[end - 1] == '\r'))
            --end;
        if (key == "labels")
            return std::pair{begin, end};
        if (text[i] != ',')
            return std::nullopt;
        ++i;
    }
}

// The sender index's own-labels verdict of a well-formed labels value without escapes, as SQLite
// reads it: 0 for null, 1 for a list or object whose text names neither Trash nor Spam, 2
// otherwise.
int labels_verdict(std::string_view value) {
    if (value == "null")
        return 0;
    if (value.empty() || (value.front() != '[' && value.front() != '{'))
        return 2;
    return value.find("TRASH") == std::string_view::npos &&
                   value.find("SPAM") == std::string_view::npos
               ? 1
               : 2;
}

// The "labels" values of two message JSON texts that are the same apart from those values, both
// well formed; empty otherwise. Text holding a backslash (an escape) is not compared.
std::optional<std::pair<std::string_view, std::string_view>> labels_only_difference(
    std::string_view stored, std::string_view next) {
    if (stored.find('\\') != std::string_view::npos || next.find('\\') != std::string_view::npos)
        return std::nullopt;
    const auto a = labels_value_span(stored);
    const auto b = labels_value_span(next);
    if (!a || !b)
        return std::nullopt;
    if (stored.substr(0, a->first) != next.substr(0, b->first) ||
        stored.substr(a->second) != next.substr(b->second))
        return std::nullopt;
    const std::string_view old_labels = stored.substr(a->first, a->second - a->first);
    const std::string_view new_labels = next.substr(b->first, b->second - b->first);
    if (!json::accept(old_labels) || !json::accept(new_labels))
        return std::nullopt;
    return std::pair{old_labels, new_labels};
}

// Whether this writer's message JSON `next` keeps every value the sender index stores of the
// stored JSON `stored`, so that the update trigger need not compute them again: both texts are
// the same apart from the value of their "labels" member, which is well formed and gives the
// same own-labels verdict.
bool message_sender_values_same(std::string_view stored, std::string_view next) {
    if (stored == next)
        return true;
    const auto labels = labels_only_difference(stored, next);
    return labels && labels_verdict(labels->first) == labels_verdict(labels->second);
}

// Step 2 of a write: deferred content comes from the stored copy.
StoreResult<void> fill_deferred(Connection& db, std::string_view account_id, Thread& thread,
                                const WriteOptions& opts) {
    PARVEX_TRY(stored, read_thread_with(db, account_id, thread.id,
                                        ReadOptions{.inline_table = opts.has_inline_table()}));
    for (auto& m : thread.messages) {
        if (m.content_state != ContentState::Deferred)
            continue;
        const Message* old = nullptr;
        if (stored) {
            for (const auto& sm : stored->messages) {
                if (sm.id == m.id) {
                    old = &sm;
                    break;
                }
            }
        }
        if (old == nullptr) {
            return parvex_base::Err{StoreError{StoreError::DeferredWithoutContent{}}};
        }
        m.body = old->body;
        m.html = old->html;
        m.content_state = old->content_state;
        for (auto& a : m.attachments) {
            a.inline_data.reset();
            for (const auto& sa : old->attachments) {
                if (sa.id == a.id) {
                    a.inline_data = sa.inline_data;
                    break;
                }
            }
        }
    }
    return {};
}

bool has_deferred(const Thread& thread) {
    return std::any_of(thread.messages.begin(), thread.messages.end(),
                       [](const auto& m) { return m.content_state == ContentState::Deferred; });
}

// Empties the inline bytes of a conversation's attachments for as long as it lives (each present
// value becomes the empty text) and puts them back when it goes.
class InlineBytesEmptied {
  public:
    explicit InlineBytesEmptied(Thread& thread) : thread_(thread) {
        for (auto& m : thread.messages) {
            for (auto& a : m.attachments) {
                if (a.inline_data)
                    held_.push_back(std::exchange(*a.inline_data, std::string()));
            }
        }
    }
    ~InlineBytesEmptied() {
        std::size_t k = 0;
        for (auto& m : thread_.messages) {
            for (auto& a : m.attachments) {
                if (a.inline_data)
                    *a.inline_data = std::move(held_[k++]);
            }
        }
    }
    InlineBytesEmptied(const InlineBytesEmptied&) = delete;
    InlineBytesEmptied& operator=(const InlineBytesEmptied&) = delete;

  private:
    Thread& thread_;
    std::vector<std::string> held_;
};

// The conversation's compact JSON as the size limit weighs it: its length, and the text itself
// when writing it replaced text that is not UTF-8. Inline bytes that the writer copies as they
// stand (URL-safe base64 always is) are counted without being written out.
struct Weighed {
    std::size_t size = 0;
    std::optional<std::string> replaced;
};

StoreResult<Weighed> weigh_thread(Thread& thread) {
    std::size_t inline_bytes = 0;
    bool plain = true;
    for (const auto& m : thread.messages) {
        for (const auto& a : m.attachments) {
            if (!a.inline_data)
                continue;
            plain = plain && plain_json_text(*a.inline_data);
            inline_bytes += a.inline_data->size();
        }
    }
    Weighed out;
    std::string whole;
    try {
        if (plain && inline_bytes > 0) {
            {
                const InlineBytesEmptied emptied(thread);
                whole = parvex_base::json::to_text(thread);
            }
            out.size = whole.size() + inline_bytes;
            if (whole.find(kReplacementCharacter) != std::string::npos)
                whole = parvex_base::json::to_text(thread);
        } else {
            whole = parvex_base::json::to_text(thread);
            out.size = whole.size();
        }
    } catch (const std::exception& e) {
        return parvex_base::Err{json_error(e.what())};
    }
    if (whole.find(kReplacementCharacter) != std::string::npos)
        out.replaced = std::move(whole);
    return out;
}

// Steps 3 and 4 of a write, on the conversation alone (checked, its contents all present): the
// size limit, the text as stored and the derived values.
StoreResult<void> prepare_rows(PreparedRows& p, bool list_rows, bool inline_apart) {
    // 3. Size limit.
    PARVEX_TRY(weighed, weigh_thread(p.thread));
    p.text_size = weighed.size;
    if (weighed.size > kThreadByteLimit) {
        return parvex_base::Err{StoreError{StoreError::ThreadTooLarge{}}};
    }
    // Text that is not UTF-8 (hostile mail) was written as U+FFFD. The write goes on with the
    // conversation as written, so the derived rows and the answer hold what is stored; only a
    // text holding U+FFFD can need it, and reading it back changes nothing otherwise.
    if (weighed.replaced) {
        auto clean = parvex_base::json::read_text<Thread>(*weighed.replaced,
                                                          parvex_base::json::Duplicates::LastWins);
        if (!clean)
            return parvex_base::Err{json_error(clean.error().to_string())};
        p.thread = std::move(clean).value();
    }

    // 4. Derived values.
    PARVEX_TRY_VOID(derive(p, inline_apart));
    if (list_rows)
        p.list = list_rows::derive_list_rows(p.thread);
    return {};
}

// Steps 1 to 4 on the writer: the conversation checked, filled and derived.
StoreResult<PreparedRows> prepare_stored(Connection& db, std::string_view account_id,
                                         const Thread& input, const WriteOptions& opts) {
    // 1. Validation.
    if (!input.validate().ok())
        return parvex_base::Err{StoreError{StoreError::InvalidThread{}}};

    // 2. Deferred content comes from the stored copy.
    PreparedRows p;
    p.thread = input;
    if (has_deferred(p.thread))
        PARVEX_TRY_VOID(fill_deferred(db, account_id, p.thread, opts));
    PARVEX_TRY_VOID(prepare_rows(p, opts.writes_list_rows(), opts.has_inline_table()));
    return p;
}

// The threads row's values that an update sets, after `search_text` and `length(data)` in the
// comparison read of `write_rows`.
constexpr std::array<std::string_view, 7> kThreadRowValues = {
    "data = ?3",        "body_hydrated = ?4", "cache_bytes = ?5", "sender_text = ?6",
    "subject_text = ?7", "sort_date = ?8",    "snippet_decoded = 1"};

// Sets the values of a stored threads row that differ from the write's (`same` per value of
// kThreadRowValues); nothing when all are the same.
StoreResult<void> update_thread_row(Connection& db, std::string_view account_id,
                                    const PreparedRows& d, std::int64_t body_hydrated,
                                    const std::array<bool, kThreadRowValues.size()>& same) {
    std::string sql;
    for (std::size_t i = 0; i < kThreadRowValues.size(); ++i) {
        if (same[i])
            continue;
        sql += sql.empty() ? "UPDATE threads SET " : ", ";
        sql += kThreadRowValues[i];
    }
    if (sql.empty())
        return {};
    sql += " WHERE account_id = ?1 AND id = ?2";
    PARVEX_TRY(stmt, db.prepare(sql));
    PARVEX_TRY_VOID(stmt.bind(1, account_id));
    PARVEX_TRY_VOID(stmt.bind(2, d.thread.id));
    // Only the parameters the statement names can be bound.
    auto bind_value = [&](std::size_t i) -> StoreResult<void> {
        const int at = static_cast<int>(i) + 3;
        switch (i) {
            case 0: return stmt.bind(at, d.data);
            case 1: return stmt.bind(at, body_hydrated);
            case 2: return stmt.bind(at, d.cache_bytes);
            case 3: return stmt.bind(at, d.sender_text);
            case 4: return stmt.bind(at, d.subject_text);
            case 5: return stmt.bind(at, d.sort_date);
            default: return {};
        }
    };
    for (std::size_t i = 0; i < kThreadRowValues.size(); ++i) {
        if (!same[i])
            PARVEX_TRY_VOID(bind_value(i));
    }
    return stmt.run();
}

// The conversation's labels rows. They are read back in row order, so rows of labels that stay
// are kept when the new labels are those in the same order followed by new ones; otherwise all
// are written again.
StoreResult<void> write_labels(Connection& db, std::string_view account_id, const Thread& thread) {
    std::vector<std::string_view> fresh;
    fresh.reserve(thread.labels.size());
    for (const auto& label : thread.labels) {
        if (std::find(fresh.begin(), fresh.end(), label) == fresh.end())
            fresh.emplace_back(label);
    }
    std::vector<std::string> stored;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT label_id FROM labels WHERE account_id = ?1 AND "
                                    "thread_id = ?2 ORDER BY rowid"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            stored.push_back(stmt.text(0));
        }
        stmt.reset();
    }
    auto in_fresh = [&](std::string_view label) {
        return std::find(fresh.begin(), fresh.end(), label) != fresh.end();
    };
    std::vector<std::string_view> dropped;
    std::size_t kept = 0;
    bool in_order = true;
    for (const auto& label : stored) {
        if (!in_fresh(label)) {
            dropped.emplace_back(label);
            continue;
        }
        in_order = in_order && kept < fresh.size() && fresh[kept] == label;
        ++kept;
    }
    std::size_t first_new = kept;
    if (!in_order) {
        PARVEX_TRY_VOID(db.execute("DELETE FROM labels WHERE account_id = ?1 AND thread_id = ?2",
                                   account_id, thread.id));
        first_new = 0;
    } else if (!dropped.empty()) {
        PARVEX_TRY(drop, db.prepare("DELETE FROM labels WHERE account_id = ?1 AND thread_id = ?2 "
                                    "AND label_id = ?3"));
        for (const auto label : dropped) {
            drop.reset();
            PARVEX_TRY_VOID(drop.bind_all(account_id, thread.id, label));
            PARVEX_TRY_VOID(drop.run());
        }
        drop.reset();
    }
    if (first_new < fresh.size()) {
        PARVEX_TRY(insert, db.prepare("INSERT OR IGNORE INTO labels (account_id, thread_id, "
                                      "label_id) VALUES (?1, ?2, ?3)"));
        for (std::size_t i = first_new; i < fresh.size(); ++i) {
            insert.reset();
            PARVEX_TRY_VOID(insert.bind_all(account_id, thread.id, fresh[i]));
            PARVEX_TRY_VOID(insert.run());
        }
        insert.reset();
    }
    return {};
}

// Whether the stored inline bytes of one row are `text`: read in pieces through SQLite's
// incremental reading, so that neither side is copied whole (a picture's bytes run to hundreds
// of kilobytes, and every change of its conversation's labels compares them).
StoreResult<bool> stored_inline_is(Connection& db, std::int64_t rowid, std::string_view text) {
    sqlite3_blob* blob = nullptr;
    const int opened =
        sqlite3_blob_open(db.raw(), "main", "message_inline_data", "data", rowid, 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return parvex_base::Err{db.error_from(opened)};
    }
    bool same = static_cast<std::size_t>(sqlite3_blob_bytes(blob)) == text.size();
    std::array<char, 16384> piece;
    int failed = SQLITE_OK;
    for (std::size_t at = 0; same && at < text.size(); at += piece.size()) {
        const std::size_t n = std::min(piece.size(), text.size() - at);
        failed = sqlite3_blob_read(blob, piece.data(), static_cast<int>(n), static_cast<int>(at));
        if (failed != SQLITE_OK)
            break;
        same = std::memcmp(piece.data(), text.data() + at, n) == 0;
    }
    sqlite3_blob_close(blob);
    if (failed != SQLITE_OK)
        return parvex_base::Err{db.error_from(failed)};
    return same;
}

// Whether a message's stored inline bytes are those its row keeps apart: the same positions, and
// at each the same bytes.
StoreResult<bool> inline_bytes_same(Connection& db, std::string_view account_id, const Message& m,
                                    const MessageRow& row) {
    std::vector<std::pair<std::int64_t, std::int64_t>> stored;  // position, row id
    {
        PARVEX_TRY(stmt, db.prepare("SELECT position, rowid FROM message_inline_data WHERE "
                                    "account_id = ?1 AND message_id = ?2 ORDER BY position"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, m.id));
        for (;;) {
            PARVEX_TRY(more, stmt.step());
            if (!more)
                break;
            stored.emplace_back(stmt.int64(0), stmt.int64(1));
        }
    }
    if (stored.size() != row.inline_positions.size())
        return false;
    for (std::size_t k = 0; k < stored.size(); ++k) {
        if (stored[k].first != static_cast<std::int64_t>(row.inline_positions[k]))
            return false;
    }
    for (std::size_t k = 0; k < stored.size(); ++k) {
        const std::size_t at = row.inline_positions[k];
        PARVEX_TRY(same, stored_inline_is(db, stored[k].second, *m.attachments[at].inline_data));
        if (!same)
            return false;
    }
    return true;
}

// Replaces a message's stored inline bytes by those its row keeps apart.
StoreResult<void> write_inline_bytes(Connection& db, std::string_view account_id, const Message& m,
                                     const MessageRow& row) {
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM message_inline_data WHERE account_id = ?1 AND message_id = ?2",
                   account_id, m.id));
    if (row.inline_positions.empty())
        return {};
    PARVEX_TRY(insert, db.prepare("INSERT INTO message_inline_data (account_id, message_id, "
                                  "position, data) VALUES (?1, ?2, ?3, ?4)"));
    for (const std::size_t at : row.inline_positions) {
        insert.reset();
        PARVEX_TRY_VOID(insert.bind_all(account_id, m.id, static_cast<std::int64_t>(at),
                                        *m.attachments[at].inline_data));
        PARVEX_TRY_VOID(insert.run());
    }
    return {};
}

// Steps 5 to 15: writes the rows of a prepared conversation; false when the cache budget left
// it out.
StoreResult<bool> write_rows(Connection& db, std::string_view account_id, const PreparedRows& d,
                             const WriteOptions& opts) {
    const Thread& thread = d.thread;
    const std::int64_t sort_date = d.sort_date;

    // 5. The stored conversation row.
    const std::int64_t body_hydrated = thread.body_hydrated.value_or(true) ? 1 : 0;
    bool stored_row = false;
    bool same_search = false;
    bool same_data_len = false;
    // Which of the row's other values the write keeps (the row is updated by what changes).
    std::array<bool, kThreadRowValues.size()> same_values{};
    {
        PARVEX_TRY(stmt, db.prepare("SELECT search_text IS ?3, length(CAST(data AS BLOB)) = ?4, "
                                    "data IS ?5, body_hydrated IS ?6, cache_bytes IS ?7, "
                                    "sender_text IS ?8, subject_text IS ?9, sort_date IS ?10, "
                                    "snippet_decoded IS 1 FROM threads WHERE account_id = ?1 AND "
                                    "id = ?2"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.id, d.search_text,
                                      static_cast<std::int64_t>(d.data.size()), d.data,
                                      body_hydrated, d.cache_bytes, d.sender_text, d.subject_text,
                                      sort_date));
        PARVEX_TRY(row, stmt.step());
        if (row) {
            stored_row = true;
            same_search = stmt.int64(0) != 0;
            same_data_len = stmt.int64(1) != 0;
            for (std::size_t i = 0; i < same_values.size(); ++i)
                same_values[i] = stmt.int64(static_cast<int>(i) + 2) != 0;
        }
        stmt.reset();
    }

    // 6. The stored message list.
    std::vector<std::string> stored_ids;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT id FROM messages WHERE account_id = ?1 AND thread_id = "
                                    "?2 ORDER BY rowid"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            stored_ids.push_back(stmt.text(0));
        }
    }
    bool list_unchanged = stored_ids.size() == thread.messages.size();
    for (std::size_t i = 0; list_unchanged && i < stored_ids.size(); ++i) {
        list_unchanged = stored_ids[i] == thread.messages[i].id;
    }

    // 7. Per-message comparison.
    std::vector<bool> content_same(thread.messages.size(), false);
    std::vector<bool> content_and_len_same(thread.messages.size(), false);
    std::vector<bool> sender_same(thread.messages.size(), false);
    if (list_unchanged) {
        PARVEX_TRY(stmt, db.prepare("SELECT content IS ?3, length(CAST(data AS BLOB)) = ?4, data "
                                    "FROM messages WHERE account_id = ?1 AND id = ?2"));
        for (std::size_t i = 0; i < thread.messages.size(); ++i) {
            stmt.reset();
            PARVEX_TRY_VOID(stmt.bind_all(account_id, thread.messages[i].id, d.rows[i].content,
                                          static_cast<std::int64_t>(d.rows[i].data.size())));
            PARVEX_TRY(row, stmt.step());
            if (row) {
                content_same[i] = stmt.int64(0) != 0;
                content_and_len_same[i] = content_same[i] && stmt.int64(1) != 0;
                sender_same[i] = opts.has_sender_values() && stmt.column_type(2) == SQLITE_TEXT &&
                                 message_sender_values_same(stmt.text(2), d.rows[i].data);
            }
        }
        stmt.reset();
    }
    // The inline bytes stored apart: a message without attachments whose content stays has none.
    std::vector<bool> inline_same(thread.messages.size(), true);
    if (list_unchanged && opts.has_inline_table()) {
        for (std::size_t i = 0; i < thread.messages.size(); ++i) {
            if (content_same[i] && thread.messages[i].attachments.empty())
                continue;
            PARVEX_TRY(same, inline_bytes_same(db, account_id, thread.messages[i], d.rows[i]));
            inline_same[i] = same;
        }
    }
    bool all_same = list_unchanged;
    for (std::size_t i = 0; all_same && i < thread.messages.size(); ++i)
        all_same = content_same[i] && inline_same[i];

    // 8. Cache budget.
    if (CacheAccounting* acc = cache_budget::current_accounting()) {
        PARVEX_TRY(old_bytes,
                   db.query_int("SELECT cache_bytes FROM threads WHERE account_id = ?1 AND id = ?2",
                                account_id, thread.id));
        const std::int64_t added_bytes = d.cache_bytes - old_bytes.value_or(0);
        PARVEX_TRY(fits,
                   cache_budget::make_cache_room(
                       db, *acc, added_bytes, stored_row ? 0 : 1,
                       cache_budget::Keep{std::string(account_id), thread.id, sort_date}, true));
        if (!fits)
            return false;
        std::int64_t about = static_cast<std::int64_t>(d.sender_text.size() + d.data.size());
        if (!(stored_row && same_search && same_data_len)) {
            about += static_cast<std::int64_t>(d.search_text.size());
        }
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            about += static_cast<std::int64_t>(d.rows[i].data.size());
            if (!content_and_len_same[i] || !inline_same[i])
                about += static_cast<std::int64_t>(d.rows[i].content_bytes);
        }
        const auto growth = stored_row && added_bytes <= 0 ? cache_budget::Growth::DoesNotGrow
                                                           : cache_budget::Growth::Grows;
        PARVEX_TRY_VOID(cache_budget::reserve_cache_write(db, *acc, about, 4096, growth));
    }

    // 9. Attachment ids referenced before the write.
    std::optional<std::vector<std::string>> before_ids;
    if (!stored_ids.empty() && !all_same && opts.reclaims_attachments()) {
        PARVEX_TRY(ids, attachments::thread_local_attachment_ids(db, account_id, thread.id));
        before_ids = std::move(ids);
    }

    // 10. The threads row. An existing row is updated only in the values that change: setting a
    // value it holds already leaves the same row, but costs the index and trigger work of that
    // column (the partial indexes read the JSON).
    if (stored_row && same_search) {
        PARVEX_TRY_VOID(update_thread_row(db, account_id, d, body_hydrated, same_values));
    } else {
        PARVEX_TRY_VOID(detail::put_thread_row(db, account_id, thread, d.data, d.cache_bytes,
                                               d.search_text, d.sender_text));
    }

    // 11. The messages rows.
    std::vector<std::string> moved_from;
    if (list_unchanged) {
        // A flipped sender_stamp tells the update trigger that the sender index's values stay.
        for (std::size_t i = 0; i < thread.messages.size(); ++i) {
            if (content_same[i] && sender_same[i]) {
                PARVEX_TRY_VOID(db.execute(
                    "UPDATE messages SET data = ?3, sender_stamp = 1 - COALESCE(sender_stamp, 0) "
                    "WHERE account_id = ?1 AND id = ?2",
                    account_id, thread.messages[i].id, d.rows[i].data));
            } else if (sender_same[i]) {
                PARVEX_TRY_VOID(db.execute(
                    "UPDATE messages SET data = ?3, content = ?4, sender_stamp = 1 - "
                    "COALESCE(sender_stamp, 0) WHERE account_id = ?1 AND id = ?2",
                    account_id, thread.messages[i].id, d.rows[i].data, d.rows[i].content));
            } else if (content_same[i]) {
                PARVEX_TRY_VOID(
                    db.execute("UPDATE messages SET data = ?3 WHERE account_id = ?1 AND id = ?2",
                               account_id, thread.messages[i].id, d.rows[i].data));
            } else {
                PARVEX_TRY_VOID(db.execute(
                    "UPDATE messages SET data = ?3, content = ?4 WHERE account_id = ?1 AND id = ?2",
                    account_id, thread.messages[i].id, d.rows[i].data, d.rows[i].content));
            }
            if (!inline_same[i])
                PARVEX_TRY_VOID(write_inline_bytes(db, account_id, thread.messages[i], d.rows[i]));
        }
    } else {
        {
            PARVEX_TRY(stmt, db.prepare("SELECT thread_id FROM messages WHERE account_id = ?1 AND "
                                        "id = ?2 AND thread_id != ?3"));
            for (const auto& m : thread.messages) {
                stmt.reset();
                PARVEX_TRY_VOID(stmt.bind_all(account_id, m.id, thread.id));
                PARVEX_TRY(row, stmt.step());
                if (row) {
                    std::string old = stmt.text(0);
                    if (std::find(moved_from.begin(), moved_from.end(), old) == moved_from.end()) {
                        moved_from.push_back(std::move(old));
                    }
                }
            }
            stmt.reset();
        }
        PARVEX_TRY_VOID(db.execute("DELETE FROM messages WHERE account_id = ?1 AND thread_id = ?2",
                                   account_id, thread.id));
        // The sender index's values computed in the statement itself, so that the insert
        // trigger need not write the row a second time.
        static const std::string insert_with_sender_values = [] {
            std::string sql =
                "INSERT INTO messages (account_id, id, thread_id, data, content, sender_stamp, ";
            sql += detail::kSenderValueColumns;
            sql += ") VALUES (?1, ?2, ?3, ?4, ?5, 0, ";
            sql += detail::sender_values_sql("?4");
            sql +=
                ") ON CONFLICT(account_id, id) DO UPDATE SET thread_id = excluded.thread_id, data "
                "= excluded.data, content = excluded.content, sender_key = excluded.sender_key, "
                "sender_date = excluded.sender_date, sender_from = excluded.sender_from, "
                "sender_email = excluded.sender_email, sender_own = excluded.sender_own, "
                "sender_stamp = 1 - COALESCE(sender_stamp, 0)";
            return sql;
        }();
        PARVEX_TRY(insert,
                   db.prepare(opts.has_sender_values()
                                  ? std::string_view(insert_with_sender_values)
                                  : std::string_view(
                                        "INSERT INTO messages (account_id, id, thread_id, data, "
                                        "content) VALUES (?1, ?2, ?3, ?4, ?5) ON "
                                        "CONFLICT(account_id, id) DO UPDATE SET thread_id = "
                                        "excluded.thread_id, data = excluded.data, content = "
                                        "excluded.content")));
        for (std::size_t i = 0; i < thread.messages.size(); ++i) {
            insert.reset();
            PARVEX_TRY_VOID(insert.bind_all(account_id, thread.messages[i].id, thread.id,
                                            d.rows[i].data, d.rows[i].content));
            PARVEX_TRY_VOID(insert.run());
        }
        insert.reset();
        // A message that moved here from another conversation keeps its row, and so its stored
        // inline bytes: they are written again with the rest.
        if (opts.has_inline_table()) {
            for (std::size_t i = 0; i < thread.messages.size(); ++i)
                PARVEX_TRY_VOID(write_inline_bytes(db, account_id, thread.messages[i], d.rows[i]));
        }
    }

    // 12-14. Labels and kept parts.
    PARVEX_TRY_VOID(write_labels(db, account_id, thread));
    if (opts.has_parts_table() && !list_unchanged) {
        PARVEX_TRY_VOID(db.execute(
            "DELETE FROM message_parts WHERE account_id = ?1 AND thread_id = ?2 AND message_id NOT "
            "IN (SELECT id FROM messages WHERE account_id = ?1 AND thread_id = ?2)",
            account_id, thread.id));
    }

    // 15. Attachment blobs no longer named.
    if (before_ids && !before_ids->empty()) {
        std::unordered_set<std::string> now;
        for (const auto& m : thread.messages) {
            for (const auto& a : m.attachments) {
                if (a.local_id)
                    now.insert(*a.local_id);
            }
        }
        std::vector<std::string> dropped;
        for (const auto& id : *before_ids) {
            if (now.count(id) == 0)
                dropped.push_back(id);
        }
        if (!dropped.empty()) {
            PARVEX_TRY(n, attachments::reclaim_attachments(db, account_id, dropped));
            (void)n;
        }
    }

    if (!moved_from.empty())
        PARVEX_TRY_VOID(settle_moved_from(db, account_id, moved_from, opts));
    return true;
}

}  // namespace

namespace {

StoreResult<MessageRow> message_row(Message& message, bool inline_apart) {
    // The JSON value is made without the inline bytes, which are only copied where they go.
    const InlineBytesHeld bytes(message);
    PARVEX_TRY(v, to_json_value(message));
    json content = json::object();
    content["attachments"] = v.contains("attachments") ? v["attachments"] : json::array();
    content["body"] = v.contains("body") ? v["body"] : json("");
    content["contentState"] = v.contains("contentState") ? v["contentState"] : json();
    if (v.contains("html"))
        content["html"] = v["html"];
    v.erase("body");
    v.erase("html");
    v.erase("contentState");
    MessageRow row;
    std::size_t apart_bytes = 0;
    const auto& held = bytes.held();
    auto data_list = v.find("attachments");
    auto& content_list = content["attachments"];
    for (std::size_t j = 0; j < held.size(); ++j) {
        if (!held[j])
            continue;
        // `data` says which attachments have inline bytes; `content` holds the bytes, or says
        // the same when they are stored apart.
        if (data_list != v.end() && data_list->is_array() && j < data_list->size())
            (*data_list)[j]["inline"] = true;
        if (!content_list.is_array() || j >= content_list.size())
            continue;
        if (inline_apart) {
            content_list[j]["inline"] = true;
            // "inline":true in place of "inlineData":"…": the difference is the text's length.
            apart_bytes += json_string_size(*held[j]);
            row.inline_positions.push_back(j);
        } else {
            content_list[j]["inlineData"] = *held[j];
        }
    }
    PARVEX_TRY(data, dump(v));
    PARVEX_TRY(content_text, dump(content));
    row.data = std::move(data);
    row.content = std::move(content_text);
    row.content_bytes = row.content.size() + apart_bytes;
    return row;
}

}  // namespace

StoreResult<std::optional<Thread>> put_thread_rows(Connection& db, std::string_view account_id,
                                                   const Thread& thread) {
    return put_rows(db, account_id, thread, WriteOptions{.list_rows = false});
}

StoreResult<void> put_thread(Connection& db, std::string_view account_id, const Thread& thread) {
    PARVEX_TRY(prepared, prepare_stored(db, account_id, thread, WriteOptions{}));
    PARVEX_TRY(written, write_prepared(db, account_id, prepared, WriteOptions{}));
    (void)written;
    return {};
}

PreparedThread prepare_thread(Thread thread) {
    auto p = std::make_shared<PreparedRows>();
    p->thread = std::move(thread);
    // The same steps in the same order as the write's own, which fail only on the conversation
    // itself: the write reports the same error.
    if (!p->thread.validate().ok()) {
        p->refused = StoreError{StoreError::InvalidThread{}};
    } else if (has_deferred(p->thread)) {
        p->needs_stored_copy = true;
    } else if (auto made = prepare_rows(*p, WriteOptions{}.writes_list_rows(),
                                        WriteOptions{}.has_inline_table());
               !made) {
        p->refused = std::move(made).error();
    }
    return PreparedThread(std::move(p));
}

std::optional<std::size_t> PreparedThread::text_size() const {
    return rows_->text_size;
}

StoreResult<void> put_thread(Connection& db, std::string_view account_id,
                             const PreparedThread& prepared) {
    const PreparedRows& p = *prepared.rows_;
    if (p.refused)
        return parvex_base::Err{*p.refused};
    if (p.needs_stored_copy)
        return put_thread(db, account_id, p.thread);
    PARVEX_TRY(written, write_prepared(db, account_id, p, WriteOptions{}));
    (void)written;
    return {};
}

namespace {

// The first `n` scalar values of a text.
std::string cut_chars(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k)
        parvex_model::unicode_text::next_char(text, i);
    return text.substr(0, i);
}

void cut_chars(std::optional<std::string>& text, std::size_t n) {
    if (text)
        *text = cut_chars(*text, n);
}

// What is kept of a conversation too large for the offline cache: its newest 100 messages with
// short header texts, a notice for a body, and no HTML or attachments.
Thread oversized_placeholder(const Thread& merged) {
    constexpr std::size_t kKeptMessages = 100;
    constexpr std::size_t kText = 256;
    Thread out;
    out.id = merged.id;
    out.labels = merged.labels;
    out.snoozed_until = merged.snoozed_until;
    out.reminded_at = merged.reminded_at;
    out.muted = merged.muted;
    out.reminder = merged.reminder;
    out.metadata_unavailable = merged.metadata_unavailable;
    out.subject = cut_chars(merged.subject, kText);
    out.snippet = cut_chars(merged.snippet, 1000);
    out.body_hydrated = true;
    const bool dropped = merged.messages.size() > kKeptMessages;
    // A conversation already marked incomplete stays marked: the placeholder knows no more.
    if (dropped || merged.metadata_incomplete.value_or(false))
        out.metadata_incomplete = true;
    const auto first = dropped ? merged.messages.end() - kKeptMessages : merged.messages.begin();
    for (auto it = first; it != merged.messages.end(); ++it) {
        const Message& m = *it;
        Message r;
        r.id = m.id;
        r.image_sender = m.image_sender;
        r.history_id = m.history_id;
        r.message_id = m.message_id;
        r.date = m.date;
        r.from = cut_chars(m.from, kText);
        r.email = cut_chars(m.email, kText);
        r.to = cut_chars(m.to, kText);
        r.cc = m.cc;
        r.reply_addresses = m.reply_addresses;
        r.list_unsubscribe = m.list_unsubscribe;
        r.list_unsubscribe_post = m.list_unsubscribe_post;
        r.list_id = m.list_id;
        r.list_post = m.list_post;
        for (auto* text : {&r.cc, &r.reply_addresses, &r.list_unsubscribe, &r.list_unsubscribe_post,
                           &r.list_id, &r.list_post})
            cut_chars(*text, kText);
        if (m.labels) {
            r.labels.emplace();
            for (std::size_t i = 0; i < m.labels->size() && i < 20; ++i)
                r.labels->push_back(cut_chars((*m.labels)[i], kText));
        }
        r.body =
            "This conversation exceeds the safe download limit. Read its full contents in Gmail.";
        r.content_version = 3;
        r.content_state = parvex_model::mail::ContentState::Oversized;
        out.messages.push_back(std::move(r));
    }
    return out;
}

}  // namespace

namespace {

// `put_remote_thread`; `stored_is_current` false when the batch has removed or rewritten the
// conversation since `stored` was read, so `stored` is only the merge's base, not what the
// database holds.
StoreResult<Thread> put_remote(Connection& db, std::string_view account_id, const Thread& fetched,
                               const std::optional<Thread>& stored,
                               const std::vector<Operation>& pending, const Overlay& overlay,
                               bool stored_is_current) {
    Thread merged = parvex_model::mail::merge_remote_thread(fetched, stored);
    if (!pending.empty() && !merged.metadata_unavailable.value_or(false) && overlay) {
        merged = overlay(pending, merged);
    }
    // Most conversations of a sync turn come back as they are stored. Writing an equal copy
    // would store the same rows again, so it is skipped, unless the budget is over its limits
    // (the write would make room) or the copy is invalid (the write would refuse it).
    if (stored && stored_is_current && merged == *stored && merged.validate().ok()) {
        CacheAccounting* acc = cache_budget::current_accounting();
        if (acc == nullptr)
            return merged;
        PARVEX_TRY(usage, cache_budget::cache_usage(db));
        if (usage.bytes <= static_cast<std::int64_t>(usage.byte_limit) &&
            usage.threads <= usage.thread_limit)
            return merged;
    }
    auto written = put_written(db, account_id, merged, WriteOptions{});
    if (written)
        return written->has_value() ? std::move(**written) : merged;
    if (!written.error().is<StoreError::ThreadTooLarge>()) {
        return parvex_base::Err{std::move(written).error()};
    }
    if (stored && merged.metadata_unavailable.value_or(false))
        return *stored;
    Thread placeholder = oversized_placeholder(merged);
    PARVEX_TRY(again, put_written(db, account_id, placeholder, WriteOptions{}));
    return again ? std::move(*again) : placeholder;
}

}  // namespace

StoreResult<Thread> put_remote_thread(Connection& db, std::string_view account_id,
                                      const Thread& fetched, const std::optional<Thread>& stored,
                                      const std::vector<Operation>& pending,
                                      const Overlay& overlay) {
    return put_remote(db, account_id, fetched, stored, pending, overlay, true);
}

namespace {

StoreResult<std::vector<Thread>> read_threads_with(
    Connection& db, std::string_view account_id, const std::optional<std::vector<std::string>>& ids,
    bool metadata_only, std::vector<std::string>* skipped, const ReadOptions& opts) {
    std::vector<Thread> out;
    std::vector<RowRef> rows;
    if (!ids) {
        PARVEX_TRY(stmt, db.prepare("SELECT rowid, id, data, snippet_decoded FROM threads WHERE "
                                    "account_id = ?1 ORDER BY rowid DESC"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            rows.push_back({stmt.int64(0), stmt.text(1), stmt.text(2), stmt.int64(3) != 0});
        }
    } else {
        if (ids->empty())
            return out;
        PARVEX_TRY(stmt, db.prepare("SELECT rowid, id, data, snippet_decoded FROM threads WHERE "
                                    "account_id = ?1 AND id = ?2"));
        for (const auto& id : *ids) {
            stmt.reset();
            PARVEX_TRY_VOID(stmt.bind_all(account_id, id));
            PARVEX_TRY(row, stmt.step());
            if (row)
                rows.push_back({stmt.int64(0), stmt.text(1), stmt.text(2), stmt.int64(3) != 0});
        }
        stmt.reset();
        std::stable_sort(rows.begin(), rows.end(),
                         [](const RowRef& a, const RowRef& b) { return a.rowid > b.rowid; });
    }
    // A list reads no content, only the attachment list of a message row whose data has none.
    // The rows this store writes begin with that list (their members are sorted), which spares
    // SQLite parsing each of them to find it.
    PARVEX_TRY(messages,
               db.prepare(metadata_only
                              ? "SELECT data, NULL, CASE WHEN substr(data, 1, 15) = "
                                "'{\"attachments\":' THEN NULL WHEN json_type(data, "
                                "'$.attachments') IS NULL THEN json_extract(content, "
                                "'$.attachments') END FROM messages WHERE account_id = ?1 AND "
                                "thread_id = ?2 ORDER BY rowid"
                              : "SELECT data, content, NULL FROM messages WHERE account_id = ?1 "
                                "AND thread_id = ?2 ORDER BY rowid"));
    PARVEX_TRY(labels, db.prepare("SELECT label_id FROM labels WHERE account_id = ?1 AND thread_id "
                                  "= ?2 ORDER BY rowid"));
    out.reserve(rows.size());
    for (const auto& row : rows) {
        auto thread = read_one(db, account_id, row, messages, labels, !metadata_only, opts);
        if (!thread) {
            // One bad row fails only what reads it: list readers skip it and say so.
            if (skipped == nullptr || thread.error().is<StoreError::Sqlite>()) {
                return parvex_base::Err{std::move(thread).error()};
            }
            detail::log_warning("stored_thread_unreadable",
                                row.id + ": " + thread.error().message());
            skipped->push_back(row.id);
            continue;
        }
        out.push_back(std::move(thread).value());
    }
    return out;
}

StoreResult<std::optional<Thread>> read_thread_with(Connection& db, std::string_view account_id,
                                                    std::string_view id, const ReadOptions& opts) {
    PARVEX_TRY(list, read_threads_with(db, account_id, std::vector<std::string>{std::string(id)},
                                       false, nullptr, opts));
    if (list.empty())
        return std::optional<Thread>{};
    return std::optional<Thread>{std::move(list.back())};
}

}  // namespace

StoreResult<std::vector<Thread>> read_threads(Connection& db, std::string_view account_id,
                                              const std::optional<std::vector<std::string>>& ids,
                                              bool metadata_only,
                                              std::vector<std::string>* skipped) {
    return read_threads_with(db, account_id, ids, metadata_only, skipped, ReadOptions{});
}

StoreResult<std::optional<Thread>> read_thread(Connection& db, std::string_view account_id,
                                               std::string_view id) {
    return read_thread_with(db, account_id, id, ReadOptions{});
}

void set_direct_row_reading(bool on) {
    g_direct_rows.store(on);
}

std::uint64_t direct_row_reads() {
    return g_direct_reads.load();
}

StoreResult<std::optional<parvex_model::mail::Message>> read_thread_message(
    Connection& db, std::string_view account_id, std::string_view thread_id,
    std::string_view message_id) {
    PARVEX_TRY(stmt, db.prepare("SELECT data, content FROM messages WHERE account_id = ?1 AND "
                                "id = ?2 AND thread_id = ?3"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id, message_id, thread_id));
    PARVEX_TRY(row, stmt.step());
    if (!row) {
        stmt.reset();
        return std::optional<parvex_model::mail::Message>{};
    }
    auto assembled = assemble_message(db, stmt.text(0), stmt.opt_text(1), std::nullopt);
    stmt.reset();
    PARVEX_TRY(object, std::move(assembled));
    auto message = parvex_base::json::read<parvex_model::mail::Message>(object);
    if (!message)
        return parvex_base::Err{json_error(message.error().to_string())};
    if (!message->attachments.empty())
        PARVEX_TRY_VOID(attach_inline_bytes(db, account_id, *message));
    return std::optional<parvex_model::mail::Message>(std::move(message).value());
}

namespace {

StoreResult<void> delete_thread_at(Connection& db, std::string_view account_id,
                                   std::string_view thread_id, const WriteOptions& opts) {
    std::vector<std::string> ids;
    if (opts.reclaims_attachments()) {
        PARVEX_TRY(named, attachments::thread_local_attachment_ids(db, account_id, thread_id));
        ids = std::move(named);
    }
    PARVEX_TRY_VOID(
        db.execute("DELETE FROM threads WHERE account_id = ?1 AND id = ?2", account_id, thread_id));
    if (!ids.empty()) {
        PARVEX_TRY(n, attachments::reclaim_attachments(db, account_id, ids));
        (void)n;
    }
    return {};
}

}  // namespace

StoreResult<void> delete_thread(Connection& db, std::string_view account_id,
                                std::string_view thread_id) {
    return delete_thread_at(db, account_id, thread_id, WriteOptions{});
}

StoreResult<void> drop_stored_drafts(Connection& db) {
    std::vector<std::pair<std::string, std::string>> pairs;
    {
        PARVEX_TRY(stmt, db.prepare_uncached(
                             "SELECT DISTINCT account_id, thread_id FROM messages WHERE EXISTS "
                             "(SELECT 1 FROM json_each(messages.data, '$.labels') WHERE value = "
                             "'DRAFT')"));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            pairs.emplace_back(stmt.text(0), stmt.text(1));
        }
    }
    auto is_draft = [](const Message& m) {
        return m.labels &&
               std::find(m.labels->begin(), m.labels->end(), "DRAFT") != m.labels->end();
    };
    // This runs inside migration 3: only tables of migrations 1 to 3 may be touched.
    const WriteOptions opts{.schema_version = 3, .list_rows = false};
    for (const auto& [account, id] : pairs) {
        PARVEX_TRY(stored, read_thread_with(db, account, id, ReadOptions{.inline_table = false}));
        if (!stored)
            continue;
        Thread t = std::move(*stored);
        const bool last_was_draft = !t.messages.empty() && is_draft(t.messages.back());
        t.messages.erase(std::remove_if(t.messages.begin(), t.messages.end(), is_draft),
                         t.messages.end());
        if (t.messages.empty()) {
            PARVEX_TRY_VOID(delete_thread_at(db, account, id, opts));
            continue;
        }
        const bool some_without_own = std::any_of(t.messages.begin(), t.messages.end(),
                                                  [](const Message& m) { return !m.labels; });
        if (some_without_own) {
            t.labels.erase(std::remove(t.labels.begin(), t.labels.end(), "DRAFT"), t.labels.end());
        } else {
            std::set<std::string> all;
            for (const auto& m : t.messages)
                all.insert(m.labels->begin(), m.labels->end());
            t.labels.assign(all.begin(), all.end());
        }
        const bool pending =
            std::any_of(t.messages.begin(), t.messages.end(),
                        [](const Message& m) { return m.content_state == ContentState::Pending; });
        if (!pending && t.body_hydrated)
            t.body_hydrated = true;
        if (last_was_draft) {
            std::string collapsed;
            std::string_view body = t.messages.back().body;
            std::size_t i = 0;
            std::string word;
            while (i < body.size()) {
                std::size_t start = i;
                char32_t c = parvex_model::unicode_text::next_char(body, i);
                if (parvex_model::unicode_text::is_white_space(c)) {
                    if (!word.empty()) {
                        if (!collapsed.empty())
                            collapsed += ' ';
                        collapsed += word;
                        word.clear();
                    }
                } else {
                    word.append(body.substr(start, i - start));
                }
            }
            if (!word.empty()) {
                if (!collapsed.empty())
                    collapsed += ' ';
                collapsed += word;
            }
            std::string snippet;
            std::size_t j = 0;
            for (int n = 0; n < 200 && j < collapsed.size(); ++n) {
                std::size_t start = j;
                (void)parvex_model::unicode_text::next_char(collapsed, j);
                snippet.append(collapsed, start, j - start);
            }
            t.snippet = std::move(snippet);
        }
        PARVEX_TRY(written, put_rows(db, account, t, opts));
        (void)written;
    }
    return {};
}

StoreResult<void> move_inline_data(Connection& db) {
    // In batches by row id, so that only a batch's bytes are held at once.
    constexpr std::int64_t kBatch = 64;
    std::int64_t after = 0;
    for (;;) {
        struct Row {
            std::int64_t rowid = 0;
            std::string account_id;
            std::string id;
            std::string content;
        };
        std::vector<Row> batch;
        {
            PARVEX_TRY(stmt, db.prepare("SELECT rowid, account_id, id, content FROM messages "
                                        "WHERE rowid > ?1 AND instr(content, '\"inlineData\"') > 0 "
                                        "ORDER BY rowid LIMIT ?2"));
            PARVEX_TRY_VOID(stmt.bind_all(after, kBatch));
            for (;;) {
                PARVEX_TRY(more, stmt.step());
                if (!more)
                    break;
                batch.push_back({stmt.int64(0), stmt.text(1), stmt.text(2), stmt.text(3)});
            }
        }
        if (batch.empty())
            return {};
        after = batch.back().rowid;
        for (auto& row : batch) {
            // Content that does not read as before is left as it is: it reads (or fails) alike.
            auto parsed =
                parvex_base::json::parse(row.content, parvex_base::json::Duplicates::Refuse);
            if (!parsed || !parsed->is_object())
                continue;
            json content = std::move(parsed).value();
            auto list = content.find("attachments");
            if (list == content.end() || !list->is_array())
                continue;
            bool moved = false;
            for (std::size_t j = 0; j < list->size(); ++j) {
                auto& a = (*list)[j];
                if (!a.is_object())
                    continue;
                auto bytes = a.find("inlineData");
                if (bytes == a.end() || !bytes->is_string())
                    continue;
                PARVEX_TRY_VOID(
                    db.execute("INSERT OR REPLACE INTO message_inline_data "
                               "(account_id, message_id, position, data) VALUES (?1, "
                               "?2, ?3, ?4)",
                               row.account_id, row.id, static_cast<std::int64_t>(j),
                               bytes->get_ref<const std::string&>()));
                a.erase(bytes);
                a["inline"] = true;
                moved = true;
            }
            if (!moved)
                continue;
            PARVEX_TRY(text, dump(content));
            PARVEX_TRY_VOID(
                db.execute("UPDATE messages SET content = ?2 WHERE rowid = ?1", row.rowid, text));
        }
    }
}

StoreResult<std::vector<Operation>> pending_label_operations(Connection& db,
                                                             std::string_view account_id) {
    return operations::query_operations(db, account_id, operations::kUnsettledLabels, std::nullopt);
}

StoreResult<SyncDelta> apply_sync(Connection& db, std::string_view account_id,
                                  const std::vector<Thread>& fetched,
                                  const std::vector<std::string>& removed,
                                  const parvex_model::sync::SyncCursor& cursor,
                                  std::optional<std::int64_t> last_sync, const Overlay& overlay) {
    PARVEX_TRY(account, db.query_text("SELECT id FROM accounts WHERE id = ?1", account_id));
    if (!account)
        return parvex_base::Err{StoreError{StoreError::UnknownAccount{}}};
    if (auto check = cursor.check(); !check) {
        return parvex_base::Err{StoreError{StoreError::Model{check.error().to_string()}}};
    }
    std::vector<std::string> ids;
    ids.reserve(fetched.size());
    for (const auto& t : fetched)
        ids.push_back(t.id);
    PARVEX_TRY(stored, read_threads(db, account_id, ids, false));
    std::unordered_map<std::string, std::size_t> by_id;
    for (std::size_t i = 0; i < stored.size(); ++i)
        by_id.emplace(stored[i].id, i);
    for (const auto& id : removed)
        PARVEX_TRY_VOID(delete_thread(db, account_id, id));
    PARVEX_TRY(pending, pending_label_operations(db, account_id));
    SyncDelta delta;
    delta.removed = removed;
    delta.threads.reserve(fetched.size());
    // Every copy is read before the batch changes anything. Once the batch has removed or
    // written a conversation, its copy no longer says what is stored: the write is not skipped
    // as unchanged, so the answer is always what the database holds.
    std::unordered_set<std::string> changed(removed.begin(), removed.end());
    for (const auto& t : fetched) {
        std::optional<Thread> copy;
        if (auto it = by_id.find(t.id); it != by_id.end())
            copy = stored[it->second];
        const bool current = changed.insert(t.id).second;
        PARVEX_TRY(written, put_remote(db, account_id, t, copy, pending, overlay, current));
        delta.threads.push_back(std::move(written));
    }
    std::string cursor_text;
    try {
        cursor_text = parvex_model::sync::write_sync_cursor(cursor);
    } catch (const std::exception& e) {
        return parvex_base::Err{json_error(e.what())};
    }
    PARVEX_TRY_VOID(db.execute(
        "INSERT INTO sync_cursors (account_id, data) VALUES (?1, ?2) ON CONFLICT(account_id) DO "
        "UPDATE SET data = excluded.data",
        account_id, cursor_text));
    if (!last_sync) {
        PARVEX_TRY(old, db.query_int("SELECT last_sync FROM accounts WHERE id = ?1", account_id));
        last_sync = old;
    }
    PARVEX_TRY_VOID(
        db.execute("UPDATE accounts SET last_sync = ?2 WHERE id = ?1", account_id, last_sync));
    delta.last_sync = last_sync;
    return delta;
}

StoreResult<std::optional<std::vector<Thread>>> apply_backfill(
    Connection& db, std::string_view account_id, const parvex_model::cache::BackfillResult& page,
    const Overlay& overlay) {
    PARVEX_TRY(settings, cache::cache_settings(db, account_id));
    // A page fetched for other settings than the current ones would bring back mail the user
    // no longer wants offline.
    if (settings.paused || settings.range != page.cursor.range)
        return std::optional<std::vector<Thread>>{};
    PARVEX_TRY(pending, pending_label_operations(db, account_id));
    std::vector<Thread> written;
    written.reserve(page.threads.size());
    for (const auto& fetched : page.threads) {
        PARVEX_TRY(stored, read_thread(db, account_id, fetched.id));
        Thread merged = parvex_model::mail::merge_remote_thread(fetched, stored);
        if (!pending.empty() && overlay)
            merged = overlay(pending, merged);
        PARVEX_TRY_VOID(put_thread(db, account_id, merged));
        written.push_back(std::move(merged));
    }
    for (const auto& id : page.removed)
        PARVEX_TRY_VOID(delete_thread(db, account_id, id));
    PARVEX_TRY_VOID(cache::set_backfill(db, account_id, page.cursor));
    return std::optional<std::vector<Thread>>{std::move(written)};
}

StoreResult<void> merge_remote_threads(Connection& db, std::string_view account_id,
                                       const std::vector<Thread>& fetched, const Overlay& overlay) {
    PARVEX_TRY(pending, pending_label_operations(db, account_id));
    for (const auto& t : fetched) {
        PARVEX_TRY(stored, read_thread(db, account_id, t.id));
        PARVEX_TRY(written, put_remote_thread(db, account_id, t, stored, pending, overlay));
        (void)written;
    }
    return {};
}

StoreResult<void> merge_threads(Connection& db, std::string_view account_id,
                                const std::vector<Thread>& threads) {
    for (const auto& t : threads)
        PARVEX_TRY_VOID(put_thread(db, account_id, t));
    return {};
}

StoreResult<std::pair<std::vector<std::string>, std::set<std::string>>> known_ids(
    Connection& db, std::string_view account_id) {
    std::pair<std::vector<std::string>, std::set<std::string>> out;
    {
        PARVEX_TRY(stmt,
                   db.prepare("SELECT id FROM threads WHERE account_id = ?1 ORDER BY rowid DESC"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            out.first.push_back(stmt.text(0));
        }
    }
    PARVEX_TRY(stmt, db.prepare("SELECT id FROM messages WHERE account_id = ?1"));
    PARVEX_TRY_VOID(stmt.bind_all(account_id));
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        out.second.insert(stmt.text(0));
    }
    return out;
}

StoreResult<std::vector<Thread>> timed_threads(Connection& db, std::string_view account_id,
                                               std::optional<std::int64_t> bound) {
    std::vector<std::string> ids;
    {
        PARVEX_TRY(stmt, db.prepare("SELECT thread_id FROM thread_list WHERE account_id = ?1 AND "
                                    "timer_at IS NOT NULL AND timer_at <= ?2"));
        PARVEX_TRY_VOID(
            stmt.bind_all(account_id, bound.value_or(std::numeric_limits<std::int64_t>::max())));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            ids.push_back(stmt.text(0));
        }
    }
    std::vector<std::string> skipped;
    return read_threads(db, account_id, ids, true, &skipped);
}

StoreResult<bool> has_timed_threads(Connection& db, std::string_view account_id) {
    static const std::string sql = "SELECT id FROM threads WHERE account_id = ?1 AND " +
                                   std::string(detail::kTimedCondition) + " LIMIT 1";
    PARVEX_TRY(row, db.query_text(sql, account_id));
    return row.has_value();
}

StoreResult<std::pair<std::vector<Thread>, bool>> inbox_threads(Connection& db,
                                                                std::string_view account_id,
                                                                std::size_t limit) {
    std::vector<std::string> ids;
    {
        PARVEX_TRY(stmt,
                   db.prepare("SELECT l.thread_id FROM labels l JOIN threads t ON t.account_id = "
                              "l.account_id AND t.id = l.thread_id WHERE l.account_id = ?1 AND "
                              "l.label_id = 'INBOX' ORDER BY t.sort_date DESC, t.rowid DESC"));
        PARVEX_TRY_VOID(stmt.bind_all(account_id));
        for (;;) {
            PARVEX_TRY(row, stmt.step());
            if (!row)
                break;
            ids.push_back(stmt.text(0));
        }
    }
    std::pair<std::vector<Thread>, bool> out{{}, false};
    for (std::size_t start = 0; start < ids.size(); start += 500) {
        std::vector<std::string> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + 500)));
        std::vector<std::string> skipped;
        PARVEX_TRY(threads, read_threads(db, account_id, chunk, true, &skipped));
        std::unordered_map<std::string, Thread*> by_id;
        for (auto& t : threads)
            by_id.emplace(t.id, &t);
        for (const auto& id : chunk) {
            auto it = by_id.find(id);
            if (it == by_id.end())
                continue;
            if (!parvex_model::triage::in_folder(*it->second,
                                                 parvex_model::triage::Folder::Inbox)) {
                continue;
            }
            if (out.first.size() >= limit) {
                out.second = true;
                return out;
            }
            out.first.push_back(std::move(*it->second));
        }
    }
    return out;
}

}  // namespace parvex_store::mailbox

namespace parvex_store::detail {

namespace {

// null, or a list of texts: what a message's labels read as.
bool labels_value_reads(std::string_view value) {
    if (value == "null")
        return true;
    const auto parsed = nlohmann::json::parse(value, nullptr, false);
    return parsed.is_array() && std::all_of(parsed.begin(), parsed.end(),
                                            [](const auto& v) { return v.is_string(); });
}

}  // namespace

bool same_apart_from_labels(std::string_view stored, std::string_view next) {
    if (stored == next)
        return true;
    const auto labels = mailbox::labels_only_difference(stored, next);
    return labels && labels_value_reads(labels->first) && labels_value_reads(labels->second);
}

StoreResult<void> put_thread_row(Connection& db, std::string_view account_id,
                                 const parvex_model::mail::Thread& thread, const std::string& data,
                                 std::int64_t cache_bytes, const std::string& search_text,
                                 const std::string& sender_text) {
    const std::int64_t body_hydrated = thread.body_hydrated.value_or(true) ? 1 : 0;
    return db.execute(
        "INSERT INTO threads (account_id, id, data, body_hydrated, cache_bytes, search_text, "
        "sender_text, subject_text, sort_date, snippet_decoded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, 1) ON CONFLICT(account_id, id) DO UPDATE SET data = excluded.data, "
        "body_hydrated = excluded.body_hydrated, cache_bytes = excluded.cache_bytes, search_text "
        "= excluded.search_text, sender_text = excluded.sender_text, subject_text = "
        "excluded.subject_text, sort_date = excluded.sort_date, snippet_decoded = 1",
        account_id, thread.id, data, body_hydrated, cache_bytes, search_text, sender_text,
        parvex_model::unicode_text::lowercase(thread.subject),
        parvex_store::mailbox::sort_date_of(thread));
}

}  // namespace parvex_store::detail
