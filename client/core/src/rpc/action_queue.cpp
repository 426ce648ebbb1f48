#include "action_queue.hpp"

#include <functional>
#include <utility>

namespace parvex_client::rpc {
namespace {

const nlohmann::json* action_param(const nlohmann::json& params, const char* key) {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
}

const std::string* action_text(const nlohmann::json& params, const char* key) {
    const nlohmann::json* v = action_param(params, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> action_attribute(std::string_view method, const nlohmann::json& params) {
    if (method == "thread.markRead")
        return std::string("UNREAD");
    const std::string* action = action_text(params, "action");
    if (action == nullptr)
        return std::nullopt;
    if (method == "thread.triage") {
        if (*action == "read" || *action == "unread")
            return std::string("UNREAD");
        if (*action == "star" || *action == "unstar")
            return std::string("STARRED");
        if (*action == "mute" || *action == "unmute")
            return kMuteAttribute;
        return std::nullopt;
    }
    if (method == "thread.label" && (*action == "apply" || *action == "remove")) {
        if (const std::string* label = action_text(params, "labelId"))
            return *label;
    }
    return std::nullopt;
}

}  // namespace

std::size_t ActionKeyHash::operator()(const ActionKey& k) const noexcept {
    const std::hash<std::string> h;
    std::size_t seed = h(k.account_id);
    seed ^= h(k.thread_id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(k.attribute) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

std::vector<ActionKey> action_keys(std::string_view method, const nlohmann::json& params) {
    std::vector<ActionKey> keys;
    if (!params.is_object())
        return keys;
    if (method != "thread.triage" && method != "thread.label" && method != "thread.markRead")
        return keys;
    auto attribute = action_attribute(method, params);
    if (!attribute)
        return keys;
    const std::string* account = action_text(params, "accountId");
    if (account == nullptr)
        return keys;
    std::unordered_set<std::string_view> seen;
    const auto add = [&](const std::string& thread) {
        if (seen.insert(thread).second)
            keys.push_back(ActionKey{*account, thread, *attribute});
    };
    if (method == "thread.markRead") {
        if (const std::string* thread = action_text(params, "threadId"))
            add(*thread);
        return keys;
    }
    const nlohmann::json* ids = action_param(params, "threadIds");
    if (ids != nullptr && ids->is_array()) {
        for (const auto& id : *ids) {
            if (id.is_string())
                add(id.get_ref<const std::string&>());
        }
    }
    return keys;
}

ActionQueue::PushResult ActionQueue::push(Request request) {
    const std::unordered_set<ActionKey, ActionKeyHash> taken(request.keys.begin(),
                                                             request.keys.end());
    // 1. Calls that keep at least one key stay; refuse when that leaves no room.
    std::size_t staying = 0;
    for (const auto& queued : queued_) {
        for (const auto& key : queued.keys) {
            if (taken.count(key) == 0) {
                ++staying;
                break;
            }
        }
    }
    if (staying >= kCapacity)
        return PushResult(std::in_place_index<1>, std::move(request));

    // 2. Trim the older calls.
    std::vector<Superseded> events;
    for (auto& queued : queued_) {
        std::vector<ActionKey> kept;
        std::vector<std::string> lost;
        for (auto& key : queued.keys) {
            if (taken.count(key) != 0)
                lost.push_back(key.thread_id);
            else
                kept.push_back(std::move(key));
        }
        queued.keys = std::move(kept);
        if (lost.empty())
            continue;
        if (queued.method != "thread.markRead" && queued.params.is_object()) {
            nlohmann::json ids = nlohmann::json::array();
            for (const auto& key : queued.keys)
                ids.push_back(key.thread_id);
            queued.params["threadIds"] = std::move(ids);
        }
        events.push_back(Superseded{queued.id, std::move(lost), queued.keys.empty()});
    }
    // 3. Drop the calls left without keys.
    std::erase_if(queued_, [](const Request& r) { return r.keys.empty(); });
    // 4.
    queued_.push_back(std::move(request));
    return PushResult(std::in_place_index<0>, std::move(events));
}

std::optional<Request> ActionQueue::ready() {
    if (in_flight_ >= kRunLimit)
        return std::nullopt;
    for (auto it = queued_.begin(); it != queued_.end(); ++it) {
        bool free = true;
        for (const auto& key : it->keys) {
            if (in_flight_keys_.count(key) != 0) {
                free = false;
                break;
            }
        }
        if (!free)
            continue;
        Request out = std::move(*it);
        queued_.erase(it);
        for (const auto& key : out.keys)
            in_flight_keys_.insert(key);
        ++in_flight_;
        return out;
    }
    return std::nullopt;
}

void ActionQueue::finish(const std::vector<ActionKey>& keys) {
    if (in_flight_ > 0)
        --in_flight_;
    for (const auto& key : keys)
        in_flight_keys_.erase(key);
}

}  // namespace parvex_client::rpc
