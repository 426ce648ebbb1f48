// Answers that change the mailbox list and its labels: snapshots, search pages, the split, the
// triage of rows and of the open conversation, reminders and snoozes, and the label work.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/answer_rules.hpp"
#include "parvex_client/app/decode.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/changes.hpp"
#include "parvex_protocol/replies.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using Applied = parvex_base::Result<void, std::string>;
using parvex_protocol::changes::BulkAccepted;
using parvex_protocol::changes::BulkAnswer;
using parvex_protocol::changes::BulkChange;

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr std::size_t kLabelQueryLimit = 1000;

}  // namespace

Applied MailApp::apply_list_answer(Intent& intent, const nlohmann::json& result, bool& follow_ups) {
    const auto open_thread = [&]() -> std::optional<std::string> {
        return reader_shown ? selected : std::nullopt;
    };

    if (auto* snap = intent.get<Intent::Snapshot>()) {
        const bool switch_waits =
            connection.switch_transition &&
            std::any_of(intents.begin(), intents.end(), [](const auto& entry) {
                return entry.second.template is<Intent::AccountSwitch>();
            });
        if (connection.sign_in_started() || search.restoring ||
            snap->generation != snapshot_generation || label_removal_holds_list() || switch_waits) {
            follow_ups = false;
            return {};
        }
        auto decoded = decode<Snapshot>(result);
        if (!decoded.ok())
            return parvex_base::Err{std::move(decoded).error()};
        return apply_snapshot(std::move(decoded).value(), snap->scope);
    }

    if (auto* search_intent = intent.get<Intent::Search>()) {
        if (search_intent->generation != search_generation ||
            list_scope() != search_intent->scope) {
            follow_ups = false;
            return {};
        }
        auto answer = decode<parvex_protocol::replies::SearchResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        const auto& state = answer->search_state;
        const std::uint64_t held = state.ids.size();
        if (state.status == "ready" && state.next_page_token && held < search_intent->wanted &&
            held > search_intent->held) {
            Intent::Search more = *search_intent;
            more.held = held;
            (void)account_request("search.more", std::move(more), account_parts::SearchSequence{});
        } else {
            refresh();
        }
        return {};
    }

    if (auto* split = intent.get<Intent::Split>()) {
        auto answer = decode<parvex_protocol::replies::Stamped>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (split->account_id && account_id && *split->account_id == *account_id &&
            answer->account_id == *account_id)
            max_revision = std::max(max_revision, answer->revision);
        if (split->generation == snapshot_generation && list_scope() == split->scope)
            refresh();
        return {};
    }

    if (auto* list_triage = intent.get<Intent::ListTriage>()) {
        auto answer = decode<BulkAnswer>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        const auto* change = std::get_if<BulkChange>(&*answer);
        if (change == nullptr)
            return parvex_base::Err{std::string("Mailbox action was not answered.")};
        if (!list_triage->account_id || change->account_id != *list_triage->account_id)
            return parvex_base::Err{std::string("Mailbox action answered another account.")};
        const auto& succeeded = change->outcome.succeeded;
        finish_list_triage(list_triage->scope, list_triage->thread_ids, succeeded,
                           change->revision);
        const auto& advance = list_triage->advance;
        const bool all_changed =
            std::all_of(list_triage->thread_ids.begin(), list_triage->thread_ids.end(),
                        [&](const std::string& id) { return contains(succeeded, id); });
        if (!all_changed) {
            // The conversation that was to stay selected, unless it is among the changed ones.
            std::optional<std::string> kept = list_triage->focus;
            if (kept && contains(succeeded, *kept))
                kept.reset();
            restore_list_triage_selection(list_triage->scope, std::move(kept),
                                          list_triage->list_generation, list_triage->thread_ids);
            report_error("Some messages could not be updated");
        } else if (advance && advance->move_generation == list_generation &&
                   same_triage_view(list_triage->scope) && !reader_shown) {
            resolve_triage_destination(advance->position, advance->target, advance->reading);
        }
        refresh_after_mutation(result);
        return {};
    }

    if (auto* thread_triage = intent.get<Intent::ThreadTriage>()) {
        // An answer that does not read counts as one in which nothing succeeded.
        std::vector<std::string> succeeded;
        std::uint64_t answered_revision = max_revision;
        if (auto answer = decode<BulkAnswer>(result); answer.ok()) {
            if (const auto* change = std::get_if<BulkChange>(&*answer)) {
                succeeded = change->outcome.succeeded;
                answered_revision = change->revision;
            }
        }
        const auto& triaged = thread_triage->thread_ids;
        const std::vector<std::string> done = narrow_answer(succeeded, triaged);
        if (done.size() != triaged.size())
            report_error("Some messages could not be updated");
        if (!thread_triage->scope) {
            if (!done.empty() && thread_triage->reader_generation == reader_generation)
                advance_after_triage(done, triaged, thread_triage->successor,
                                     thread_triage->position);
        } else if (same_triage_view(*thread_triage->scope)) {
            std::vector<std::string> not_done;
            for (const auto& id : triaged) {
                if (!contains(done, id)) {
                    not_done.push_back(id);
                    list.provisional.erase(id);
                }
            }
            // The changed rows stay hidden only until a snapshot at or past the answer's
            // revision: the engine's list then speaks for them (a row brought back by Undo
            // shows again).
            std::vector<std::string> hidden_done;
            for (const auto& id : done) {
                if (list.provisional.erase(id) > 0)
                    hidden_done.push_back(id);
            }
            if (!hidden_done.empty()) {
                paging::ListTriageChange confirmed{0, *thread_triage->scope,
                                                   std::move(hidden_done)};
                confirmed.confirmed = true;
                confirmed.revision = answered_revision;
                paging.list_triages.push_back(std::move(confirmed));
            }
            // As everywhere checks leave the set: one that this empties ends select mode.
            drop_checked(done);
            rebuild_list_preview();
        }
        refresh_after_mutation(result);
        return {};
    }

    if (auto* remind = intent.get<Intent::RemindOrSnooze>()) {
        BulkChange change;
        if (auto ack = decode<parvex_protocol::changes::Acknowledged>(result); ack.ok()) {
            change.account_id = ack->account_id;
            change.revision = ack->revision;
            change.outcome.undo_id = ack->undo_id;
            (ack->ok ? change.outcome.succeeded : change.outcome.failed)
                .push_back(remind->thread_id);
        } else {
            // "thread.snooze" answers with the bulk change of a triage; read it as that.
            auto bulk = decode<BulkAnswer>(result);
            const BulkChange* answered = bulk.ok() ? std::get_if<BulkChange>(&*bulk) : nullptr;
            if (answered == nullptr)
                return parvex_base::Err{std::move(ack).error()};
            change = *answered;
        }
        if (account_id != remind->account_id || change.account_id != remind->account_id) {
            follow_ups = false;
            return {};
        }
        if (!remind->follow_up)
            return {};
        const nlohmann::json made = parvex_base::json::to_value(change);
        Intent follow = std::move(*remind->follow_up.take());
        follow_ups = false;  // the inner answer runs them
        return apply_response(std::move(follow), "", made);
    }

    const auto label_current = [&](const notices::LabelRemoval& removal,
                                   const std::optional<std::string>& open, std::uint64_t reader_gen,
                                   std::uint64_t list_gen, bool was_shown) {
        return connected && !connection.switch_transition && same_triage_view(removal.scope) &&
               reader_gen == reader_generation && list_gen == list_generation &&
               was_shown == reader_shown && open == open_thread();
    };

    if (auto* selection = intent.get<Intent::LabelSelection>()) {
        if (!label_current(selection->removal, selection->open_thread, selection->reader_generation,
                           selection->list_generation, selection->reader_shown)) {
            follow_ups = false;
            return {};
        }
        auto answer = decode<parvex_protocol::changes::SelectionIds>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (!selection->account_id || answer->account_id != *selection->account_id)
            return parvex_base::Err{std::string("Label selection returned a different account.")};
        auto at = std::find(answer->ids.begin(), answer->ids.end(), selection->thread_id);
        if (at == answer->ids.end())
            return parvex_base::Err{std::string("Conversation left this view. Choose it again.")};
        std::optional<std::string> neighbour;
        if (selection->next) {
            if (at + 1 != answer->ids.end())
                neighbour = *(at + 1);
        } else if (at != answer->ids.begin()) {
            neighbour = *(at - 1);
        }
        if (selection->next && !neighbour && answer->truncated)
            return parvex_base::Err{std::string("Label selection was cut short.")};
        send_label_removal(selection->removal, std::move(neighbour));
        return {};
    }

    if (auto* neighbours = intent.get<Intent::LabelNeighbors>()) {
        if (!label_current(neighbours->removal, neighbours->open_thread,
                           neighbours->reader_generation, neighbours->list_generation,
                           neighbours->reader_shown)) {
            follow_ups = false;
            return {};
        }
        auto answer = decode<parvex_protocol::changes::SelectionIds>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (!neighbours->account_id || answer->account_id != *neighbours->account_id)
            return parvex_base::Err{std::string("Label selection returned a different account.")};
        const auto& ids = answer->ids;
        std::optional<std::size_t> found;
        if (neighbours->neighbour) {
            auto at = std::find(ids.begin(), ids.end(), *neighbours->neighbour);
            if (at != ids.end())
                found = static_cast<std::size_t>(at - ids.begin());
        }
        if (found) {
            const std::uint64_t position =
                *found < answer->positions.size() ? answer->positions[*found] : *found;
            list.window_start = position / 50 * 50;
            clear_hover_target();
            if (neighbours->reader_shown) {
                show_thread_with(*neighbours->neighbour);
            } else {
                ++list_generation;
                selected = *neighbours->neighbour;
                paging.window_recheck = true;
            }
        } else if (!contains(ids, neighbours->thread_id)) {
            if (reader_shown)
                close_reader();
            selected.reset();
        }
        refresh();
        return {};
    }

    if (auto* query = intent.get<Intent::LabelQuery>()) {
        const bool current = account_id == query->account_id && !connection.switch_transition;
        if (!current) {
            follow_ups = false;
            return {};
        }
        auto answer = decode<parvex_protocol::replies::LabelsResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (answer->account_id != query->account_id) {
            follow_ups = false;
            return {};
        }
        if (answer->labels.size() > kLabelQueryLimit)
            return parvex_base::Err{std::string("Too many labels in the answer.")};
        for (const auto& label : answer->labels) {
            if (label.type != parvex_protocol::snapshot::LabelType::User)
                return parvex_base::Err{std::string("The label list holds a system label.")};
        }
        if (auto open = query->picker.lock())
            open->label_query_result(query->query, query->sequence, std::move(answer->labels));
        return {};
    }

    if (auto* name = intent.get<Intent::LabelName>()) {
        const nlohmann::json* answered =
            result.is_object() && result.contains("accountId") ? &result["accountId"] : nullptr;
        if (!answered || !answered->is_string() || answered->get<std::string>() != name->account_id)
            return {};  // another account: nothing, but the follow-up steps run
        using Kind = LabelEdit::Kind;
        switch (name->edit.kind) {
            case Kind::Create: {
                auto answer = decode<parvex_protocol::replies::LabelResult>(result);
                if (!answer.ok())
                    return parvex_base::Err{std::move(answer).error()};
                if (contains(name->existing_names, answer->label.name))
                    report_error("A label named " + answer->label.name + " already exists.");
                break;
            }
            case Kind::Rename:
                sidebar.follow(name->account_id, name->edit.name, name->edit.new_name,
                               name->edit.folds);
                break;
            case Kind::Colour:
                break;
            case Kind::Delete: {
                sidebar.forget_label(name->account_id, {name->edit.name});
                std::vector<std::string> deleted;
                if (auto it = result.find("deleted"); it != result.end() && it->is_array()) {
                    for (const auto& d : *it) {
                        if (d.is_string())
                            deleted.push_back(d.get<std::string>());
                    }
                }
                const bool folder_gone =
                    std::any_of(deleted.begin(), deleted.end(), [&](const std::string& d) {
                        return list.folder == "label:" + d || list.folder == d;
                    });
                if (account_id == name->account_id && folder_gone) {
                    const bool drawer_open = drawer.open;
                    set_folder("Inbox");
                    drawer.open = drawer_open;
                }
                break;
            }
        }
        refresh_after_mutation(result);
        return {};
    }

    if (auto* create = intent.get<Intent::PickerLabelCreate>()) {
        if (account_id != create->account_id || connection.switch_transition) {
            follow_ups = false;
            return {};
        }
        auto answer = decode<parvex_protocol::replies::LabelResult>(result);
        if (!answer.ok())
            return parvex_base::Err{std::move(answer).error()};
        if (answer->account_id != create->account_id) {
            follow_ups = false;
            return {};
        }
        if (answer->label.id.empty())
            return parvex_base::Err{std::string("The created label has no id.")};
        using Mode = commands::Picker::Mode;
        const auto mode = static_cast<Mode>(create->mode);
        auto open = create->picker.lock();
        const bool closes = open && open->finish_creation();
        if (closes) {
            if (picker == open)
                picker.reset();
            if (mode == Mode::GoTo) {
                go_to_folder("label:" + answer->label.id);
                return {};
            }
            list.clear_checked();
        }
        if (mode == Mode::GoTo)
            return {};
        parvex_protocol::triage::ThreadLabelParams params;
        params.account_id = create->account_id;
        params.thread_ids = create->thread_ids;
        params.label_id = answer->label.id;
        params.action = mode == Mode::Move ? "move" : "apply";
        Intent follow =
            create->follow_up ? std::move(*create->follow_up.take()) : Intent(Intent::Mutation{});
        request("thread.label", params, std::move(follow));
        return {};
    }
    return {};
}

}  // namespace parvex_client::app
