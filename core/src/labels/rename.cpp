// Renaming a user label with every label nested under it: every name and split query checked
// before the first Gmail request, one request per label with parents first, and after a failure
// a fresh listing tells how far the rename got. The directory and the split queries are stored
// in one transaction with what Gmail holds.
#include "parvex_core/engine/engine.hpp"
#include "parvex_core/labels/labels.hpp"

#include <parvex_gmail/client.hpp>
#include <parvex_gmail/labels.hpp>
#include <parvex_gmail/sync.hpp>
#include <parvex_model/unicode_text.hpp>
#include <parvex_store/awaitable.hpp>
#include <parvex_store/cache.hpp>
#include <parvex_store/preferences.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_core::labels::Row;
using parvex_model::labels::MailLabel;

namespace {

constexpr std::uint32_t kLabelRenameContext = 0;
constexpr std::uint64_t kRenameAnswerLimit = 16'777'216;

std::string renamed_count_text(std::size_t done, std::size_t total, std::string_view tail) {
    return std::to_string(done) + " of " + std::to_string(total) + " labels were renamed. " +
           std::string(tail);
}

// The refusal of a row's new full name: the name rule, then a label outside the subtree that
// already carries it.
std::optional<std::string> rename_conflict(const std::vector<MailLabel>& directory,
                                           const std::vector<Row>& rows, const Row& row) {
    namespace text = parvex_model::unicode_text;
    if (auto refused = labels::label_name_error(row.second))
        return refused;
    const auto folded = text::lowercase(row.second);
    for (const auto& l : directory) {
        const bool in_subtree = std::any_of(rows.begin(), rows.end(),
                                            [&](const Row& r) { return r.first.id == l.id; });
        if (in_subtree || text::lowercase(l.name) != folded)
            continue;
        if (l.type == parvex_model::labels::LabelType::System)
            return "Gmail reserves the name " + row.second + ". Choose another name.";
        return "A label named " + l.name + " already exists.";
    }
    return std::nullopt;
}

// Gmail's answer to one rename, checked against the label it was for.
parvex_gmail::requests::GmailResult<MailLabel> renamed_label(const nlohmann::json& answer,
                                                   const MailLabel& label) {
    auto read = parvex_gmail::labels::listed_label(answer, label.type);
    if (!read || read->id.empty() || read->id != label.id || read->name.empty() ||
        (read->color && !read->color->is_well_formed()))
        return parvex_base::Err{parvex_gmail::GmailError::with_message(
            parvex_gmail::GmailErrorKind::Invalid,
            std::string(parvex_gmail::labels::kInvalidLabelMessage))};
    MailLabel out = label;
    out.name = read->name;
    out.color = read->color;
    return out;
}

}  // namespace

