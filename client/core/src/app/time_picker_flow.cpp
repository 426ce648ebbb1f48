// The open time picker: asking the engine for its presets and for what typed text means, routing
// the answers back while they still belong to the picker in the slot, and carrying out a confirmed
// moment (a reminder or snooze, a scheduled send, the draft's own reminder).
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app_log.hpp"
#include "parvex_base/json_read.hpp"
#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/extras.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

constexpr parvex_diagnostics::Logger kTimeLog{"parvex_client::app::time_picker"};
constexpr std::string_view kTryAgain = "Something went wrong. Try again.";

// The moment as whole milliseconds, cut toward zero (a fraction never rounds up).
std::int64_t whole_milliseconds(double at) {
    return static_cast<std::int64_t>(std::trunc(at));
}

}  // namespace

bool MailApp::time_picker_shown() const {
    if (!time_picker)
        return false;
    if (time_picker->target.kind != search::TimeTarget::Kind::Composer)
        return true;
    return composer && composer->draft_id == time_picker->target.draft_id;
}

bool MailApp::time_picker_disabled() const {
    if (!time_picker || !connected || changing_account() || !account_id ||
        *account_id != time_picker->account_id)
        return true;
    if (time_picker->target.kind == search::TimeTarget::Kind::Composer) {
        if (!composer || composer->draft_id != time_picker->target.draft_id)
            return true;
        // A draft whose send or save is under way takes no new time.
        if (composer->request_in_flight || composer->queued || composer->pending_action ||
            composer->deleting || composer->closing)
            return true;
    }
    return false;
}

void MailApp::query_time_picker(const std::shared_ptr<search::TimePicker>& asking,
                                std::optional<std::pair<std::string, std::uint64_t>> query) {
    if (!asking || !account_id || *account_id != asking->account_id)
        return;
    const std::string account = asking->account_id;
    const std::string method = query ? "schedule.parse" : "schedule.presets";
    std::weak_ptr<search::TimePicker> weak = asking;
    auto slot = std::make_shared<CallbackSlot>();
    slot->callback = [weak, account, query, method](MailApp& app, const CallbackOutcome& outcome) {
        auto open = weak.lock();
        if (!open || open != app.time_picker || app.account_id != account)
            return;
        if (!outcome.value) {
            open->failed(query, rpc::user_error_message(outcome.error));
            app.redraw();
            return;
        }
        const nlohmann::json& result = *outcome.value;
        const auto it = result.is_object() ? result.find("accountId") : result.end();
        if (it == result.end() || !it->is_string() || it->get<std::string>() != account)
            return;
        std::optional<std::string> refused;
        if (!query) {
            auto read = parvex_base::json::read<parvex_protocol::extras::SchedulePresets>(result);
            if (!read.ok())
                refused = "Invalid mail engine response: " + read.error().to_string();
            else
                refused = open->presets_answered(std::move(read).value().presets);
        } else {
            // Stale answers change nothing, decodable or not.
            if (query->second == open->query_seq && query->first == open->field) {
                auto read = parvex_base::json::read<parvex_protocol::extras::ParsedTime>(result);
                if (!read.ok())
                    refused = "Invalid mail engine response: " + read.error().to_string();
                else
                    refused = open->parse_answered(query->first, query->second, read.value());
            }
        }
        if (refused) {
            // The reason stays out of the log: it may quote the typed text.
            kTimeLog.warn("rpc_response_apply_failed", {{"category", "rpc"},
                                                        {"method", method},
                                                        {"account_id", account},
                                                        {"outcome", "failed"},
                                                        {"error_kind", "response_decode"}});
            open->failed(query, std::string(kTryAgain));
        }
        app.redraw();
    };
    nlohmann::json params = {{"accountId", *account_id}};
    if (query)
        params["text"] = query->first;
    (void)dispatch_json(method, std::move(params), Intent::Callback{method, std::move(slot)});
}

void MailApp::time_picker_typed(std::string text) {
    if (!time_picker || time_picker->field == text)
        return;
    auto open = time_picker;
    if (auto parse = open->edit(std::move(text)))
        query_time_picker(open, std::make_pair(parse->text, parse->seq));
    redraw();
}

void MailApp::time_picker_choose(std::size_t index) {
    if (!time_picker || time_picker_disabled() || index >= time_picker->presets.size())
        return;
    time_picker->select(index);
    const auto& target = time_picker->target;
    // A scheduled send is confirmed with its button or Enter, never by the click alone.
    if (!(target.kind == search::TimeTarget::Kind::Composer && target.send_later))
        confirm_time_picker();
    redraw();
}

void MailApp::time_picker_move(int step) {
    if (!time_picker)
        return;
    time_picker->move_highlight(step);
    redraw();
}

void MailApp::time_picker_set_rule(parvex_protocol::snapshot::ReminderRule rule) {
    if (!time_picker || time_picker_disabled())
        return;
    time_picker->rule = rule;
    redraw();
}

void MailApp::confirm_time_picker() {
    if (!time_picker)
        return;
    const bool disabled = time_picker_disabled();
    auto event = time_picker->confirm(search::wall_milliseconds(ports_.clock.wall_now()), disabled);
    redraw();
    if (!event)
        return;
    // The checks again, as the moment is carried out: a refusal keeps the picker open.
    if (time_picker_disabled())
        return;
    search::TimePicker picked = *time_picker;
    time_picker.reset();
    carry_out_time(std::move(picked), event->at);
    ports_.window.close_dialog();
    redraw();
}

void MailApp::carry_out_time(search::TimePicker picked, double at) {
    const auto& target = picked.target;
    if (target.kind == search::TimeTarget::Kind::Composer) {
        if (target.send_later) {
            schedule_composer(whole_milliseconds(at));
        } else if (composer) {
            model::Reminder reminder;
            reminder.at = std::trunc(at);
            reminder.rule = std::string(parvex_protocol::snapshot::wire_name(picked.rule));
            composer->content.reminder = std::move(reminder);
            draft_changed();
        }
        return;
    }
    if (!target.checked && target.ids.size() == 1) {
        parvex_protocol::triage::RemindParams params;
        params.account_id = picked.account_id;
        params.thread_id = target.ids.front();
        params.at = whole_milliseconds(at);
        params.rule = picked.rule;
        request("thread.remind", params,
                Intent::RemindOrSnooze{picked.account_id, target.ids.front(),
                                       Box<Intent>(triage_intent({target.ids.front()}))});
        return;
    }
    // The rows still checked, in the picker's order; the others were let go meanwhile.
    std::vector<std::string> ids;
    for (const auto& id : target.ids) {
        if (!target.checked || list.checked.count(id) > 0)
            ids.push_back(id);
    }
    if (ids.empty() || !account_id)
        return;
    parvex_protocol::triage::SnoozeParams params;
    params.account_id = *account_id;
    params.thread_ids = ids;
    params.at = whole_milliseconds(at);
    request("thread.snooze", params, triage_intent(std::move(ids)));
}

void MailApp::dismiss_time_picker() {
    if (time_picker)
        time_picker.reset();
    redraw();
}

bool MailApp::drop_composer_time() {
    if (!time_picker || time_picker->target.kind != search::TimeTarget::Kind::Composer ||
        !composer || composer->draft_id != time_picker->target.draft_id)
        return false;
    time_picker.reset();
    redraw();
    return true;
}

}  // namespace parvex_client::app
