// Small builders shared by the mail model tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_model/mail.hpp"

namespace mail_test {

using parvex_model::mail::LabelIds;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;

inline Message message(std::string id, std::optional<LabelIds> labels = std::nullopt) {
    Message m;
    m.id = std::move(id);
    m.from = "Ann";
    m.email = "ann@example.com";
    m.to = "bob@example.com";
    m.date = 1700000000000;
    m.body = "hello";
    m.labels = std::move(labels);
    return m;
}

inline Thread thread(std::string id, LabelIds labels, std::vector<Message> messages) {
    Thread t;
    t.id = std::move(id);
    t.subject = "Subject";
    t.snippet = "snippet";
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

inline nlohmann::json parse(const char* text) {
    return nlohmann::json::parse(text);
}

}  // namespace mail_test
