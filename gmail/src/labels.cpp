#include "parvex_gmail/labels.hpp"

#include "parvex_gmail/sync.hpp"

#include <parvex_base/json_read.hpp>

#include <nlohmann/json.hpp>

// g++ 12 wrongly pairs the inlined delete of Asio's coroutine frames with a plain new here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace parvex_gmail::labels {

namespace json = parvex_base::json;

namespace {

// The answer of "users/me/labels": the entries, each read on its own.
struct LabelList {
    std::vector<nlohmann::json> labels;
};

json::Status read_json(const nlohmann::json& v, LabelList& out) {
    json::FieldReader r(v);
    r.defaulted("labels", out.labels);
    return r.finish();
}

std::string ascii_lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(std::string(a)) == ascii_lower(std::string(b));
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

const MailLabel* find_by_name(const std::vector<MailLabel>& labels, std::string_view name) {
    for (const auto& l : labels) {
        if (same_name(l.name, name))
            return &l;
    }
    return nullptr;
}

}  // namespace

std::optional<MailLabel> listed_label(const nlohmann::json& entry,
                                      std::optional<LabelType> default_type) {
    if (!entry.is_object())
        return std::nullopt;
    auto id = text_member(entry, "id");
    auto name = text_member(entry, "name");
    if (!id || !name)
        return std::nullopt;
    std::optional<LabelType> type = default_type;
    if (auto it = entry.find("type"); it != entry.end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        const auto& t = it->get_ref<const std::string&>();
        if (t == "system")
            type = LabelType::System;
        else if (t == "user")
            type = LabelType::User;
        else
            return std::nullopt;
    }
    if (!type)
        return std::nullopt;
    MailLabel label;
    label.id = std::move(*id);
    label.name = std::move(*name);
    label.type = *type;
    if (auto it = entry.find("color"); it != entry.end() && it->is_object()) {
        auto background = text_member(*it, "backgroundColor");
        auto text = text_member(*it, "textColor");
        if (background && text) {
            LabelColor color{ascii_lower(*background), ascii_lower(*text)};
            if (color.is_well_formed())
                label.color = std::move(color);
        }
    }
    return label;
}

std::string modify_body(const std::vector<std::string>& add,
                        const std::vector<std::string>& remove) {
    json::TextWriter w;
    w.begin_object();
    json::field(w, "addLabelIds", add);
    json::field(w, "removeLabelIds", remove);
    w.end_object();
    return w.take();
}

std::vector<parvex_mime::gmail::GmailMessage> answered_messages(const nlohmann::json& answer,
                                                                bool message_change) {
    std::vector<parvex_mime::gmail::GmailMessage> messages;
    if (answer.is_object() && answer.contains("messages")) {
        auto read = parvex_mime::gmail::messages_from_json(answer["messages"]);
        if (read.ok())
            messages = std::move(read).value();
    } else if (message_change) {
        auto read = parvex_mime::gmail::message_from_json(answer);
        if (read.ok())
            messages.push_back(std::move(read).value());
    }
    std::erase_if(messages, [](const auto& m) { return m.id.empty(); });
    return messages;
}

}  // namespace parvex_gmail::labels

namespace parvex_gmail::client {

using parvex_base::Err;
using parvex_model::labels::LabelColor;
using parvex_model::labels::LabelType;
using parvex_model::labels::MailLabel;

template <>
struct Answer<labels::LabelList> {
    static std::optional<labels::LabelList> decode(std::string_view text) {
        auto r = parvex_base::json::read_text<labels::LabelList>(
            text, parvex_base::json::Duplicates::Refuse);
        if (!r.ok())
            return std::nullopt;
        return std::move(r).value();
    }
};

Task<GmailResult<std::vector<MailLabel>>> GmailClient::labels(std::uint32_t context) {
    auto self = shared_from_this();
    auto listing = get<labels::LabelList>("users/me/labels", {}, 1, context);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return Err{std::move(listed).error()};
    std::vector<MailLabel> out;
    out.reserve(listed->labels.size());
    for (const auto& entry : listed->labels) {
        auto label = labels::listed_label(entry, std::nullopt);
        if (!label || label->id.empty() || label->name.empty()) {
            co_return Err{GmailError::with_message(GmailErrorKind::Invalid,
                                                   std::string(labels::kInvalidLabelsMessage))};
        }
        out.push_back(std::move(*label));
    }
    co_return out;
}

Task<GmailResult<MailLabel>> GmailClient::create_label(std::string name,
                                                       std::optional<LabelColor> color,
                                                       std::uint32_t context) {
    auto self = shared_from_this();
    auto listing = labels(context);
    auto listed = co_await std::move(listing);
    if (!listed.ok())
        co_return Err{std::move(listed).error()};
    if (const auto* found = labels::find_by_name(*listed, name))
        co_return *found;

    parvex_base::json::TextWriter w;
    w.begin_object();
    if (color) {
        w.key("color");
        w.begin_object();
        parvex_base::json::field(w, "backgroundColor", color->background_color);
        parvex_base::json::field(w, "textColor", color->text_color);
        w.end_object();
    }
    parvex_base::json::field(w, "labelListVisibility", "labelShow");
    parvex_base::json::field(w, "messageListVisibility", "show");
    parvex_base::json::field(w, "name", name);
    w.end_object();
    auto creating = safe_request<nlohmann::json>("users/me/labels", {}, w.take(),
                                                 Ticket::make(context), "POST", 5, 0);
    auto created = co_await std::move(creating);
    if (created.ok()) {
        auto label = labels::listed_label(*created, LabelType::User);
        if (!label || label->id.empty() || label->name.empty()) {
            co_return Err{GmailError::with_message(GmailErrorKind::Invalid,
                                                   std::string(labels::kInvalidLabelMessage))};
        }
        co_return std::move(*label);
    }
    if (created.error().status != 409)
        co_return Err{std::move(created).error()};
    // Another creation won the race: its label is in a fresh listing.
    auto again = labels(context);
    auto relisted = co_await std::move(again);
    if (!relisted.ok())
        co_return Err{std::move(relisted).error()};
    if (const auto* found = labels::find_by_name(*relisted, name))
        co_return *found;
    co_return Err{GmailError::with_message(GmailErrorKind::Invalid,
                                           std::string(labels::kUnlistedLabelMessage))};
}

Task<GmailResult<std::vector<parvex_mime::gmail::GmailMessage>>> GmailClient::modify_marked(
    std::string thread_id, std::optional<std::string> message_id, std::vector<std::string> add,
    std::vector<std::string> remove, Claim mark, std::uint32_t context) {
    auto self = shared_from_this();
    const bool message_change = message_id.has_value();
    std::string path = message_change
                           ? "users/me/messages/" + sync::path_segment(*message_id) + "/modify"
                           : "users/me/threads/" + sync::path_segment(thread_id) + "/modify";
    const std::uint32_t cost = message_change ? 5 : 10;
    auto posting = post_label_change(std::move(path), labels::modify_body(add, remove), cost,
                                     context, std::move(mark));
    auto answer = co_await std::move(posting);
    if (!answer.ok())
        co_return Err{std::move(answer).error()};
    co_return labels::answered_messages(*answer, message_change);
}

}  // namespace parvex_gmail::client
