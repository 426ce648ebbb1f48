// The label pickers: Apply Label, Move To and Browse Labels. The engine finds the labels that
// match the typed query (one "label.query" per pause in typing); a chosen label is applied,
// removed, moved to or opened, and a typed name that matches no label can be created first.
#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_protocol/triage.hpp"

namespace parvex_client::app {
namespace {

using Mode = commands::Picker::Mode;
constexpr auto kLabelQueryDelay = std::chrono::milliseconds(40);

bool label_mode(Mode mode) {
    return mode == Mode::Label || mode == Mode::Move || mode == Mode::GoTo;
}

std::string label_picker_title(Mode mode) {
    switch (mode) {
        case Mode::Label:
            return "Apply Label";
        case Mode::Move:
            return "Move To";
        case Mode::GoTo:
            return "Browse Labels";
        case Mode::Commands:
            break;
    }
    return "Commands";
}

}  // namespace

std::vector<commands::Picker::CatalogEntry> MailApp::label_catalog() const {
    std::vector<commands::Picker::CatalogEntry> out;
    if (!snapshot)
        return out;
    out.reserve(snapshot->labels.size());
    for (const auto& label : snapshot->labels) {
        out.push_back(
            {label.id, label.name,
             label.type == parvex_protocol::snapshot::LabelType::System ? "system" : "user"});
    }
    return out;
}

void MailApp::show_label_picker(Mode mode) {
    if (changing_account() || modal_open() || !label_mode(mode))
        return;
    auto targets = target_ids();
    if (targets.empty())
        mode = Mode::GoTo;
    hide_html();
    clear_hover_target();
    auto opened = std::make_shared<commands::Picker>();
    opened->mode = mode;
    opened->title = label_picker_title(mode);
    opened->label_state = true;
    opened->loading = true;
    opened->account_id = account_id;
    opened->catalog = label_catalog();
    opened->targets = std::move(targets);
    opened->targets_from_selection = !list.checked.empty() && !reader_shown;
    opened->context_label = "Commands";
    opened->focus_pending = true;
    picker = std::move(opened);
    refresh_label_choices(true);
    redraw();
}

void MailApp::refresh_label_choices(bool force) {
    if (!picker || !picker->label_state || picker->closed)
        return;
    if (!picker->account_id) {
        picker->loading = false;
        picker->error = "Select an account first.";
        redraw();
        return;
    }
    ++picker->query_sequence;
    if (picker->results_query != picker->query)
        picker->labels.clear();
    picker->loaded = false;
    picker->loading = true;
    picker->refresh_pending = picker->refresh_pending || force;
    picker->error.reset();
    // Each keystroke restarts the delay: one request per pause in typing.
    picker->query_due = now() + kLabelQueryDelay;
    ++picker->redraws;
    redraw();
}

bool MailApp::sync_label_picker(Instant at) {
    if (!picker || !picker->label_state)
        return false;
    auto& p = *picker;
    if (p.closed)
        return false;
    // The mailbox it was opened over must still be the one shown.
    if (p.account_id != account_id || changing_account()) {
        p.closed = true;
        ++p.query_sequence;
        p.loaded = p.loading = p.creating = false;
        p.query_due.reset();
        p.error = "Mailbox changed. Close and reopen labels.";
        ++p.redraws;
        return false;
    }
    if (!connected) {
        if (!p.engine_stopped)
            ++p.query_sequence;
        p.engine_stopped = true;
        p.loaded = p.loading = p.creating = false;
        p.query_due.reset();
        p.error = "Parvex's mail engine stopped. Restart it to refresh labels before choosing.";
        ++p.redraws;
        return false;
    }
    if (p.engine_stopped) {
        p.engine_stopped = false;
        refresh_label_choices(true);
    } else if (auto now_catalog = label_catalog(); now_catalog != p.catalog) {
        // A label renamed, added or removed meanwhile: ask again for the same text.
        p.catalog = std::move(now_catalog);
        refresh_label_choices(false);
    }
    if (!p.query_due)
        return false;
    if (at < *p.query_due)
        return true;
    p.query_due.reset();
    const bool refresh_wanted = std::exchange(p.refresh_pending, false);
    parvex_protocol::triage::LabelQueryParams params;
    params.account_id = *p.account_id;
    params.query = p.query;
    if (refresh_wanted)
        params.refresh = true;
    request("label.query", params,
            Intent::LabelQuery{*p.account_id, p.query, picker, p.query_sequence});
    return false;
}

std::vector<std::pair<std::string, std::string>> MailApp::label_picker_rows() const {
    if (!picker || !picker->label_state)
        return {};
    return picker->label_choices();
}

void MailApp::set_label_picker_query(std::string query) {
    if (!picker || !picker->label_state || picker->query == query)
        return;
    picker->query = std::move(query);
    picker->highlighted.reset();
    refresh_label_choices(false);
}

void MailApp::set_label_picker_mode(Mode mode) {
    if (!picker || !picker->label_state || !label_mode(mode) || picker->mode == mode)
        return;
    picker->mode = mode;
    picker->title = label_picker_title(mode);
    ++picker->redraws;
    redraw();
}

void MailApp::move_label_highlight(int step) {
    if (!picker || !picker->label_state)
        return;
    const auto rows = label_picker_rows();
    if (rows.empty())
        return;
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    std::ptrdiff_t at = 0;  // the first row shows highlighted while none is chosen
    if (picker->highlighted) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            return r.first == *picker->highlighted;
        });
        if (it != rows.end())
            at = it - rows.begin();
    }
    at = ((at + step) % n + n) % n;
    picker->highlighted = rows[static_cast<std::size_t>(at)].first;
    ++picker->redraws;
    redraw();
}