Task<EngineResult<std::vector<MailLabel>>> Engine::rename_label(std::string account_id,
                                                                std::string name,
                                                                std::string new_name_sent,
                                                                std::set<std::string> expected) {
    namespace text = parvex_model::unicode_text;
    auto found = session(account_id);
    if (!found.ok())
        co_return parvex_base::Err{std::move(found).error()};
    auto s = std::move(found).value();
    const bool demo = s->mode == "demo";
    const std::string new_name(text::trim(new_name_sent));
    if (auto refused = labels::label_name_error(new_name))
        co_return parvex_base::Err{EngineError::user_facing(std::move(*refused))};
    if (text::lowercase(new_name).starts_with(text::lowercase(name) + "/"))
        co_return parvex_base::Err{
            EngineError::user_facing("Choose a name outside " + name + ".")};

    auto mailbox_locking = s->mailbox_lock.lock();
    auto mailbox_held = co_await std::move(mailbox_locking);

    auto checking = label_rows(s, name, new_name, expected);
    auto checked = co_await std::move(checking);
    if (!checked.ok())
        co_return parvex_base::Err{std::move(checked).error()};
    auto rows = std::move(checked).value();
    auto dir_reading = directory(s);
    auto dir = co_await std::move(dir_reading);
    if (!dir.ok())
        co_return parvex_base::Err{std::move(dir).error()};
    auto directory_now = std::move(dir).value();

    for (const auto& row : rows) {
        if (auto refused = rename_conflict(directory_now, rows, row))
            co_return parvex_base::Err{EngineError::user_facing(std::move(*refused))};
    }
    std::erase_if(rows, [](const Row& r) { return r.first.name == r.second; });
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return labels::label_depth(a.first) < labels::label_depth(b.first);
    });

    {
        auto prefs_reading = preferences(account_id);
        auto prefs = co_await std::move(prefs_reading);
        if (!prefs.ok())
            co_return parvex_base::Err{std::move(prefs).error()};
        auto trial = prefs->splits;
        if (auto refused = labels::rename_splits(trial, rows))
            co_return parvex_base::Err{EngineError::user_facing(std::move(*refused))};
    }

    std::shared_ptr<GmailClient> client;
    if (!demo) {
        client = s->gmail();
        if (!client)
            co_return parvex_base::Err{EngineError::not_connected()};
        auto verifying = verify_identity(client, kLabelRenameContext);
        auto verified = co_await std::move(verifying);
        if (!verified.ok())
            co_return parvex_base::Err{std::move(verified).error()};
    }

    std::vector<MailLabel> renamed;
    std::optional<std::pair<EngineError, std::string>> failure;  // (error, label id)
    for (const auto& [label, full_name] : rows) {
        if (!client) {
            MailLabel moved = label;
            moved.name = full_name;
            renamed.push_back(std::move(moved));
            continue;
        }
        auto sending = client->post_once_method(
            "PATCH", "users/me/labels/" + parvex_gmail::sync::path_segment(label.id),
            nlohmann::json{{"name", full_name}}.dump(), 1, kLabelRenameContext);
        auto sent = co_await std::move(sending);
        parvex_gmail::requests::GmailResult<MailLabel> answer =
            sent.ok() ? [&]() -> parvex_gmail::requests::GmailResult<MailLabel> {
                auto body = GmailClient::read_json_limited<nlohmann::json>(
                    std::move(sent).value(), kRenameAnswerLimit, true);
                if (!body.ok())
                    return parvex_base::Err{std::move(body).error()};
                return renamed_label(*body, label);
            }()
                      : parvex_gmail::requests::GmailResult<MailLabel>(
                            parvex_base::Err{std::move(sent).error()});
        if (!answer.ok()) {
            failure.emplace(
                labels::request_error(std::move(answer).error(), label.name, full_name, "renamed"),
                label.id);
            break;
        }
        renamed.push_back(std::move(answer).value());
    }

    std::optional<EngineError> outcome;
    if (failure) {
        auto refreshing = refresh_labels(s->account_id, LabelRefresh::Now);
        (void)co_await std::move(refreshing);
        auto rereading = directory(s);
        auto reread = co_await std::move(rereading);
        if (!reread.ok())
            co_return parvex_base::Err{std::move(reread).error()};
        directory_now = std::move(reread).value();
        for (const auto& [label, full_name] : rows) {
            const bool counted = std::any_of(renamed.begin(), renamed.end(),
                                             [&](const MailLabel& r) { return r.id == label.id; });
            if (counted)
                continue;
            for (const auto& l : directory_now) {
                if (l.id == label.id && l.name == full_name) {
                    renamed.push_back(l);
                    break;
                }
            }
        }
        const std::size_t n = renamed.size();
        const std::size_t t = rows.size();
        if (n == t) {
            // Gmail carried out every rename after all.
        } else if (n == 0) {
            outcome = std::move(failure->first);
        } else {
            const bool failed_took_effect =
                std::any_of(renamed.begin(), renamed.end(),
                            [&](const MailLabel& r) { return r.id == failure->second; });
            outcome = EngineError::user_facing(
                failed_took_effect
                    ? renamed_count_text(n, t, "Rename " + name + " again to finish.")
                    : renamed_count_text(n, t, failure->first.message()));
        }
    }

    for (auto& entry : directory_now) {
        for (const auto& r : renamed) {
            if (r.id == entry.id)
                entry = r;
        }
    }
    std::vector<Row> applied;
    for (const auto& row : rows) {
        if (std::any_of(renamed.begin(), renamed.end(),
                        [&](const MailLabel& r) { return r.id == row.first.id; })) {
            for (const auto& r : renamed) {
                if (r.id == row.first.id)
                    applied.emplace_back(row.first, r.name);
            }
        }
    }

    auto write = [a = s->account_id, stored_dir = directory_now,
                  applied](parvex_store::Connection& db) -> parvex_store::StoreResult<void> {
        PARVEX_TRY_VOID(parvex_store::cache::save_mail_labels(db, a, stored_dir));
        PARVEX_TRY(prefs, parvex_store::preferences::preferences(db, a));
        auto splits = prefs.splits;
        (void)labels::rename_splits(splits, applied);
        if (splits != prefs.splits) {
            prefs.splits = std::move(splits);
            PARVEX_TRY_VOID(parvex_store::preferences::save_preferences(db, a, prefs));
        }
        return {};
    };
    auto writing = parvex_store::co_atomic(store_, std::move(write));
    auto written = co_await std::move(writing);
    if (!written.ok())
        co_return parvex_base::Err{EngineError(std::move(written).error())};
    s->backfill.labels.set(std::move(directory_now));
    changed(s->account_id);
    if (outcome)
        co_return parvex_base::Err{std::move(*outcome)};
    co_return renamed;
}

}  // namespace parvex_core::engine
