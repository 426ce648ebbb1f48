// Snoozing and reminders: the time picker opened for the conversations the command acts on, with
// the reminder condition that fits them.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/snapshot.hpp"

namespace parvex_client::app {
namespace {

bool names_draft(const std::string& id) {
    return id.size() > 5 && id.starts_with("draft:");
}

}  // namespace

void MailApp::open_mailbox_time(bool reminder) {
    if (reader_shown || (!list.check_mode && list.checked.empty())) {
        auto id = action_thread_id();
        if (!id)
            return;
        open_mailbox_time_for({std::move(*id)}, reminder, false);
        return;
    }
    // Drafts cannot be snoozed or reminded: a checked draft refuses the whole selection.
    if (std::any_of(list.checked.begin(), list.checked.end(), names_draft))
        return;
    open_mailbox_time_for(target_ids(), false, true);
}

void MailApp::open_mailbox_time_for(std::vector<std::string> ids, bool reminder, bool selection) {
    if (changing_account() || !connected || ids.empty())
        return;
    if (std::any_of(ids.begin(), ids.end(), names_draft) || modal_open() || !account_id)
        return;

    using parvex_protocol::snapshot::ReminderRule;
    std::optional<ReminderRule> rule;
    const std::string& first = ids.front();
    if (const auto* open = conversation.open_thread();
        reader_shown && open && open->id == first && open->reminder)
        rule = open->reminder->rule;
    if (!rule && current_list_snapshot()) {
        const auto& rows = rows_shown();
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const auto& row) { return row.id == first && row.reminder; });
        if (it != rows.end())
            rule = it->reminder->rule;
    }
    // The row under the picker stays as it is while the picker is up.
    clear_hover_target();
    open_time_picker(
        *account_id,
        search::TimeTarget{search::TimeTarget::Kind::Threads, selection, std::move(ids), {}, false},
        rule.value_or(reminder ? ReminderRule::IfNoReply : ReminderRule::Always));
}

void MailApp::open_time_picker(std::string account, search::TimeTarget target,
                               parvex_protocol::snapshot::ReminderRule rule) {
    // Opening another picker replaces the one shown; its late answers find it gone.
    time_picker = std::make_shared<search::TimePicker>(
        search::TimePicker{std::move(account), std::move(target), rule});
    hide_html();
    query_time_picker(time_picker, std::nullopt);
    redraw();
}

}  // namespace parvex_client::app
