#include "parvex_store/cache.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_store/budget.hpp"
#include "parvex_store/list_rows.hpp"
#include "parvex_store/mailbox.hpp"
#include "parvex_store/operations.hpp"

namespace parvex_store::cache {

namespace {

using nlohmann::json;
using parvex_model::labels::LabelRecovery;
using parvex_model::labels::LabelReplay;
using parvex_model::labels::LabelRow;
using parvex_model::labels::LabelType;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

constexpr std::string_view kLabelsPrefix = "provider-labels:";
constexpr std::string_view kSettingsPrefix = "cache-settings:";
constexpr std::string_view kBackfillPrefix = "backfill:";

std::string key(std::string_view prefix, std::string_view account_id) {
    std::string out(prefix);
    out += account_id;
    return out;
}

StoreError config(std::string_view text) {
    return StoreError{StoreError::Config{std::string(text)}};
}

StoreError json_error(const parvex_base::json::Error& e) {
    return StoreError{StoreError::Json{e.to_string()}};
}

// True when the recovered change adds or removes a label that is going.
bool touches(const LabelReplay& intent, const std::function<bool(std::string_view)>& is_gone) {
    auto any = [&](const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            if (is_gone(id))
                return true;
        }
        return false;
    };
    if (any(intent.add) || any(intent.remove))
        return true;
    if (intent.message_changes) {
        for (const auto& change : *intent.message_changes) {
            if (any(change.add) || any(change.remove))
                return true;
        }
    }
    return false;
}

// Rewrites the message rows whose own label list differs, keeping every other stored member.
StoreResult<void> write_message_labels(Connection& db, std::string_view account_id,
                                       const parvex_model::mail::Thread& stored,
                                       const parvex_model::mail::Thread& copy) {
    for (const auto& m : copy.messages) {
        const parvex_model::mail::Message* before = nullptr;
        for (const auto& s : stored.messages) {
            if (s.id == m.id) {
                before = &s;
                break;
            }
        }
        if (before != nullptr && before->labels == m.labels)
            continue;
        PARVEX_TRY(text,
                   db.query_text("SELECT data FROM messages WHERE account_id = ?1 AND id = ?2",
                                 account_id, m.id));
        if (!text)
            continue;
        auto data = parvex_base::json::parse(*text, parvex_base::json::Duplicates::Refuse);
        if (!data)
            return parvex_base::Err{json_error(data.error())};
        json value = std::move(data).value();
        if (!value.is_object())
            return parvex_base::Err{
                StoreError{StoreError::Json{"stored message is not an object"}}};
        if (m.labels)
            value["labels"] = *m.labels;
        else
            value.erase("labels");
        PARVEX_TRY_VOID(
            db.execute("UPDATE messages SET data = ?3 WHERE account_id = ?1 AND id = ?2",
                       account_id, m.id, parvex_base::json::dump(value)));
    }
    return {};
}

StoreResult<void> strip_operations(Connection& db, std::string_view account_id,
                                   const std::function<bool(std::string_view)>& is_gone,
                                   bool refresh) {
    PARVEX_TRY(all, operations::query_operations(db, account_id, "", std::nullopt));
    std::set<std::string> known;
    for (const auto& op : all) {
        if (op.kind == OperationKind::Labels)
            known.insert(op.id);
    }
    for (const auto& op : all) {
        if (op.kind != OperationKind::Labels)
            continue;
        const bool failed = op.state == SendState::Failed;
        if (!failed && op.payload.is_object()) {
            auto it = op.payload.find("awaitingLabelRefresh");
            if (it != op.payload.end() && it->is_boolean() && it->get<bool>())
                continue;
        }
        if (failed) {
            auto recovery = LabelRow{op.id, op.payload}.recovery(known);
            if (!refresh || !recovery || !recovery->waiting)
                continue;
            LabelRecovery settled = *recovery;
            settled.waiting = false;
            Operation updated = op;
            if (auto st = settled.save(updated.payload); !st)
                return parvex_base::Err{json_error(st.error())};
            PARVEX_TRY_VOID(operations::put_operation(db, updated));
            if (!touches(recovery->intent, is_gone))
                continue;
            auto payload = recovery->intent.without(is_gone).replacement(
                recovery->original_operation_id, op.payload);
            if (!payload)
                return parvex_base::Err{json_error(payload.error())};
            Operation replacement;
            replacement.id = uuid_v4();
            replacement.account_id = std::string(account_id);
            replacement.kind = OperationKind::Labels;
            replacement.state = SendState::Pending;
            replacement.payload = std::move(payload).value();
            PARVEX_TRY_VOID(operations::put_operation(db, replacement));
            continue;
        }
        auto replay = LabelReplay::decode(op.payload);
        if (!replay)
            continue;
        LabelReplay trimmed = replay->without(is_gone);
        if (trimmed == *replay)
            continue;
        Operation updated = op;
        if (auto st = trimmed.save_over(updated.payload); !st)
            return parvex_base::Err{json_error(st.error())};
        PARVEX_TRY_VOID(operations::put_operation(db, updated));
    }
    return {};
}

bool all_valid(std::span<const MailLabel> labels) {
    for (const auto& l : labels) {
        if (!l.is_valid())
            return false;
    }
    return true;
}

}  // namespace

