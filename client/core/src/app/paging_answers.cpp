// Paging answers that change more than a list window: the whole-view selection, the destination
// lookup after a triage or a step past the loaded rows, the print text, the answer to a change
// sent as a bulk change, and the progress of a bulk job.
#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/changes.hpp"
#include "parvex_protocol/extras.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using parvex_protocol::changes::SelectionIds;
using Target = triage::AdvanceTarget::Kind;

paging::SelectionStats client_stats(const parvex_protocol::changes::SelectionStats& wire) {
    return paging::SelectionStats{wire.unread, wire.starred, wire.important,
                                  wire.muted,  wire.spam,    wire.label_counts};
}

std::optional<std::size_t> index_of(const std::vector<std::string>& ids,
                                    const std::optional<std::string>& id) {
    if (!id)
        return std::nullopt;
    auto at = std::find(ids.begin(), ids.end(), *id);
    if (at == ids.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - ids.begin());
}

// Where the triaged conversation stood among the answer's ids, from its absolute row index.
std::size_t index_by_position(const SelectionIds& answer, std::uint64_t index) {
    const auto& positions = answer.positions;
    if (positions.size() == answer.ids.size())
        return static_cast<std::size_t>(
            std::lower_bound(positions.begin(), positions.end(), index) - positions.begin());
    return static_cast<std::size_t>(std::min<std::uint64_t>(index, answer.ids.size()));
}

}  // namespace

Applied MailApp::apply_selection_answer(const paging::PagingRequest& request,
                                        const nlohmann::json& result) {
    if (request.view_key != view_key() || request.generation != list.selection_generation)
        return {};
    auto decoded = decode<SelectionIds>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    auto& answer = decoded.value();
    // Draft rows are never checked.
    std::erase_if(answer.ids, [](const std::string& id) {
        return id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix);
    });
    // With the whole view loaded, the loaded rows are the truth.
    if (snapshot && list.window_start == 0 && snapshot->rows.size() >= answer.total) {
        const auto loaded = whole_view_ids(snapshot->rows);
        std::erase_if(answer.ids, [&](const std::string& id) { return !loaded.contains(id); });
    }
    const bool already = !list.checked.empty() &&
                         std::all_of(answer.ids.begin(), answer.ids.end(),
                                     [&](const auto& id) { return list.checked.contains(id); });
    if (answer.ids.empty() || already) {
        // A second whole-view selection undoes the first.
        list.clear_checked();
    } else {
        list.checked = std::set<std::string>(answer.ids.begin(), answer.ids.end());
        list.checked_summary = {};
        for (const auto& id : list.checked) {
            if (auto cached = row_cache.find(id); cached != row_cache.end())
                list.checked_summary.add(cached->second.row);
        }
    }
    list.check_mode = false;
    paging.selected = paging::SelectedMetadata{
        std::unordered_set<std::string>(list.checked.begin(), list.checked.end()),
        client_stats(answer.stats), answer.revision};
    if (answer.truncated)
        report_error("Selected " + std::to_string(list.checked.size()) + " of " +
                     std::to_string(answer.total) +
                     " conversations. The engine selection limit was reached.");
    else
        notices.status = std::to_string(list.checked.size()) + " conversations selected";
    return {};
}

Applied MailApp::apply_destination_answer(const paging::PagingRequest& request,
                                          const nlohmann::json& result) {
    if (request.generation != reader_generation || request.move_generation != list_generation ||
        request.view_key != view_key())
        return {};
    auto decoded = decode<SelectionIds>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    const SelectionIds& answer = decoded.value();
    const auto& ids = answer.ids;
    // Draft rows are no conversations to land on; provisional rows are leaving.
    const auto usable = [&](std::size_t i) {
        return !list.provisional.contains(ids[i]) &&
               !ids[i].starts_with(parvex_protocol::snapshot::kDraftRowPrefix);
    };
    const auto first_from = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < ids.size(); ++i) {
            if (usable(i))
                return i;
        }
        return std::nullopt;
    };
    const auto last_before = [&](std::size_t bound) -> std::optional<std::size_t> {
        for (std::size_t i = std::min(bound, ids.size()); i > 0; --i) {
            if (usable(i - 1))
                return i - 1;
        }
        return std::nullopt;
    };

    const auto& position = request.position;
    const std::size_t by_position = index_by_position(answer, position.index);
    const auto next_at = index_of(ids, position.next_id);
    const auto previous_at = index_of(ids, position.previous_id);
    std::size_t anchor = next_at ? *next_at : previous_at ? *previous_at + 1 : by_position;
    anchor = std::min(anchor, ids.size());
    const std::size_t backward_bound = next_at ? *next_at : by_position;

    std::optional<std::size_t> found;
    const auto& target = request.target;
    switch (target.kind) {
        case Target::Nearest:
            found = first_from(anchor);
            if (!found)
                found = first_from(0);
            break;
        case Target::List:
            found = first_from(anchor);
            if (!found)
                found = last_before(anchor);
            break;
        case Target::Step:
            found = target.forward ? first_from(anchor) : last_before(backward_bound);
            break;
        case Target::Successor: {
            found = last_before(previous_at ? *previous_at + 1 : backward_bound);
            if (!found) {
                if (auto named = index_of(ids, target.successor); named && usable(*named))
                    found = named;
            }
            if (!found)
                found = first_from(anchor);
            if (!found)
                found = first_from(0);
            break;
        }
    }

    const bool opens = target.kind == Target::Nearest || target.kind == Target::Step ||
                       (target.kind == Target::Successor && request.reading);
    if (found) {
        const std::uint64_t at =
            *found < answer.positions.size() ? answer.positions[*found] : *found;
        list.window_start = at / paging::kDestinationWindowRows * paging::kDestinationWindowRows;
        if (opens) {
            show_thread_with(ids[*found]);
        } else {
            selected = ids[*found];
            paging.reveal = at;
            paging.window_recheck = true;
        }
        refresh();
        return {};
    }
    if (answer.truncated) {
        report_error(
            "More conversations exist outside the engine selection limit. Refine the view to "
            "continue reading.");
    } else if (target.kind == Target::Step) {
        // Nothing before or after: stay.
    } else if (opens) {
        close_reader();
        paging.session_complete = true;
        notices.status = "Reading session complete. Your view is preserved below.";
    } else {
        selected.reset();
    }
    return {};
}

