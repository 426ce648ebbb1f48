#include "parvex_model/labels.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "parvex_model/unicode_text.hpp"

namespace parvex_model::labels {

namespace json = parvex_base::json;
using json::FieldReader;
using json::Status;
using json::Writer;
using mail::Thread;

namespace {

constexpr std::array<std::string_view, 2> kLabelTypes{"system", "user"};

bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool well_formed_colour(std::string_view c) {
    if (c.size() != 7 || c[0] != '#')
        return false;
    return std::all_of(c.begin() + 1, c.end(), is_hex);
}

// Levels of a label name; a name with an empty level is one single level.
std::vector<std::string_view> levels_of(std::string_view name) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = name.find('/', start);
        std::string_view level = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (level.empty())
            return {name};
        out.push_back(level);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

}  // namespace

std::string_view wire_name(LabelType t) noexcept {
    return kLabelTypes[static_cast<std::size_t>(t)];
}

bool LabelColor::is_well_formed() const noexcept {
    return well_formed_colour(background_color) && well_formed_colour(text_color);
}

bool MailLabel::is_valid() const noexcept {
    return !id.empty() && !name.empty() && (!color || color->is_well_formed());
}

std::vector<std::string> apply(const std::vector<std::string>& labels,
                               const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) {
    std::vector<std::string> out;
    out.reserve(labels.size() + add.size());
    for (const auto& l : labels)
        if (!contains(remove, l))
            out.push_back(l);
    for (const auto& a : add)
        if (!contains(out, a))
            out.push_back(a);
    return out;
}

Thread change_labels(const Thread& thread, const std::vector<std::string>& add,
                     const std::vector<std::string>& remove) {
    Thread out = thread;
    std::vector<std::string> all;
    for (auto& m : out.messages) {
        m.labels = apply(m.effective_labels(thread.labels), add, remove);
        for (const auto& l : *m.labels)
            if (!contains(all, l))
                all.push_back(l);
    }
    out.labels = std::move(all);
    if (contains(remove, "INBOX"))
        out.reminded_at.reset();
    return out;
}

std::optional<Thread> without_labels(const Thread& thread, const std::set<std::string>& ids) {
    if (ids.empty())
        return std::nullopt;
    auto hit = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const std::string& l) { return ids.count(l) != 0; });
    };
    bool found = hit(thread.labels);
    for (const auto& m : thread.messages)
        if (m.labels && hit(*m.labels))
            found = true;
    if (!found)
        return std::nullopt;
    auto strip = [&](std::vector<std::string>& list) {
        std::erase_if(list, [&](const std::string& l) { return ids.count(l) != 0; });
    };
    Thread out = thread;
    strip(out.labels);
    for (auto& m : out.messages)
        if (m.labels)
            strip(*m.labels);
    return out;
}

std::vector<std::pair<MailLabel, std::string>> label_subtree(
    const std::vector<MailLabel>& directory, std::string_view name, std::string_view new_name) {
    std::vector<std::string> wanted;
    for (auto level : levels_of(name))
        wanted.push_back(unicode_text::lowercase(level));
    std::vector<std::pair<MailLabel, std::string>> out;
    for (const auto& label : directory) {
        if (label.type == LabelType::System)
            continue;
        auto levels = levels_of(label.name);
        if (levels.size() < wanted.size())
            continue;
        bool match = true;
        for (std::size_t i = 0; i < wanted.size() && match; ++i)
            match = unicode_text::lowercase(levels[i]) == wanted[i];
        if (!match)
            continue;
        std::string renamed(new_name);
        for (std::size_t i = wanted.size(); i < levels.size(); ++i) {
            renamed += '/';
            renamed += levels[i];
        }
        out.emplace_back(label, std::move(renamed));
    }
    return out;
}

