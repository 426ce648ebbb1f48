#include "parvex_client/inbox/chrome.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "parvex_client/inbox/list_layout.hpp"
#include "parvex_client/rpc/errors.hpp"
#include "parvex_client/sync_problem/sync_problem.hpp"
#include "parvex_protocol/snapshot.hpp"
#include "parvex_theme/color.hpp"

namespace parvex_client::inbox {
namespace {

using icons::IconName;
using kit::Role;
namespace colors = parvex_theme::colors;

std::string_view trimmed(std::string_view s) {
    return rpc::trim_unicode(s);
}

float contrast_of(colors::Hsla a, colors::Hsla b) {
    return parvex_theme::color::contrast(colors::eight_bit(a), colors::eight_bit(b));
}

}  // namespace

TitleBarContent title_bar_content(bool select_mode, std::size_t checked, bool draft_view,
                                  bool search_open, std::string_view typed_query,
                                  std::string_view running_query) {
    const std::string_view typed = trimmed(typed_query);
    const bool query_runs = !typed.empty() && typed == trimmed(running_query);
    if ((select_mode || checked > 0) && !draft_view && (!search_open || query_runs))
        return TitleBarContent::kBulkBar;
    if (search_open)
        return TitleBarContent::kSearchToolbar;
    return TitleBarContent::kNavigation;
}

bool list_body_shown(bool search_open, std::string_view typed_query,
                     std::string_view running_query) {
    if (!search_open)
        return true;
    const std::string_view typed = trimmed(typed_query);
    return !typed.empty() && typed == trimmed(running_query);
}

NavigationView navigation_view(const NavigationInputs& in) {
    NavigationView v;
    const bool searching = !trimmed(in.query).empty();
    v.tabs = in.folder == "Inbox" && !searching;
    if (v.tabs && in.splits) {
        for (std::size_t i = 0; i < in.splits->size(); ++i) {
            const auto& option = (*in.splits)[i];
            SplitTab tab;
            tab.id = option.id;
            tab.name = option.name;
            if (option.count > 0)
                tab.count = std::to_string(option.count);
            tab.selected = option.id == in.split;
            if (tab.selected && !v.selected_tab)
                v.selected_tab = i;
            v.split_tabs.push_back(std::move(tab));
        }
    }
    v.title = in.title;
    v.count = count_text(in.folder, in.count, searching);
    v.title_padding = in.sidebar_shown ? 10 : 4;
    v.unmute = in.folder == "Muted";
    v.unmute_disabled = in.total == 0 || !in.has_target;
    v.filter_and_select = !is_draft_view(in.folder);
    return v;
}

std::optional<std::size_t> tab_key_target(std::string_view key, std::size_t index,
                                          std::size_t count, bool modifiers, bool repeat) {
    if (modifiers || repeat || count == 0)
        return std::nullopt;
    index = std::min(index, count - 1);
    if (key == "right")
        return (index + 1) % count;
    if (key == "left")
        return (index + count - 1) % count;
    if (key == "home")
        return 0;
    if (key == "end")
        return count - 1;
    return std::nullopt;
}

std::pair<colors::Hsla, colors::Hsla> split_tab_fills(colors::Hsla background,
                                                      colors::Hsla tab_fill, colors::Hsla tab_ink) {
    const colors::Hsla half = colors::mix(background, tab_fill, 0.5f);
    if (contrast_of(half, background) >= 1.03f && contrast_of(tab_fill, half) >= 1.03f)
        return {tab_fill, half};
    colors::Hsla selected = tab_ink;
    for (int k = 0; k < 200; ++k) {
        const colors::Hsla c = colors::mix(tab_fill, tab_ink, static_cast<float>(k) / 200.0f);
        if (contrast_of(c, background) >= 1.0822241f) {
            selected = c;
            break;
        }
    }
    const float target = std::sqrt(contrast_of(selected, background));
    colors::Hsla hover = selected;
    for (int k = 0; k < 200; ++k) {
        const colors::Hsla c = colors::mix(background, selected, static_cast<float>(k) / 200.0f);
        if (contrast_of(c, background) >= target) {
            hover = c;
            break;
        }
    }
    return {selected, hover};
}

BulkBarView bulk_bar_view(const BulkInputs& in) {
    BulkBarView v;
    v.margin_left = -14 * in.sidebar_fraction;
    const bool none = in.checked == 0;
    const auto every = [&](std::uint64_t count) { return !none && count == in.checked; };
    if (none)
        v.select_icon = IconName::kCheckbox;
    else if (in.checked >= in.conversation_total)
        v.select_icon = IconName::kCheckboxOn;
    else
        v.select_icon = IconName::kCheckboxMixed;
    v.select_icon_role = none ? Role::kMutedText : Role::kForeground;

    const bool all_starred = every(in.starred);
    const bool any_unread = in.unread > 0;
    const bool all_spam = every(in.spam);
    v.buttons = {
        {"bulk-archive", std::string(done_label(in.form)), "e", IconName::kDone, "done", false,
         none},
        {"bulk-remind", "Remind Me", "h", IconName::kRemind, "snooze", false, none},
        {"bulk-label", "Apply Label", "l", IconName::kLabel, "labels", false, none},
        {"bulk-star", all_starred ? "Unstar" : "Star", "s",
         all_starred ? IconName::kStarFill : IconName::kStar, "star", false, none},
        {"bulk-read", any_unread ? "Mark as Read" : "Mark as Unread", "u",
         any_unread ? IconName::kMarkRead : IconName::kUnread, "read", false, none},
        {"bulk-spam", all_spam ? "Not Spam" : "Mark as Spam", "!", IconName::kSpam, "spam",
         !all_spam, none},
        {"bulk-trash", "Trash", "#", IconName::kTrash, "trash", true, none},
    };
    v.more_disabled = none;
    v.select_menu_open = in.menu == BulkMenu::kSelect;
    v.more_menu_open = in.menu == BulkMenu::kMore;
    v.select_rows = {
        {"select-all", "All", "cmd-shift-a", std::nullopt, "check-all", false, "All"},
        {"select-from-here", "All From Here", "cmd-a", std::nullopt, "check-from-here", false,
         "All From Here"},
        {"select-none", "None", std::nullopt, std::nullopt, "", false, "None"},
    };
    const std::string mute = every(in.muted) ? "Unmute" : "Mute";
    v.more_rows = {
        {"bulk-move", "Move to Label", "v", std::nullopt, "move", false, "Move to Label"},
        {"bulk-remove-labels", "Remove All Labels", "shift-y", std::nullopt, "remove-all-labels",
         false, "Remove All Labels"},
        {"bulk-mute", mute, "shift-m", std::nullopt, "mute", false, mute},
    };
    v.count = std::to_string(in.checked) + " selected";
    return v;
}

std::vector<MenuRow> row_menu_rows(const ThreadRow* single, DoneForm form, std::size_t targets,
                                   std::uint64_t unread, std::uint64_t starred, std::uint64_t muted,
                                   std::uint64_t spam) {
    const auto every = [&](std::uint64_t count) { return targets > 0 && count == targets; };
    const std::string noun = targets == 1 ? "Conversation" : "Conversations";
    const auto row = [](std::string id, std::string label, std::string command) {
        MenuRow r;
        r.id = std::move(id);
        r.accessibility_label = label;
        r.label = std::move(label);
        r.command = std::move(command);
        return r;
    };
    std::vector<MenuRow> rows;
    if (targets == 1 && single) {
        const DoneForm own = row_done_form(form, *single);
        rows.push_back(row("row-done", std::string(done_label(own)),
                           own == DoneForm::kNotDone ? "not-done" : "done"));
    } else {
        rows.push_back(row("row-done", std::string(done_label(form)), "done"));
    }
    rows.push_back(row("row-remind", "Remind Me", "snooze"));
    rows.push_back(row("row-star", every(starred) ? "Unstar" : "Star", "star"));
    rows.push_back(row("row-read", unread > 0 ? "Mark as Read" : "Mark as Unread", "read"));
    rows.push_back(row("row-label", "Apply Label", "labels"));
    rows.push_back(row("row-move", "Move to Label", "move"));
    rows.push_back(row("row-mute", (every(muted) ? "Unmute " : "Mute ") + noun, "mute"));
    rows.push_back(row("row-spam", every(spam) ? "Not Spam" : "Mark as Spam", "spam"));
    rows.push_back(row("row-trash", "Trash " + noun, "trash"));
    return rows;
}

FilterControlView filter_control_view(const ViewFilters& filters, bool menu_open,
                                      bool switching_account) {
    FilterControlView v;
    const struct {
        const char* id;
        const char* label;
        IconName icon;
        bool active;
        const char* command;
    } table[] = {
        {"filter-unread", "Unread", IconName::kUnread, filters.unread, "filter-unread"},
        {"filter-starred", "Starred", IconName::kStar, filters.starred, "filter-starred"},
        {"filter-attachments", "Has Attachment", IconName::kAttach, filters.attachments,
         "filter-attachments"},
    };
    for (const auto& e : table) {
        MenuRow row;
        row.id = e.id;
        row.label = e.label;
        row.icon = e.icon;
        row.command = e.command;
        row.active = e.active;
        row.accessibility_label =
            std::string(e.active ? "Clear" : "Show") + " " + e.label + " Filter";
        if (e.active) {
            if (!v.active_names.empty())
                v.active_names += ", ";
            v.active_names += e.label;
        }
        v.rows.push_back(std::move(row));
    }
    v.active = filters.any();
    v.trigger_icon = v.active ? IconName::kFilterFill : IconName::kFilter;
    v.trigger_selected = v.active || menu_open;
    v.trigger_disabled = switching_account;
    v.menu_open = menu_open;
    if (v.active)
        v.clear_label = "Clear " + v.active_names + " Filter";
    return v;
}

std::vector<TextRange> operator_ranges(std::string_view query) {
    std::vector<TextRange> ranges;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && query[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < query.size() && query[i] != ' ')
            ++i;
        const std::string_view word = query.substr(start, i - start);
        std::size_t k = 0;
        if (k < word.size() && word[k] == '-')
            ++k;
        const std::size_t letters = k;
        while (k < word.size() &&
               (std::isalpha(static_cast<unsigned char>(word[k])) != 0 || word[k] == '_'))
            ++k;
        if (k > letters && k < word.size() && word[k] == ':')
            ranges.push_back({start, i});
    }
    return ranges;
}

