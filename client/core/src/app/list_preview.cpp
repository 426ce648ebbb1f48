// The list triage preview: a copy of the current snapshot with the pending optimistic changes
// applied (rows that leave the view removed, changed flags and labels shown, drafts being
// discarded hidden, totals corrected), how an answered triage is finished, and where the
// selection goes after a triage.
#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "parvex_client/app/answer_rules.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

using parvex_protocol::snapshot::ThreadRow;

std::uint64_t preview_minus(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

void set_label(std::vector<std::string>& labels, const std::string& label, bool present) {
    auto at = std::find(labels.begin(), labels.end(), label);
    if (present && at == labels.end())
        labels.push_back(label);
    else if (!present && at != labels.end())
        labels.erase(at);
}

// The preview row takes the projected row's flags, labels and reminder.
void merge_field_metadata(ThreadRow& shown, const ThreadRow& projected) {
    shown.unread = projected.unread;
    shown.starred = projected.starred;
    shown.important = projected.important;
    shown.muted = projected.muted;
    shown.has_active_messages = projected.has_active_messages;
    shown.has_received_messages = projected.has_received_messages;
    shown.labels = projected.labels;
    shown.active_labels = projected.active_labels;
    shown.reminder = projected.reminder;
}

// The draft id a row stands for or carries, when a discard may hold it.
std::optional<std::string> row_draft_id(const ThreadRow& row) {
    if (row.draft)
        return row.draft->id;
    if (row.id.starts_with(parvex_protocol::snapshot::kDraftRowPrefix))
        return row.id.substr(parvex_protocol::snapshot::kDraftRowPrefix.size());
    return std::nullopt;
}

}  // namespace

const Snapshot* MailApp::list_snapshot_shown() const {
    return paging.preview ? paging.preview.get() : snapshot.get();
}

void MailApp::project_row_fields(ThreadRow& row) const {
    using Kind = notices::FieldChange::Kind;
    for (const auto& [id, triage] : paging.field_triages) {
        if (triage.account_id != account_id.value_or("") ||
            std::find(triage.thread_ids.begin(), triage.thread_ids.end(), row.id) ==
                triage.thread_ids.end())
            continue;
        const auto& change = triage.change;
        switch (change.kind) {
            case Kind::Label:
                set_label(row.labels, change.label_id, change.add);
                set_label(row.active_labels, change.label_id, change.add);
                if (change.label_id == "UNREAD")
                    row.unread = change.add;
                if (change.label_id == "STARRED")
                    row.starred = change.add;
                if (change.label_id == "IMPORTANT")
                    row.important = change.add;
                break;
            case Kind::Mute:
                // Muting takes the conversation out of the inbox; unmuting brings it back.
                row.muted = change.add;
                set_label(row.labels, "INBOX", !change.add);
                set_label(row.active_labels, "INBOX", !change.add);
                row.snoozed_until.reset();
                row.reminder.reset();
                break;
            case Kind::Inbox:
                set_label(row.labels, "INBOX", change.add);
                set_label(row.active_labels, "INBOX", change.add);
                row.snoozed_until.reset();
                row.reminder.reset();
                if (change.add)
                    row.muted = false;
                break;
        }
    }
}

std::optional<parvex_protocol::reader::MailThread> MailApp::projected_open_thread() const {
    const auto* open = reader_shown ? conversation.open_thread() : nullptr;
    if (open == nullptr)
        return std::nullopt;
    using Kind = notices::FieldChange::Kind;
    auto thread = *open;
    for (const auto& [id, triage] : paging.field_triages) {
        if (triage.account_id != account_id.value_or("") ||
            std::find(triage.thread_ids.begin(), triage.thread_ids.end(), thread.id) ==
                triage.thread_ids.end())
            continue;
        const auto& change = triage.change;
        const std::string label = change.kind == Kind::Label ? change.label_id : "INBOX";
        const bool add = change.kind == Kind::Mute ? !change.add : change.add;
        if (change.kind != Kind::Label) {
            thread.snoozed_until.reset();
            thread.reminder.reset();
        }
        if (change.kind == Kind::Mute && change.add)
            thread.muted = true;
        else if (change.kind != Kind::Label && add)
            thread.muted.reset();
        set_label(thread.labels, label, add);
        // Every message outside Spam and Trash follows the conversation.
        for (auto& m : thread.messages) {
            if (!m.labels)
                m.labels.emplace();
            const bool kept_apart =
                std::find(m.labels->begin(), m.labels->end(), "SPAM") != m.labels->end() ||
                std::find(m.labels->begin(), m.labels->end(), "TRASH") != m.labels->end();
            if (!kept_apart)
                set_label(*m.labels, label, add);
        }
    }
    return thread;
}

