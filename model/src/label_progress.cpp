#include "parvex_model/label_progress.hpp"

#include <algorithm>

namespace parvex_model::label_progress {

namespace {

constexpr const char* kKeys[] = {"dispatching", "claimed",    "done",          "missed",
                                 "gone",        "resent",     "refused",       "repair",
                                 "heldUntil",   "senderRule", "refusalCleared"};

Targets targets(const nlohmann::json& payload, std::string_view key) {
    const nlohmann::json* v = payload::find_key(payload, key);
    return Targets{v ? strings(*v) : std::vector<std::string>{}};
}

}  // namespace

void Targets::insert(std::string_view id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.emplace_back(id);
}

std::vector<std::string> strings(const nlohmann::json& v) {
    std::vector<std::string> out;
    if (!v.is_array())
        return out;
    for (const auto& e : v)
        if (e.is_string())
            out.push_back(e.get<std::string>());
    return out;
}

HistoryMap history(const nlohmann::json& v) {
    HistoryMap out;
    if (!v.is_object())
        return out;
    for (const auto& [key, value] : v.items())
        out[key] =
            value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    return out;
}

LabelProgress LabelProgress::of_payload(const nlohmann::json& p) {
    LabelProgress out;
    if (!p.is_object())
        return out;
    using payload::lenient_key;
    out.dispatching = lenient_key<std::optional<std::string>>(p, "dispatching");
    out.claimed = lenient_key<std::optional<Claim>>(p, "claimed");
    out.done = targets(p, "done");
    out.missed = targets(p, "missed");
    out.gone = targets(p, "gone");
    out.resent = targets(p, "resent");
    out.refused = lenient_key<std::optional<std::string>>(p, "refused");
    out.repair = lenient_key<bool>(p, "repair");
    out.held_until = lenient_key<std::optional<std::int64_t>>(p, "heldUntil");
    out.sender_rule = lenient_key<bool>(p, "senderRule");
    out.refusal_cleared = lenient_key<bool>(p, "refusalCleared");
    return out;
}

void LabelProgress::save_to(nlohmann::json& p) const {
    if (!p.is_object())
        return;
    for (const char* key : kKeys)
        p.erase(key);
    if (dispatching)
        p["dispatching"] = *dispatching;
    if (claimed) {
        nlohmann::json h = nlohmann::json::object();
        for (const auto& [id, history_id] : claimed->history)
            h[id] = history_id ? nlohmann::json(*history_id) : nlohmann::json(nullptr);
        p["claimed"] = {
            {"add", claimed->add}, {"remove", claimed->remove}, {"history", std::move(h)}};
    }
    auto put = [&](const char* key, const Targets& t) {
        if (!t.empty())
            p[key] = t.ids;
    };
    put("done", done);
    put("missed", missed);
    put("gone", gone);
    put("resent", resent);
    if (refused)
        p["refused"] = *refused;
    if (repair)
        p["repair"] = true;
    if (held_until)
        p["heldUntil"] = *held_until;
    if (sender_rule)
        p["senderRule"] = true;
    if (refusal_cleared)
        p["refusalCleared"] = true;
}

void LabelProgress::update(operation::Operation& op,
                           const std::function<void(LabelProgress&)>& change) {
    LabelProgress progress = of(op);
    change(progress);
    progress.save(op);
}

void LabelProgress::clear_claim() {
    dispatching.reset();
    claimed.reset();
    held_until.reset();
}

void LabelProgress::record_resent(std::vector<std::string> targets_sent) {
    std::sort(targets_sent.begin(), targets_sent.end());
    for (const auto& t : targets_sent)
        resent.insert(t);
}

std::set<std::string> LabelProgress::settled() const {
    std::set<std::string> out;
    for (const Targets* t : {&done, &missed, &gone})
        out.insert(t->ids.begin(), t->ids.end());
    return out;
}

}  // namespace parvex_model::label_progress

namespace parvex_model::payload {

template <>
std::optional<label_progress::Claim> lenient<std::optional<label_progress::Claim>>(
    const nlohmann::json& v) {
    label_progress::Claim c;
    if (v.is_array()) {  // the array form: add, remove, history, in that order
        if (v.size() > 3)
            return std::nullopt;
        if (v.size() > 0)
            c.add = label_progress::strings(v[0]);
        if (v.size() > 1)
            c.remove = label_progress::strings(v[1]);
        if (v.size() > 2)
            c.history = label_progress::history(v[2]);
        return c;
    }
    if (!v.is_object())
        return std::nullopt;
    if (auto it = v.find("add"); it != v.end())
        c.add = label_progress::strings(*it);
    if (auto it = v.find("remove"); it != v.end())
        c.remove = label_progress::strings(*it);
    if (auto it = v.find("history"); it != v.end())
        c.history = label_progress::history(*it);
    return c;
}

}  // namespace parvex_model::payload
