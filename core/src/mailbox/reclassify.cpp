// One pass over every stored message that recomputes the `embedded` flag of its attachments from
// its HTML with the current rule, in small batches spread over background ticks. Progress is kept
// in the metadata row "embedded-attachments-rowid" (a rowid, or "done").
#include "parvex_core/engine/engine.hpp"

#include <parvex_base/json_read.hpp>
#include <parvex_diagnostics/log.hpp>
#include <parvex_mime/gmail.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/budget.hpp>
#include <parvex_store/embedded.hpp>
#include <parvex_store/list_rows.hpp>

#include <charconv>
#include <limits>

namespace parvex_core::engine {

using parvex_model::mail::Attachment;
using parvex_store::Connection;
using parvex_store::StoreResult;

namespace {

constexpr parvex_diagnostics::Logger kReclassifyLog{"parvex_core::engine"};
constexpr std::string_view kMarkerKey = "embedded-attachments-rowid";
constexpr std::int64_t kBatchRows = 512;
constexpr std::size_t kBatchCandidates = 64;
constexpr std::size_t kBatchBytes = 4'194'304;

struct Candidate {
    std::int64_t rowid = 0;
    std::optional<std::string> html;
    std::vector<Attachment> content;
    std::optional<std::vector<Attachment>> data;
    std::string account_id;
    std::string thread_id;
};

std::int64_t parse_marker(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return 0;
    return v;
}

}  // namespace

StoreResult<bool> reclassify_embedded_batch(Connection& db, const EmbeddedMark& mark) {
    PARVEX_TRY(marker, parvex_store::budget::preference(db, kMarkerKey));
    if (marker == std::optional<std::string>("done"))
        return true;
    const std::int64_t start = marker ? parse_marker(*marker) : 0;
    PARVEX_TRY(max_row, db.query_int("SELECT MAX(rowid) FROM messages"));
    const std::int64_t max = max_row.value_or(0);
    const std::int64_t end =
        std::min(start > std::numeric_limits<std::int64_t>::max() - kBatchRows
                     ? std::numeric_limits<std::int64_t>::max()
                     : start + kBatchRows,
                 max);

    PARVEX_TRY(stmt, db.prepare(
                         "SELECT rowid, json_extract(content, '$.html'), json_extract(content, "
                         "'$.attachments'), json_extract(data, '$.attachments'), account_id, "
                         "thread_id FROM messages WHERE rowid > ?1 AND rowid <= ?2 AND "
                         "instr(content, '\"attachments\":[{') > 0 ORDER BY rowid"));
    PARVEX_TRY_VOID(stmt.bind_all(start, end));
    std::vector<Candidate> candidates;
    std::size_t total = 0;
    std::optional<std::int64_t> early;
    for (;;) {
        PARVEX_TRY(row, stmt.step());
        if (!row)
            break;
        const std::int64_t rowid = stmt.int64(0);
        auto html = stmt.opt_text(1);
        auto content_text = stmt.opt_text(2);
        auto data_text = stmt.opt_text(3);
        total += (html ? html->size() : 0) + (content_text ? content_text->size() : 0) +
                 (data_text ? data_text->size() : 0);
        auto content = parvex_store::embedded::parse(std::move(content_text));
        if (!content) {
            if (total >= kBatchBytes) {
                early = rowid;
                break;
            }
            continue;
        }
        Candidate c;
        c.rowid = rowid;
        c.html = std::move(html);
        c.content = std::move(*content);
        c.account_id = stmt.text(4);
        c.thread_id = stmt.text(5);
        c.data = parvex_store::embedded::parse(std::move(data_text));
        candidates.push_back(std::move(c));
        if (candidates.size() >= kBatchCandidates || total >= kBatchBytes) {
            early = rowid;
            break;
        }
    }
    stmt = {};
    const std::int64_t new_marker = early.value_or(end);

    std::map<std::string, std::vector<std::string>> touched;
    for (auto& c : candidates) {
        std::vector<bool> before;
        for (const auto& a : c.content)
            before.push_back(a.embedded);
        mark(c.content, c.html);
        bool same = true;
        for (std::size_t i = 0; i < c.content.size(); ++i)
            same = same && c.content[i].embedded == before[i];
        if (same)
            continue;
        if (c.data) {
            for (auto& d : *c.data) {
                for (const auto& a : c.content) {
                    if (a.id == d.id) {
                        d.embedded = a.embedded;
                        break;
                    }
                }
            }
        }
        const std::string content_json = parvex_base::json::to_text(c.content);
        std::optional<std::string> data_json;
        if (c.data)
            data_json = parvex_base::json::to_text(*c.data);
        PARVEX_TRY_VOID(db.execute(
            "UPDATE messages SET content = json_set(content, '$.attachments', json(?2)), data = "
            "CASE WHEN ?3 IS NULL THEN data ELSE json_set(data, '$.attachments', json(?3)) END "
            "WHERE rowid = ?1",
            c.rowid, content_json, data_json));
        touched[c.account_id].push_back(c.thread_id);
    }
    for (auto& [account, ids] : touched) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        PARVEX_TRY(refreshed, parvex_store::list_rows::refresh_list_rows(db, account, ids));
        (void)refreshed;
    }
    if (early || new_marker < max) {
        PARVEX_TRY_VOID(
            parvex_store::budget::set_preference(db, kMarkerKey, std::to_string(new_marker)));
        return false;
    }
    PARVEX_TRY_VOID(parvex_store::budget::set_preference(db, kMarkerKey, "done"));
    return true;
}

Task<void> Engine::reclassify_embedded() {
    const double started = config_.clock->elapsed();
    for (;;) {
        if (config_.clock->elapsed() - started >= 1000.0)
            co_return;
        auto left = work_limit_->remaining();
        if (left && left->count() <= 0)
            co_return;
        auto running = parvex_store::co_atomic(store_, [](Connection& db) {
            return reclassify_embedded_batch(db, [](std::vector<Attachment>& a,
                                                    const std::optional<std::string>& html) {
                parvex_mime::gmail::mark_embedded(a, html);
            });
        });
        auto done = co_await std::move(running);
        if (!done.ok()) {
            kReclassifyLog.warn("reclassify_embedded_failed",
                                {{"category", "engine"},
                                 {"error_kind", parvex_store::error::kind_name(done.error().index())}});
            co_return;
        }
        if (*done)
            co_return;
    }
}

}  // namespace parvex_core::engine