bool MailApp::open_thread_unread(const parvex_protocol::reader::MailThread& thread) {
    const auto has = [](const std::vector<std::string>& labels, std::string_view label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    if (has(thread.labels, "UNREAD"))
        return true;
    return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const auto& m) {
        return m.labels && has(*m.labels, "UNREAD") && !has(*m.labels, "SPAM") &&
               !has(*m.labels, "TRASH");
    });
}

void MailApp::prune_field_triages() {
    if (!snapshot)
        return;
    // Settled: answered, and the shown snapshot of its account has caught up with the answer.
    std::erase_if(paging.field_triages, [&](const auto& entry) {
        const auto& t = entry.second;
        return t.answered && t.revision && t.account_id == snapshot->account_id &&
               *t.revision <= snapshot->revision;
    });
}

void MailApp::rebuild_list_preview() {
    // 1-4
    const bool had_preview = std::exchange(paging.preview, nullptr) != nullptr;
    prune_field_triages();
    if (!snapshot)
        return;
    const Snapshot& s = *snapshot;

    // 5: confirmed triages that a snapshot at least as new has caught up with go.
    std::erase_if(paging.list_triages, [&](const paging::ListTriageChange& c) {
        return c.thread_ids.empty() ||
               (c.confirmed && c.scope.account_id && *c.scope.account_id == s.account_id &&
                s.revision >= c.revision);
    });

    // 6-7
    std::unordered_set<std::string> hidden(list.provisional.begin(), list.provisional.end());
    for (const auto& change : paging.list_triages) {
        if (same_triage_view(change.scope))
            hidden.insert(change.thread_ids.begin(), change.thread_ids.end());
    }
    const auto discarding = [&](const std::string& draft_id) {
        return hidden_drafts.contains(draft_id);
    };
    std::unordered_set<std::string> discarded;
    for (const auto& draft : s.drafts) {
        if (discarding(draft.id))
            discarded.insert(draft.id);
    }
    for (const auto& row : s.rows) {
        if (auto draft = row_draft_id(row); draft && discarding(*draft))
            discarded.insert(*draft);
    }

    // 8
    const std::string shown_account = account_id.value_or("");
    const bool field_pending =
        std::any_of(paging.field_triages.begin(), paging.field_triages.end(),
                    [&](const auto& entry) { return entry.second.account_id == shown_account; });
    const std::optional<SnapshotScope>& asked = snapshot_request ? snapshot_request : shown_scope;
    const bool build = field_pending ||
                       ((!hidden.empty() || !discarded.empty()) && asked && *asked == list_scope());
    if (build) {
        // 9
        auto preview = std::make_shared<Snapshot>(s);
        if (field_pending) {
            for (auto& row : preview->rows) {
                const bool changed =
                    std::any_of(paging.field_triages.begin(), paging.field_triages.end(),
                                [&](const auto& entry) {
                                    const auto& ids = entry.second.thread_ids;
                                    return std::find(ids.begin(), ids.end(), row.id) != ids.end();
                                });
                if (!changed)
                    continue;
                auto current = field_triage_row(row.id);
                if (!current)
                    continue;
                project_row_fields(*current);
                merge_field_metadata(row, *current);
            }
        }
        std::uint64_t hidden_rows = 0;
        std::uint64_t removed = 0;
        std::erase_if(preview->rows, [&](const ThreadRow& row) {
            if (hidden.contains(row.id)) {
                ++hidden_rows;
                ++removed;
                return true;
            }
            auto draft = row_draft_id(row);
            if (row.draft_only && draft && discarded.contains(*draft)) {
                ++removed;
                return true;
            }
            return false;
        });
        std::erase_if(preview->drafts, [&](const auto& draft) {
            if (!discarded.contains(draft.id))
                return false;
            ++removed;
            return true;
        });
        for (auto& row : preview->rows) {
            if (row.draft && discarded.contains(row.draft->id))
                row.draft.reset();
        }
        preview->total = preview_minus(preview->total, removed);
        preview->conversation_total = preview_minus(preview->conversation_total, hidden_rows);
        if (auto drafts = preview->counts.find("Drafts"); drafts != preview->counts.end())
            drafts->second = preview_minus(drafts->second, discarded.size());
        preview->has_more =
            list.window_start + preview->rows.size() + preview->drafts.size() < preview->total;
        paging.preview = std::move(preview);
    }

    // 10: the list is laid out again from what it now shows.
    if (had_preview || paging.preview) {
        paging.retained_windows.clear();
        paging.list_layout.clear_rows();
    }
}