Applied MailApp::apply_print_answer(const paging::PagingRequest& request,
                                    const nlohmann::json& result) {
    if (request.generation != reader_generation || request.thread_id != print_target())
        return {};
    auto decoded = decode<parvex_protocol::extras::PrintText>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    nlohmann::json job = {{"accountId", account_id ? nlohmann::json(*account_id) : nullptr},
                          {"text", std::move(decoded->text)}};
    if (auto handled = handle_native_response("print", job); !handled.ok())
        return handled;
    return {};
}

Applied MailApp::apply_bulk_change_answer(const paging::PagingRequest& request,
                                          const nlohmann::json& result) {
    paging.bulk_change_sent = false;
    auto decoded = decode<parvex_protocol::changes::BulkAnswer>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    const auto* accepted = std::get_if<parvex_protocol::changes::BulkAccepted>(&decoded.value());
    if (accepted == nullptr)
        return parvex_base::Err{std::string("Mailbox operation was not accepted")};
    const std::string& operation = accepted->accepted.operation_id;
    paging.settled_jobs.erase(operation);
    uncheck(request.ids);
    paging.bulk_jobs.insert_or_assign(
        operation, paging::BulkContinuation{request.ids, request.position, request.successor,
                                            request.generation, request.advance});
    poll_bulk_job(operation);
    return {};
}

Applied MailApp::apply_operation_answer(const paging::PagingRequest& request,
                                        const nlohmann::json& result) {
    if (!result.is_object())
        return parvex_base::Err{invalid_response("a bulk operation is an object")};
    auto decoded = decode<parvex_protocol::changes::BulkOperation>(result);
    if (!decoded.ok())
        return parvex_base::Err{std::move(decoded).error()};
    const auto& job = decoded.value();
    const auto& summary = job.summary;
    if (summary.operation_id != request.operation_id)
        return parvex_base::Err{std::string("Mailbox operation ID mismatch")};

    if (summary.state == "running") {
        notices.status = "Updating Gmail: " + std::to_string(summary.done) + " of " +
                         std::to_string(summary.total) + " conversations…";
        // One chain of polls per job: a poll that a snapshot sent meanwhile does not start a
        // second one.
        std::erase_if(paging.repolls, [&](const paging::BulkRepoll& r) {
            return r.operation_id == summary.operation_id;
        });
        paging.repolls.push_back(
            paging::BulkRepoll{now() + paging::kBulkPollDelay, summary.operation_id, account_id});
        return {};
    }

    paging.bulk_change_sent = false;
    std::optional<paging::BulkContinuation> continuation;
    if (auto it = paging.bulk_jobs.find(summary.operation_id); it != paging.bulk_jobs.end()) {
        continuation = std::move(it->second);
        paging.bulk_jobs.erase(it);
    }
    paging.settled_jobs.insert(summary.operation_id);

    if (!job.result) {
        report_error(job.error.value_or("Mailbox operation failed"));
    } else if (std::holds_alternative<parvex_protocol::changes::UndoOutcome>(*job.result)) {
        notices.status.clear();
    } else {
        const auto& outcome = std::get<parvex_protocol::changes::BulkOutcome>(*job.result);
        std::vector<std::string> kept;
        const bool named = continuation && !continuation->thread_ids.empty();
        for (const auto& id : outcome.succeeded) {
            if (!named ||
                std::find(continuation->thread_ids.begin(), continuation->thread_ids.end(), id) !=
                    continuation->thread_ids.end())
                kept.push_back(id);
        }
        uncheck(kept);
        if (continuation && continuation->advance_reader &&
            continuation->reader_generation == reader_generation && !kept.empty())
            advance_after_triage(kept, continuation->thread_ids, continuation->successor,
                                 continuation->position);
        if (!outcome.failed.empty())
            report_error("Updated " + std::to_string(kept.size()) + " conversations; " +
                         std::to_string(outcome.failed.size()) + " could not be updated");
        else
            notices.status = "Updated " + std::to_string(kept.size()) + " conversations";
    }
    refresh();
    return {};
}

void MailApp::uncheck(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        if (list.checked.erase(id) == 0)
            continue;
        if (auto cached = row_cache.find(id); cached != row_cache.end())
            list.checked_summary.remove(cached->second.row);
    }
}

std::optional<std::string> MailApp::print_target() const {
    return selected;
}

}  // namespace parvex_client::app
