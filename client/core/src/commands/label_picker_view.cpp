#include "parvex_client/commands/label_picker_view.hpp"

#include <algorithm>
#include <set>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/commands/palette.hpp"

namespace parvex_client::commands {
namespace {

const char* label_mode_hint(Picker::Mode mode) {
    switch (mode) {
        case Picker::Mode::Move:
            return "\u2191 \u2193 choose \u00b7 Enter moves out of Inbox \u00b7 Undo is available.";
        case Picker::Mode::GoTo:
            return "\u2191 \u2193 choose \u00b7 Enter opens the label.";
        default:
            return "\u2191 \u2193 choose \u00b7 Enter toggles label \u00b7 Applied labels are "
                   "removed; mixed labels apply to all.";
    }
}

}  // namespace

LabelPickerModel label_picker_model(const app::MailApp& app, double width, double height) {
    LabelPickerModel m;
    const auto& picker = app.picker;
    if (!picker || !picker->label_state)
        return m;
    m.open = true;
    m.mode = picker->mode;
    m.title = picker->title;
    m.hint = label_mode_hint(picker->mode);
    m.query = picker->query;
    const auto place = picker_dialog_place(false, width, height);
    m.top = place.top;
    m.width = place.width;
    const std::size_t n = picker->targets.size();
    if (n > 0)
        m.selected_text = std::to_string(n) + " selected";
    paging::SelectionStats stats;
    if (n > 0)
        stats = app.stats_for_ids(
            std::set<std::string>(picker->targets.begin(), picker->targets.end()));
    m.creating = picker->creating;
    m.loading = picker->loading || picker->results_query != picker->query;
    const auto rows = app.label_picker_rows();
    m.rows.reserve(rows.size());
    for (const auto& [id, text] : rows) {
        LabelRowModel row;
        row.id = id;
        const bool create = id == "create";
        row.text = text;
        if (create && picker->mode == Picker::Mode::Label)
            row.text += " and Apply";
        else if (create && picker->mode == Picker::Mode::Move)
            row.text += " and Move";
        std::uint64_t count = 0;
        if (!create) {
            if (auto it = stats.label_counts.find(id.substr(6)); it != stats.label_counts.end())
                count = it->second;
        }
        const bool applied = n > 0 && count == n;
        row.emphasised = count > 0 || create;
        row.icon = applied     ? icons::IconName::kCheckboxOn
                   : count > 0 ? icons::IconName::kCheckboxMixed
                               : icons::IconName::kLabel;
        if (applied)
            row.hint = "Applied";
        else if (count > 0)
            row.hint = std::to_string(count) + " of " + std::to_string(n);
        row.disabled = picker->creating;
        m.rows.push_back(std::move(row));
    }
    if (!m.rows.empty()) {
        const std::string highlighted = picker->highlighted.value_or(m.rows.front().id);
        const auto it = std::find_if(m.rows.begin(), m.rows.end(),
                                     [&](const auto& r) { return r.id == highlighted; });
        (it != m.rows.end() ? *it : m.rows.front()).highlighted = true;
    }
    m.empty_text = app.snapshot && app.snapshot->busy ? "Loading labels\u2026"
                                                      : "Type a name to create your first label.";
    if (picker->error)
        m.error = picker->error;
    return m;
}

}  // namespace parvex_client::commands