bool tint_query(std::string_view query, double text_width, double input_width) {
    return !operator_ranges(query).empty() && text_width + 2 < input_width;
}

PagingFooter paging_footer(bool draft_view, std::uint64_t window_start, bool has_list,
                           bool has_more) {
    PagingFooter f;
    if (!draft_view)
        return f;
    f.shown = window_start > 0 || (has_list && has_more);
    f.previous_disabled = window_start == 0;
    f.next_disabled = !(has_list && has_more);
    return f;
}

std::uint64_t page_start(std::uint64_t window_start, bool next) {
    if (next)
        return window_start + kWindowRows;
    return window_start < kWindowRows ? 0 : window_start - kWindowRows;
}

namespace {

SyncProblem strip_problem(const sync_problem::SyncProblem& problem, const std::string& reason) {
    using Kind = sync_problem::SyncProblem::Kind;
    SyncProblem p;
    switch (problem.kind) {
        case Kind::SignInAgain:
            p.kind = SyncProblemKind::kSignIn;
            break;
        case Kind::Blocked:
            p.kind = SyncProblemKind::kBlocked;
            break;
        case Kind::Unreachable:
            p.kind = SyncProblemKind::kRetry;
            p.muted = true;
            break;
        case Kind::EngineStopped:
            p.kind = SyncProblemKind::kEngineStopped;
            break;
    }
    auto [first, second] = problem.lines(reason);
    p.message = std::move(first);
    if (second)
        p.second = std::string(*second);
    const auto b = sync_problem::button(problem.kind);
    p.action = std::string(b.label);
    p.button_id = std::string(b.id);
    p.icon = b.icon;
    if (b.tooltip)
        p.tooltip = std::string(*b.tooltip);
    return p;
}

}  // namespace

