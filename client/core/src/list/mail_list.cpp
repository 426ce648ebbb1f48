#include "parvex_client/list/mail_list.hpp"

#include <algorithm>

#include "parvex_protocol/rows.hpp"

namespace parvex_client::list {
namespace {

void take_one(std::uint64_t& count) {
    if (count > 0)
        --count;
}

bool is_spam(const parvex_protocol::snapshot::ThreadRow& row) {
    return std::find(row.labels.begin(), row.labels.end(), "SPAM") != row.labels.end();
}

}  // namespace

void CheckedSummary::remove(const parvex_protocol::snapshot::ThreadRow& row) {
    if (row.unread)
        take_one(unread);
    if (row.starred)
        take_one(starred);
    if (row.important)
        take_one(important);
    if (row.muted)
        take_one(muted);
    if (is_spam(row))
        take_one(spam);
    for (const auto& label : row.active_labels) {
        auto it = labels.find(label);
        if (it == labels.end())
            continue;
        take_one(it->second);
        if (it->second == 0)
            labels.erase(it);
    }
}

void CheckedSummary::add(const parvex_protocol::snapshot::ThreadRow& row) {
    unread += row.unread;
    starred += row.starred;
    important += row.important;
    muted += row.muted;
    spam += is_spam(row);
    for (const auto& label : row.active_labels)
        ++labels[label];
}

void CheckedSummary::replace(const parvex_protocol::snapshot::ThreadRow& old_row,
                             const parvex_protocol::snapshot::ThreadRow& new_row) {
    remove(old_row);
    add(new_row);
}

void MailList::clear_checked() {
    checked.clear();
    checked_summary = {};
    check_mode = false;
    bulk_menu.reset();
    ++selection_generation;
}

void MailList::retain_checked(const std::set<std::string>& ids) {
    // Nothing checked: select mode entered before checking a row stays on.
    if (checked.empty())
        return;
    std::erase_if(checked, [&](const std::string& id) { return !ids.contains(id); });
    if (checked.empty())
        clear_checked();
}

}  // namespace parvex_client::list