void MailApp::finish_list_triage(const SnapshotScope& scope,
                                 const std::vector<std::string>& triaged,
                                 const std::vector<std::string>& succeeded,
                                 std::uint64_t revision) {
    const std::unordered_set<std::string> stay(succeeded.begin(), succeeded.end());
    // Rows that did not change come back now; the changed ones stay hidden until a snapshot at
    // or past the answer's revision.
    for (const auto& id : triaged) {
        if (!stay.contains(id))
            list.provisional.erase(id);
    }
    bool covered = false;
    for (auto& change : paging.list_triages) {
        if (change.scope != scope || change.thread_ids != triaged)
            continue;
        std::erase_if(change.thread_ids, [&](const std::string& id) { return !stay.contains(id); });
        change.confirmed = true;
        change.revision = revision;
        covered = true;
    }
    // The confirmed change hides the changed rows from here on, and only until the engine's list
    // catches up with it: a row brought back by Undo shows again.
    std::vector<std::string> hidden_changed;
    for (const auto& id : triaged) {
        if (stay.contains(id) && list.provisional.erase(id) > 0)
            hidden_changed.push_back(id);
    }
    if (!covered && !hidden_changed.empty()) {
        paging::ListTriageChange confirmed{0, scope, std::move(hidden_changed)};
        confirmed.confirmed = true;
        confirmed.revision = revision;
        paging.list_triages.push_back(std::move(confirmed));
    }
    rebuild_list_preview();
}

void MailApp::supersede_list_triage(std::uint64_t request_id, const std::vector<std::string>& lost,
                                    bool dropped) {
    // Without this the answer, which names only the ids left, would never match the change, and
    // its rows would stay hidden until the engine connection is lost.
    std::erase_if(paging.list_triages, [&](paging::ListTriageChange& change) {
        if (change.request_id != request_id)
            return false;
        if (dropped)
            return true;
        trim_superseded(change.thread_ids, lost);
        return false;
    });
}

void MailApp::restore_list_triage_selection(const SnapshotScope& scope,
                                            std::optional<std::string> thread_id,
                                            std::uint64_t move_generation,
                                            const std::vector<std::string>& triaged) {
    if (move_generation != list_generation || !same_triage_view(scope))
        return;
    const Snapshot* shown = list_snapshot_shown();
    const auto row_at = [&](const std::string& id) {
        return shown ? std::find_if(shown->rows.begin(), shown->rows.end(),
                                    [&](const ThreadRow& row) { return row.id == id; })
                     : std::vector<ThreadRow>::const_iterator{};
    };
    // Rows triaged together were checked: those that came back are checked again.
    if (triaged.size() > 1 && shown) {
        for (const auto& id : triaged) {
            if (row_at(id) == shown->rows.end() || list.checked.contains(id))
                continue;
            list.checked.insert(id);
            if (auto cached = row_cache.find(id); cached != row_cache.end())
                list.checked_summary.add(cached->second.row);
        }
    }
    if (!thread_id || reader_shown)
        return;
    selected = thread_id;
    if (shown) {
        auto at = row_at(*thread_id);
        if (at != shown->rows.end())
            paging.reveal =
                list.window_start + static_cast<std::uint64_t>(at - shown->rows.begin());
    }
    paging.window_recheck = true;
}

void MailApp::resolve_triage_destination(const triage::ConversationPosition& position,
                                         const triage::AdvanceTarget& target, bool reading) {
    paging::PagingRequest wanted;
    wanted.kind = paging::PagingKind::Destination;
    wanted.generation = reader_generation;
    wanted.move_generation = list_generation;
    wanted.target = target;
    wanted.position = position;
    wanted.view_key = view_key();
    wanted.reading = reading;
    if (!account_id)
        return;
    request("selection.ids", list_scope().selection_ids(*account_id),
            Intent::Paging{std::move(wanted)});
}

}  // namespace parvex_client::app