std::optional<SyncProblem> snapshot_problem(const parvex_protocol::snapshot::Snapshot& s) {
    const auto problem = sync_problem::snapshot_problem(s);
    if (!problem)
        return std::nullopt;
    return strip_problem(*problem, sync_problem::reason(true, {}, &s));
}

std::optional<SyncProblem> list_sync_problem(bool connected, std::string_view status,
                                             const parvex_protocol::snapshot::Snapshot* shown) {
    const auto problem = sync_problem::window_problem(connected, shown != nullptr, shown);
    if (!problem)
        return std::nullopt;
    return strip_problem(*problem, sync_problem::reason(connected, status, shown));
}

EmptyState empty_state(const EmptyInputs& in) {
    EmptyState e;
    const std::string& f = in.folder;
    const bool gmail = in.mode == "gmail";
    const bool filtered = in.filters.any();
    if (f == "Drafts" && !in.search)
        e.title = "No drafts";
    else if (f == "Scheduled" && !in.search)
        e.title = "No scheduled messages";
    else if (in.search && in.search_status == "ready")
        e.title = "No results";
    else if (in.search && (in.search_status == "waiting" || in.search_status == "loading") && gmail)
        e.title = "Searching Gmail…";
    else if (in.search)
        e.title = "No downloaded matches";
    else if (filtered)
        e.title = "No matching conversations";
    else if (f == "Sent")
        e.title = "No sent mail";
    else if (f == "Spam")
        e.title = "No spam";
    else if (f == "Inbox")
        e.title =
            in.split == "All" && (!gmail || in.inbox_complete) ? "Inbox Zero" : "No conversations";
    else if (f == "Muted")
        e.title = "No muted conversations";
    else if (f == "Trash")
        e.title = "Trash is empty";
    else if (f == "Starred")
        e.title = "No starred conversations";
    else if (f == "Snoozed")
        e.title = "Nothing snoozed";
    else if (f == "Archive")
        e.title = "Nothing in Done";
    else if (f == "All Mail")
        e.title = "No downloaded mail";
    else if (f == "Reminders")
        e.title = "No reminders";
    else
        e.title = "No conversations with this label";

    std::string split_name = in.split;
    if (in.splits) {
        for (const auto& option : *in.splits) {
            if (option.id == in.split) {
                split_name = option.name;
                break;
            }
        }
    }
    if (filtered)
        e.hint.reset();
    else if (f == "Drafts" && !in.search)
        e.hint = "Hit C to compose a message.";
    else if (f == "Scheduled" && !in.search)
        e.hint = "Choose Send Later when composing a message.";
    else if (in.search)
        e.hint = "Search includes senders, subjects, and message content.";
    else if (f == "Inbox" && in.split != "All")
        e.hint = "The " + split_name +
                 " filter is active. Choose All to see every downloaded Inbox conversation.";
    else if (f == "All Mail")
        e.hint = gmail
                     ? std::optional<std::string>("Search to find mail outside your offline cache.")
                     : std::nullopt;
    else if (gmail && !in.inbox_complete)
        e.hint = "Older mail is still downloading. Search to find a specific conversation.";

    e.more_results = in.search && in.search_status == "ready" && in.next_page;
    return e;
}

}  // namespace parvex_client::inbox
