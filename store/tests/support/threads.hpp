// Builders of model conversations for tests.
#pragma once

#include <string>
#include <vector>

#include "parvex_model/mail.hpp"

namespace parvex_store::testing {

inline parvex_model::mail::Message message(std::string id, std::int64_t date,
                                           std::string body = "Hello there",
                                           std::optional<std::vector<std::string>> labels = {}) {
    parvex_model::mail::Message m;
    m.id = std::move(id);
    m.from = "Ann Example";
    m.email = "ann@example.com";
    m.to = "me@example.com";
    m.date = date;
    m.body = std::move(body);
    m.labels = std::move(labels);
    return m;
}

inline parvex_model::mail::Thread thread(std::string id,
                                         std::vector<parvex_model::mail::Message> messages,
                                         std::vector<std::string> labels = {"INBOX"},
                                         std::string subject = "Quarterly Report") {
    parvex_model::mail::Thread t;
    t.id = std::move(id);
    t.subject = std::move(subject);
    t.snippet = "snippet";
    t.labels = std::move(labels);
    t.messages = std::move(messages);
    return t;
}

}  // namespace parvex_store::testing
