#include "parvex_model/snooze.hpp"

#include <algorithm>
#include <set>

#include "parvex_model/unicode_text.hpp"

namespace parvex_model::snooze {

namespace {

using labels::LabelType;
using labels::MailLabel;
using unicode_text::lowercase;

bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

const std::string& snooze_name_lower() {
    static const std::string name = lowercase(kSnoozeLabelName);
    return name;
}

}  // namespace

bool is_app_label_name(std::string_view name) {
    static const std::string app = lowercase(kAppLabelName);
    std::string lower = lowercase(name);
    return lower == snooze_name_lower() || lower == app;
}

std::optional<std::string> snooze_label_id(const std::vector<MailLabel>& directory) {
    for (const auto& label : directory)
        if (label.type == LabelType::User && lowercase(label.name) == snooze_name_lower())
            return label.id;
    return std::nullopt;
}

std::vector<MailLabel> visible_labels(const std::vector<MailLabel>& directory) {
    std::vector<MailLabel> out;
    for (const auto& label : directory)
        if (!is_app_label_name(label.name))
            out.push_back(label);
    return out;
}

std::string demo_label_id(std::string_view name) {
    std::string lower = lowercase(name);
    std::replace(lower.begin(), lower.end(), '/', '-');
    return std::string(kDemoLabelPrefix) + lower;
}

std::vector<MailLabel> with_labels(const std::vector<MailLabel>& existing,
                                   const std::vector<MailLabel>& added) {
    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> ids;
    for (const auto& label : added) {
        names.insert(lowercase(label.name));
        ids.insert(label.id);
    }
    std::vector<MailLabel> out;
    out.reserve(existing.size() + added.size());
    for (const auto& label : existing)
        if (ids.count(label.id) == 0 && names.count(lowercase(label.name)) == 0)
            out.push_back(label);
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

bool carries_label(const mail::Thread& thread, std::string_view id) {
    return std::any_of(thread.messages.begin(), thread.messages.end(), [&](const mail::Message& m) {
        return contains(m.effective_labels(thread.labels), id);
    });
}

SnoozeLabelChange with_snooze_label(const std::optional<std::string>& label, mail::Thread thread,
                                    std::vector<std::string> add, std::vector<std::string> remove) {
    if (!label)
        return {std::move(thread), std::move(add), std::move(remove)};
    const std::string& id = *label;
    if (!thread.snoozed_until) {
        if (!carries_label(thread, id) && !contains(add, id))
            return {std::move(thread), std::move(add), std::move(remove)};
        std::erase(add, id);
        if (!contains(remove, id))
            remove.push_back(id);
        return {labels::change_labels(thread, {}, {id}), std::move(add), std::move(remove)};
    }
    bool all_carry = std::all_of(
        thread.messages.begin(), thread.messages.end(),
        [&](const mail::Message& m) { return contains(m.effective_labels(thread.labels), id); });
    if (thread.messages.empty() || all_carry)
        return {std::move(thread), std::move(add), std::move(remove)};
    if (!contains(add, id))
        add.push_back(id);
    std::erase(remove, id);
    return {labels::change_labels(thread, {id}, {}), std::move(add), std::move(remove)};
}

}  // namespace parvex_model::snooze