StoreResult<std::vector<MailLabel>> mail_labels(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, key(kLabelsPrefix, account_id)));
    if (!text)
        return std::vector<MailLabel>{};
    // Every list and snapshot reads the directory, often more than once, and it rarely changes:
    // the last text read on this thread is kept with what it reads as.
    struct LastRead {
        std::string text;
        std::vector<MailLabel> labels;
    };
    thread_local std::optional<LastRead> last;
    if (last && last->text == *text)
        return last->labels;
    auto read = parvex_base::json::read_text<std::vector<MailLabel>>(
        *text, parvex_base::json::Duplicates::Refuse);
    if (!read || !all_valid(*read))
        return parvex_base::Err{config("Invalid saved mail labels.")};
    last = LastRead{std::move(*text), *read};
    return std::move(read).value();
}

StoreResult<void> save_mail_labels(Connection& db, std::string_view account_id,
                                   std::span<const MailLabel> labels) {
    if (!all_valid(labels))
        return parvex_base::Err{config("Invalid mail labels.")};
    const std::vector<MailLabel> list(labels.begin(), labels.end());
    return budget::set_preference(db, key(kLabelsPrefix, account_id),
                                  parvex_base::json::to_text(list));
}

StoreResult<std::set<std::string>> strip_labels(
    Connection& db, std::string_view account_id, std::span<const MailLabel> directory,
    const std::function<bool(std::string_view)>& is_gone, bool refresh) {
    PARVEX_TRY(threads, mailbox::read_threads(db, account_id, std::nullopt, true));
    std::set<std::string> stripped;
    for (const auto& label : directory) {
        if (label.type == LabelType::User && is_gone(label.id))
            stripped.insert(label.id);
    }
    for (const auto& t : threads) {
        for (const auto& id : t.labels) {
            if (is_gone(id))
                stripped.insert(id);
        }
        for (const auto& m : t.messages) {
            if (!m.labels)
                continue;
            for (const auto& id : *m.labels) {
                if (is_gone(id))
                    stripped.insert(id);
            }
        }
    }
    if (!stripped.empty()) {
        for (const auto& t : threads) {
            auto copy = parvex_model::labels::without_labels(t, stripped);
            if (!copy)
                continue;
            PARVEX_TRY_VOID(write_message_labels(db, account_id, t, *copy));
            PARVEX_TRY_VOID(list_rows::write_list_rows(db, account_id, *copy));
        }
        for (const auto& id : stripped) {
            PARVEX_TRY_VOID(db.execute("DELETE FROM labels WHERE account_id = ?1 AND label_id = ?2",
                                       account_id, id));
        }
    }
    PARVEX_TRY_VOID(strip_operations(db, account_id, is_gone, refresh));
    return stripped;
}

