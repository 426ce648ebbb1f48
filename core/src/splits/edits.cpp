// Split edits in the account's mail preferences: saving, showing and hiding, removing,
// reordering, icons, and the inbox split selection.
#include "parvex_core/splits/frames.hpp"

#include <parvex_model/split_icons.hpp>
#include <parvex_model/triage.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>

namespace parvex_core::engine {

using parvex_model::preferences::CustomSplit;
using parvex_model::preferences::MailPreferences;
using parvex_store::StoreResult;

namespace {

constexpr std::string_view kSplitsChanged = "Your splits changed. Try again.";
constexpr std::string_view kCustomPrefix = "custom:";

EngineResult<void> split_refusal_of(EngineResult<bool> accepted) {
    if (!accepted.ok())
        return parvex_base::Err{std::move(accepted).error()};
    if (!*accepted)
        return parvex_base::Err{EngineError::user_facing(std::string(kSplitsChanged))};
    return {};
}

}  // namespace

Task<EngineResult<void>> Engine::save_split(std::string account_id, CustomSplit split,
                                            bool keep_icon) {
    namespace text = parvex_model::unicode_text;
    if (auto refused = parvex_model::triage::validate_split_query(split.query))
        co_return parvex_base::Err{EngineError::user_facing(std::string(*refused))};
    split.name = std::string(text::trim(split.name));
    if (split.name.empty())
        co_return parvex_base::Err{EngineError::user_facing("Enter a split name.")};
    split.query = std::string(text::trim(split.query));
    if (split.icon && !parvex_model::split_icons::valid_split_icon(*split.icon))
        split.icon.reset();
    std::function<StoreResult<void>(MailPreferences&)> change =
        [split, keep_icon](MailPreferences& prefs) -> StoreResult<void> {
        auto it = std::find_if(prefs.splits.begin(), prefs.splits.end(),
                               [&](const CustomSplit& s) { return s.id == split.id; });
        if (it == prefs.splits.end()) {
            CustomSplit added = split;
            if (keep_icon)
                added.icon.reset();
            prefs.splits.push_back(std::move(added));
        } else {
            auto icon = keep_icon ? it->icon : split.icon;
            *it = split;
            it->icon = std::move(icon);
        }
        return {};
    };
    auto updating = update_preferences<void>(std::move(account_id), std::move(change));
    co_return co_await std::move(updating);
}

Task<EngineResult<void>> Engine::show_split(std::string account_id, std::string split_id,
                                            bool show) {
    if (split_id != "Other" && split_id != "Important")
        co_return parvex_base::Err{EngineError::user_facing("That split always shows.")};
    std::function<StoreResult<void>(MailPreferences&, std::optional<std::string>&)> change =
        [split_id, show](MailPreferences& prefs,
                         std::optional<std::string>& selection) -> StoreResult<void> {
        std::erase(prefs.hidden_splits, split_id);
        if (!show) {
            if (selection && *selection == split_id)
                selection = "All";
            prefs.hidden_splits.push_back(split_id);
        }
        return {};
    };
    auto updating = update_splits<void>(account_id, std::move(change));
    auto updated = co_await std::move(updating);
    if (updated.ok())
        changed(account_id);
    co_return updated;
}

Task<EngineResult<void>> Engine::remove_split(std::string account_id, std::string id) {
    std::function<StoreResult<void>(MailPreferences&, std::optional<std::string>&)> change =
        [id](MailPreferences& prefs, std::optional<std::string>& selection) -> StoreResult<void> {
        const std::string split_id = std::string(kCustomPrefix) + id;
        auto order = prefs.split_ids();
        std::erase(order, split_id);
        std::erase_if(prefs.splits, [&](const CustomSplit& s) { return s.id == id; });
        if (!prefs.split_order.empty())
            prefs.split_order = std::move(order);
        if (prefs.notify_for == split_id)
            prefs.notify_for = "all";
        if (selection && *selection == split_id)
            selection = "All";
        return {};
    };
    auto updating = update_splits<void>(account_id, std::move(change));
    auto updated = co_await std::move(updating);
    if (updated.ok())
        changed(account_id);
    co_return updated;
}

Task<EngineResult<void>> Engine::forget_missing_selection(std::string account_id) {
    std::function<StoreResult<void>(MailPreferences&, std::optional<std::string>&)> change =
        [](MailPreferences& prefs, std::optional<std::string>& selection) -> StoreResult<void> {
        if (selection && !prefs.has_split(*selection))
            selection = "All";
        return {};
    };
    auto updating = update_splits<void>(std::move(account_id), std::move(change));
    co_return co_await std::move(updating);
}

Task<EngineResult<void>> Engine::reorder_splits(std::string account_id,
                                                std::vector<std::string> order) {
    std::function<StoreResult<bool>(MailPreferences&)> change =
        [order](MailPreferences& prefs) -> StoreResult<bool> {
        auto current = prefs.split_ids();
        auto given = order;
        std::sort(current.begin(), current.end());
        std::sort(given.begin(), given.end());
        if (current != given)
            return false;
        auto position = [&](const CustomSplit& s) {
            const std::string split_id = std::string(kCustomPrefix) + s.id;
            auto it = std::find(order.begin(), order.end(), split_id);
            return it == order.end() ? std::ptrdiff_t{-1} : it - order.begin();
        };
        std::stable_sort(prefs.splits.begin(), prefs.splits.end(),
                         [&](const CustomSplit& a, const CustomSplit& b) {
                             return position(a) < position(b);
                         });
        prefs.split_order = order;
        return true;
    };
    auto updating = update_preferences<bool>(std::move(account_id), std::move(change));
    co_return split_refusal_of(co_await std::move(updating));
}

Task<EngineResult<void>> Engine::set_split_icon(std::string account_id, std::string split_id,
                                                std::optional<std::string> icon) {
    if (icon && !parvex_model::split_icons::valid_split_icon(*icon))
        icon.reset();
    std::function<StoreResult<bool>(MailPreferences&)> change =
        [split_id, icon](MailPreferences& prefs) -> StoreResult<bool> {
        if (split_id == "Important" || split_id == "Other" || split_id == "All") {
            if (icon)
                prefs.split_icons[split_id] = *icon;
            else
                prefs.split_icons.erase(split_id);
            return true;
        }
        if (!split_id.starts_with(kCustomPrefix))
            return false;
        const auto own = split_id.substr(kCustomPrefix.size());
        for (auto& s : prefs.splits) {
            if (s.id == own) {
                s.icon = icon;
                return true;
            }
        }
        return false;
    };
    auto updating = update_preferences<bool>(std::move(account_id), std::move(change));
    co_return split_refusal_of(co_await std::move(updating));
}

Task<EngineResult<bool>> Engine::select_split(std::string account_id, std::string split_id) {
    std::function<StoreResult<bool>(MailPreferences&, std::optional<std::string>&)> change =
        [split_id](MailPreferences& prefs,
                   std::optional<std::string>& selection) -> StoreResult<bool> {
        if (!prefs.has_split(split_id))
            return false;
        selection = split_id;
        return true;
    };
    auto updating = update_splits<bool>(std::move(account_id), std::move(change));
    co_return co_await std::move(updating);
}

}  // namespace parvex_core::engine