void MailApp::choose_label_row(std::optional<std::string> id) {
    if (!picker || !picker->label_state)
        return;
    const auto rows = label_picker_rows();
    if (!id) {
        const auto it =
            picker->highlighted
                ? std::find_if(rows.begin(), rows.end(),
                               [&](const auto& r) { return r.first == *picker->highlighted; })
                : rows.end();
        if (it != rows.end())
            id = it->first;
        else if (!rows.empty())
            id = rows.front().first;
    }
    if (!id ||
        std::none_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == *id; }))
        return;
    auto chosen = picker;  // kept: closing the dialog drops MailApp's handle
    auto& p = *chosen;
    if (p.creating || p.closed || p.loading || !p.account_id)
        return;
    if (account_id != p.account_id || changing_account() || !connected)
        return;
    const Mode mode = p.mode;
    std::vector<std::string> targets = p.targets;
    if (p.targets_from_selection)
        std::erase_if(targets, [&](const std::string& t) { return !list.checked.contains(t); });
    if (mode != Mode::GoTo && targets.empty())
        return;
    Intent follow = mode == Mode::Move ? triage_intent(targets) : Intent(Intent::Mutation{});
    p.creating = true;
    p.error.reset();

    if (*id == "create") {
        const std::string name(rpc::trim_unicode(p.query));
        parvex_protocol::triage::LabelCreateParams params;
        params.account_id = *p.account_id;
        params.name = name;
        request("label.create", params,
                Intent::PickerLabelCreate{*p.account_id, targets, chosen,
                                          static_cast<std::uint8_t>(mode),
                                          Box<Intent>(std::move(follow))});
        ++p.redraws;
        redraw();
        return;
    }

    const std::string label_id = id->substr(6);
    std::uint64_t carrying = 0;
    if (!targets.empty()) {
        const auto stats = stats_for_ids(std::set<std::string>(targets.begin(), targets.end()));
        if (auto it = stats.label_counts.find(label_id); it != stats.label_counts.end())
            carrying = it->second;
    }
    const bool all_carry = !targets.empty() && carrying == targets.size();
    p.closed = true;
    p.creating = false;
    close_picker();
    if (mode == Mode::GoTo) {
        go_to_folder("label:" + label_id);
        redraw();
        return;
    }
    list.clear_checked();
    parvex_protocol::triage::ThreadLabelParams params;
    params.account_id = *p.account_id;
    params.thread_ids = targets;
    params.label_id = label_id;
    params.action = mode == Mode::Move ? "move" : all_carry ? "remove" : "apply";
    request("thread.label", params, std::move(follow));
    redraw();
}

}  // namespace parvex_client::app