StoreResult<std::set<std::string>> reconcile_mail_labels(Connection& db,
                                                         std::string_view account_id,
                                                         std::span<const MailLabel> fresh) {
    if (fresh.empty() || !all_valid(fresh)) {
        return parvex_base::Err{config("Gmail returned an empty or invalid label directory.")};
    }
    PARVEX_TRY(cached, mail_labels(db, account_id));
    std::set<std::string> keep;
    for (const auto& l : fresh)
        keep.insert(l.id);
    for (const auto& l : cached) {
        if (l.type == LabelType::System)
            keep.insert(l.id);
    }
    auto is_gone = [&keep](std::string_view id) {
        return id.starts_with("Label_") && keep.find(std::string(id)) == keep.end();
    };
    PARVEX_TRY(stripped, strip_labels(db, account_id, cached, is_gone, true));
    PARVEX_TRY_VOID(save_mail_labels(db, account_id, fresh));
    return stripped;
}

StoreResult<std::set<std::string>> delete_mail_labels(Connection& db, std::string_view account_id,
                                                      const std::set<std::string>& label_ids) {
    PARVEX_TRY(directory, mail_labels(db, account_id));
    auto is_deleted = [&label_ids](std::string_view id) {
        return label_ids.find(std::string(id)) != label_ids.end();
    };
    // Only the directory's user labels leave stored mail: a system id (INBOX, SENT...) or an id
    // of unknown type in the list must never strip the user's mail of it.
    std::set<std::string> user_ids;
    for (const auto& l : directory) {
        if (l.type == LabelType::User && is_deleted(l.id))
            user_ids.insert(l.id);
    }
    auto is_stripped = [&user_ids](std::string_view id) {
        return user_ids.find(std::string(id)) != user_ids.end();
    };
    PARVEX_TRY(stripped, strip_labels(db, account_id, directory, is_stripped, false));
    std::vector<MailLabel> remaining;
    remaining.reserve(directory.size());
    for (auto& l : directory) {
        if (!is_deleted(l.id))
            remaining.push_back(std::move(l));
    }
    PARVEX_TRY_VOID(save_mail_labels(db, account_id, remaining));
    return stripped;
}

std::string uuid_v4() {
    static std::atomic<std::uint64_t> counter{0};
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const unsigned long long stamp = ns > 0 ? static_cast<unsigned long long>(ns) : 0ULL;
    const unsigned long long pid = static_cast<unsigned long long>(::getpid());
    const unsigned long long n = counter.fetch_add(1);
    char buf[80];
    std::snprintf(buf, sizeof buf, "replay-%llx-%llx-%llx", stamp, pid, n);
    return buf;
}

StoreResult<CacheSettings> cache_settings(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, key(kSettingsPrefix, account_id)));
    if (!text)
        return CacheSettings::defaults();
    auto read = parvex_model::cache::read_cache_settings(*text);
    if (!read || !read->is_valid())
        return parvex_base::Err{config("Invalid saved offline history preference.")};
    return std::move(read).value();
}

StoreResult<void> set_cache_settings(Connection& db, std::string_view account_id,
                                     const CacheSettings& settings) {
    if (!settings.is_valid())
        return parvex_base::Err{config("Invalid offline history preference.")};
    return budget::set_preference(db, key(kSettingsPrefix, account_id),
                                  parvex_model::cache::write_cache_settings(settings));
}

StoreResult<std::optional<BackfillCursor>> backfill(Connection& db, std::string_view account_id) {
    PARVEX_TRY(text, budget::preference(db, key(kBackfillPrefix, account_id)));
    if (!text)
        return std::optional<BackfillCursor>{};
    auto read = parvex_model::cache::read_backfill_cursor(*text);
    if (!read || !read->is_valid())
        return parvex_base::Err{config("Invalid backfill cursor.")};
    return std::optional<BackfillCursor>{std::move(read).value()};
}

StoreResult<void> set_backfill(Connection& db, std::string_view account_id,
                               const std::optional<BackfillCursor>& cursor) {
    if (!cursor) {
        return db.execute("DELETE FROM metadata WHERE key = ?1", key(kBackfillPrefix, account_id));
    }
    if (!cursor->is_valid())
        return parvex_base::Err{config("Invalid backfill cursor.")};
    return budget::set_preference(db, key(kBackfillPrefix, account_id),
                                  parvex_model::cache::write_backfill_cursor(*cursor));
}

}  // namespace parvex_store::cache
