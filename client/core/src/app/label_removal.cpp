// Removing labels from conversations: what the removal applies to, when it is still current,
// the request, its answer, and the step to the neighbouring conversation afterwards.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

std::optional<std::string> reader_thread(bool reader_shown,
                                         const std::optional<std::string>& selected) {
    return reader_shown ? selected : std::nullopt;
}

}  // namespace

void MailApp::remove_labels(bool all, notices::RemovalStep step) {
    notices::LabelRemoval removal;
    removal.scope = list_scope();
    removal.targets = target_ids();
    removal.list_generation = list_generation;
    removal.search = search.submitted;
    removal.all = all;
    removal.step = step;
    removal.open_thread = reader_thread(reader_shown, selected);
    removal.reader_generation = reader_generation;
    removal.reader_shown = reader_shown;
    if (!all) {
        // In a user label's folder that label goes at once; elsewhere it must be chosen.
        const std::string& folder = list.folder;
        if (!folder.starts_with("label:") || !snapshot)
            return;
        const std::string id = folder.substr(6);
        const bool user_label =
            std::any_of(snapshot->labels.begin(), snapshot->labels.end(), [&](const auto& label) {
                return label.id == id && label.type == parvex_protocol::snapshot::LabelType::User;
            });
        if (!user_label)
            return;
        removal.labels = {id};
    }
    start_label_removal(std::move(removal));
}

bool MailApp::label_removal_is_current(const notices::LabelRemoval& removal) const {
    return connected && !connection.switch_transition && same_triage_view(removal.scope) &&
           removal.list_generation == list_generation &&
           removal.reader_generation == reader_generation && removal.reader_shown == reader_shown &&
           removal.open_thread == reader_thread(reader_shown, selected);
}

bool MailApp::label_removal_pending() const {
    return std::any_of(intents.begin(), intents.end(), [](const auto& e) {
        return e.second.template is<Intent::LabelRemoval>() ||
               e.second.template is<Intent::LabelSelection>() ||
               e.second.template is<Intent::LabelNeighbors>();
    });
}

void MailApp::start_label_removal(notices::LabelRemoval removal) {
    if (!label_removal_is_current(removal) || removal.targets.empty())
        return;
    if (removal.step == notices::RemovalStep::Stay) {
        send_label_removal(removal, std::nullopt);
        return;
    }
    // A step to a neighbour needs exactly one conversation and its place in the whole view.
    if (removal.targets.size() != 1 || !account_id)
        return;
    Intent::LabelSelection selection;
    selection.account_id = account_id;
    selection.open_thread = removal.open_thread;
    selection.reader_generation = reader_generation;
    selection.list_generation = list_generation;
    selection.reader_shown = reader_shown;
    selection.thread_id = removal.targets.front();
    selection.next = removal.step == notices::RemovalStep::Next;
    selection.removal = std::move(removal);
    request("selection.ids", list_scope().selection_ids(*account_id), std::move(selection));
}

void MailApp::send_label_removal(const notices::LabelRemoval& removal,
                                 std::optional<std::string> neighbour) {
    if (!removal.scope.account_id)
        return;
    notices::LabelRemoval sent = removal;
    sent.neighbor = std::move(neighbour);
    nlohmann::json params = {{"accountId", *removal.scope.account_id},
                             {"threadIds", removal.targets}};
    if (!removal.all)
        params["labelIds"] = removal.labels;
    request_json("thread.removeLabels", std::move(params), Intent::LabelRemoval{std::move(sent)});
}

parvex_base::Result<void, std::string> MailApp::label_removal_result(
    const notices::LabelRemoval& removal, const nlohmann::json& result) {
    if (!result.is_object())
        return parvex_base::Err{std::string("Invalid mail engine response: not an object")};
    if (result.contains("operationId") && !result.contains("succeeded"))
        return parvex_base::Err{std::string("Label removal was not answered.")};
    const auto account = result.find("accountId");
    if (!removal.scope.account_id || account == result.end() || !account->is_string() ||
        account->get<std::string>() != *removal.scope.account_id)
        return parvex_base::Err{std::string("Label removal returned a different account.")};
    std::set<std::string> succeeded;
    std::set<std::string> failed;
    for (const auto& [key, into] : {std::pair{"succeeded", &succeeded}, {"failed", &failed}}) {
        if (auto list_of = result.find(key); list_of != result.end() && list_of->is_array()) {
            for (const auto& id : *list_of) {
                if (id.is_string())
                    into->insert(id.get<std::string>());
            }
        }
    }
    if (label_removal_is_current(removal)) {
        if (!failed.empty()) {
            report_error("Some labels could not be removed");
        } else if (removal.step != notices::RemovalStep::Stay &&
                   std::all_of(removal.targets.begin(), removal.targets.end(),
                               [&](const std::string& id) { return succeeded.contains(id); }) &&
                   account_id) {
            Intent::LabelNeighbors neighbours;
            neighbours.removal = removal;
            neighbours.account_id = account_id;
            neighbours.open_thread = removal.open_thread;
            neighbours.reader_generation = reader_generation;
            neighbours.list_generation = list_generation;
            neighbours.reader_shown = reader_shown;
            neighbours.thread_id = removal.targets.front();
            neighbours.neighbour = removal.neighbor;
            request("selection.ids", list_scope().selection_ids(*account_id),
                    std::move(neighbours));
        }
    }
    refresh_after_mutation(result);
    return {};
}

}  // namespace parvex_client::app