std::vector<LabelChange> message_changes(const Thread& before, const Thread& after) {
    std::vector<LabelChange> out;
    for (const auto& m : after.messages) {
        auto it = std::find_if(before.messages.begin(), before.messages.end(),
                               [&](const mail::Message& b) { return b.id == m.id; });
        if (it == before.messages.end())
            continue;
        std::set<std::string> was(it->effective_labels(before.labels).begin(),
                                  it->effective_labels(before.labels).end());
        std::set<std::string> now(m.effective_labels(after.labels).begin(),
                                  m.effective_labels(after.labels).end());
        LabelChange change{m.id, {}, {}};
        std::set_difference(now.begin(), now.end(), was.begin(), was.end(),
                            std::back_inserter(change.add));
        std::set_difference(was.begin(), was.end(), now.begin(), now.end(),
                            std::back_inserter(change.remove));
        if (!change.add.empty() || !change.remove.empty())
            out.push_back(std::move(change));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// JSON

Status read_json(const nlohmann::json& v, LabelType& out) {
    return json::read_enum(v, out, kLabelTypes);
}

void write_json(Writer& w, LabelType t) {
    w.string(wire_name(t));
}

Status read_json(const nlohmann::json& v, LabelColor& out) {
    FieldReader r(v);
    r.required("backgroundColor", out.background_color).required("textColor", out.text_color);
    return r.finish();
}

void write_json(Writer& w, const LabelColor& c) {
    w.begin_object();
    json::field(w, "backgroundColor", c.background_color);
    json::field(w, "textColor", c.text_color);
    w.end_object();
}

Status read_json(const nlohmann::json& v, MailLabel& out) {
    FieldReader r(v);
    r.required("id", out.id)
        .required("name", out.name)
        .required("type", out.type)
        .optional("color", out.color);
    return r.finish();
}

void write_json(Writer& w, const MailLabel& l) {
    w.begin_object();
    json::field(w, "id", l.id);
    json::field(w, "name", l.name);
    json::field(w, "type", l.type);
    json::optional_field(w, "color", l.color);
    w.end_object();
}

Status read_json(const nlohmann::json& v, LabelChange& out) {
    FieldReader r(v);
    r.required("id", out.id).required("add", out.add).required("remove", out.remove);
    return r.finish();
}

void write_json(Writer& w, const LabelChange& c) {
    w.begin_object();
    json::field(w, "id", c.id);
    json::field(w, "add", c.add);
    json::field(w, "remove", c.remove);
    w.end_object();
}

}  // namespace parvex_model::labels

// ---------------------------------------------------------------------------------------------
// Label replays

namespace parvex_model::labels {

namespace {

mail::Thread reduced(const mail::Thread& t) {
    mail::Thread out;
    out.id = t.id;
    out.labels = t.labels;
    out.snoozed_until = t.snoozed_until;
    out.reminded_at = t.reminded_at;
    out.muted = t.muted;
    out.reminder = t.reminder;
    out.metadata_unavailable = t.metadata_unavailable;
    out.metadata_incomplete = t.metadata_incomplete;
    out.messages.reserve(t.messages.size());
    for (const auto& m : t.messages) {
        mail::Message r;
        r.id = m.id;
        r.email = m.email;
        r.labels = m.labels;
        r.date = m.date;
        out.messages.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> kept(const std::vector<std::string>& ids,
                              const std::function<bool(std::string_view)>& is_gone) {
    std::vector<std::string> out;
    for (const auto& id : ids)
        if (!is_gone(id))
            out.push_back(id);
    return out;
}

mail::Thread narrowed(const mail::Thread& t, const std::function<bool(std::string_view)>& is_gone) {
    std::set<std::string> gone;
    for (const auto& l : t.labels)
        if (is_gone(l))
            gone.insert(l);
    for (const auto& m : t.messages)
        if (m.labels)
            for (const auto& l : *m.labels)
                if (is_gone(l))
                    gone.insert(l);
    auto out = without_labels(t, gone);
    return out ? std::move(*out) : t;
}

void ensure_object(nlohmann::json& payload) {
    if (!payload.is_object())
        payload = nlohmann::json::object();
}

}  // namespace

Status read_json(const nlohmann::json& v, LabelReplay& out) {
    FieldReader r(v);
    r.required("threadId", out.thread_id)
        .required("add", out.add)
        .required("remove", out.remove)
        .required("before", out.before)
        .required("after", out.after)
        .optional("messageChanges", out.message_changes);
    return r.finish();
}

void write_json(Writer& w, const LabelReplay& r) {
    w.begin_object();
    json::field(w, "threadId", r.thread_id);
    json::field(w, "add", r.add);
    json::field(w, "remove", r.remove);
    json::field(w, "before", r.before);
    json::field(w, "after", r.after);
    json::optional_field(w, "messageChanges", r.message_changes);
    w.end_object();
}

Status read_json(const nlohmann::json& v, LabelRecovery& out) {
    FieldReader r(v);
    r.required("waiting", out.waiting)
        .required("originalOperationId", out.original_operation_id)
        .required("intent", out.intent);
    return r.finish();
}

void write_json(Writer& w, const LabelRecovery& r) {
    w.begin_object();
    json::field(w, "waiting", r.waiting);
    json::field(w, "originalOperationId", r.original_operation_id);
    json::field(w, "intent", r.intent);
    w.end_object();
}

std::optional<LabelReplay> LabelReplay::decode(const nlohmann::json& payload) {
    auto r = json::read<LabelReplay>(payload);
    if (!r.ok() || !r->is_valid())
        return std::nullopt;
    return std::move(r).value();
}

bool LabelReplay::is_valid() const {
    if (thread_id.empty())
        return false;
    if (!before.validate().ok() || !after.validate().ok())
        return false;
    if (before.id != thread_id || after.id != thread_id)
        return false;
    if (!message_changes)
        return true;
    for (const auto& c : *message_changes) {
        if (c.id.empty())
            return false;
        bool named = std::any_of(after.messages.begin(), after.messages.end(),
                                 [&](const mail::Message& m) { return m.id == c.id; });
        if (!named)
            return false;
    }
    return true;
}

LabelReplay LabelReplay::recorded() const {
    return recorded_of(thread_id, add, remove, before, after, message_changes);
}

LabelReplay LabelReplay::recorded_of(std::string thread_id, std::vector<std::string> add,
                                     std::vector<std::string> remove, const mail::Thread& before,
                                     const mail::Thread& after,
                                     std::optional<std::vector<LabelChange>> message_changes) {
    return LabelReplay{std::move(thread_id), std::move(add), std::move(remove),
                       reduced(before),      reduced(after), std::move(message_changes)};
}

LabelReplay LabelReplay::without(const std::function<bool(std::string_view)>& is_gone) const {
    LabelReplay out{thread_id,
                    kept(add, is_gone),
                    kept(remove, is_gone),
                    narrowed(before, is_gone),
                    narrowed(after, is_gone),
                    std::nullopt};
    if (message_changes) {
        out.message_changes.emplace();
        for (const auto& c : *message_changes)
            out.message_changes->push_back({c.id, kept(c.add, is_gone), kept(c.remove, is_gone)});
    }
    return out;
}

Status LabelReplay::save_over(nlohmann::json& payload) const {
    nlohmann::json written = json::to_value(*this);
    ensure_object(payload);
    for (auto& [key, value] : written.items())
        payload[key] = std::move(value);
    return {};
}

json::JsonResult<nlohmann::json> LabelReplay::replacement(std::string_view replaced_id,
                                                          const nlohmann::json& old_payload) const {
    nlohmann::json out = json::to_value(*this);
    out["rejectedOperationId"] = std::string(replaced_id);
    if (old_payload.is_object()) {
        for (const char* key : {"done", "missed"}) {
            auto it = old_payload.find(key);
            if (it != old_payload.end() && !it->is_null())
                out[key] = *it;
        }
    }
    return out;
}

Status LabelRecovery::save(nlohmann::json& payload) const {
    nlohmann::json written = json::to_value(*this);
    ensure_object(payload);
    payload["labelRecovery"] = std::move(written);
    return {};
}

std::optional<LabelRecovery> LabelRow::recovery(const std::set<std::string>& known_ids) const {
    if (!payload.is_object())
        return std::nullopt;
    auto it = payload.find("labelRecovery");
    if (it == payload.end())
        return std::nullopt;
    auto r = json::read<LabelRecovery>(*it);
    if (!r.ok())
        return std::nullopt;
    if (known_ids.count(r->original_operation_id) == 0)
        return std::nullopt;
    if (!r->intent.is_valid())
        return std::nullopt;
    return std::move(r).value();
}

std::string LabelRow::original_id(const std::set<std::string>& known_ids) const {
    if (payload.is_object()) {
        auto it = payload.find("rejectedOperationId");
        if (it != payload.end() && it->is_string()) {
            const auto& rejected = it->get_ref<const std::string&>();
            if (known_ids.count(rejected) != 0)
                return rejected;
        }
    }
    return std::string(id);
}

}  // namespace parvex_model::labels
