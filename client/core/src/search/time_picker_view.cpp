#include "parvex_client/search/time_picker_view.hpp"

#include <algorithm>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/search/time_picker.hpp"

namespace parvex_client::search {

TimeTexts time_texts(const TimeTarget& target) {
    if (target.kind == TimeTarget::Kind::Composer && target.send_later)
        return {"Send Later", "Schedule Send",
                "Keep Parvex running and online. If it is closed, delivery waits until you "
                "reopen it."};
    if (target.kind == TimeTarget::Kind::Composer)
        return {"Remind Me", "Set Reminder",
                "\u2191 \u2193 choose \u00b7 Enter sets reminder \u00b7 Returns to Inbox while "
                "Parvex is running, or when you reopen it."};
    return {"Remind Me", "Set Reminder",
            "\u2191 \u2193 choose \u00b7 Enter sets reminder \u00b7 Labelled Parvex/Snoozed in "
            "Gmail until it returns."};
}

TimePickerModel time_picker_model(const app::MailApp& app, double width, double height) {
    TimePickerModel m;
    if (!app.time_picker_shown())
        return m;
    const TimePicker& picker = *app.time_picker;
    const auto texts = time_texts(picker.target);
    m.shown = true;
    m.title = texts.title;
    m.confirm = texts.confirm;
    m.hint = texts.hint;
    m.composer = picker.target.kind == TimeTarget::Kind::Composer;
    m.conditions = m.composer ? !picker.target.send_later : !picker.target.checked;
    m.rule = picker.rule;
    if (m.conditions)
        m.description = picker.rule == parvex_protocol::snapshot::ReminderRule::Always
                            ? "Remind me even if someone replies."
                            : "Remind me only if nobody replies.";
    m.interpreted = picker.interpreted;
    m.interpreted_error = !picker.chosen_at.has_value();
    m.presets.reserve(picker.presets.size());
    for (std::size_t i = 0; i < picker.presets.size(); ++i) {
        const auto& preset = picker.presets[i];
        m.presets.push_back({preset.label, preset.formatted, picker.selected == i});
    }
    m.error = picker.error;
    m.field = picker.field;
    m.disabled = app.time_picker_disabled();
    m.confirm_disabled = m.disabled || !picker.chosen_at;
    m.width = std::max(0.0, std::min(width - 40, 580.0));
    m.top = std::min(height * 0.16, 155.0);
    m.form_max_height = std::max(std::min(height - 135, 720.0) - 56, 120.0);
    return m;
}

}  // namespace parvex_client::search
