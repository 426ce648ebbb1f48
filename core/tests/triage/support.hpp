// Small builders shared by the triage tests: conversations, replays and labels operations.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvex_core/triage/payload.hpp"
#include "parvex_model/label_progress.hpp"
#include "parvex_model/labels.hpp"
#include "parvex_model/mail.hpp"
#include "parvex_model/operation.hpp"

namespace triage_test {

using parvex_model::label_progress::LabelProgress;
using parvex_model::labels::LabelChange;
using parvex_model::labels::LabelReplay;
using parvex_model::mail::LabelIds;
using parvex_model::mail::Message;
using parvex_model::mail::Thread;
using parvex_model::operation::Operation;
using parvex_model::operation::OperationKind;
using parvex_model::operation::SendState;

inline Message message(std::string id, std::optional<LabelIds> labels = std::nullopt,
                       std::string email = "ann@example.com") {
    Message m;
    m.id = std::move(id);
    m.from = "Ann";
    m.email = std::move(email);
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

// A conversation whose messages each carry `labels` of their own.
inline Thread labelled(std::string id, std::vector<std::string> message_ids, LabelIds labels) {
    std::vector<Message> ms;
    for (auto& m : message_ids)
        ms.push_back(message(std::move(m), labels));
    return thread(std::move(id), std::move(labels), std::move(ms));
}

// The replay of `change_labels(before, add, remove)`.
inline LabelReplay replay_of(const Thread& before, std::vector<std::string> add,
                             std::vector<std::string> remove, bool per_message = false) {
    LabelReplay r;
    r.thread_id = before.id;
    r.add = std::move(add);
    r.remove = std::move(remove);
    r.before = before;
    r.after = parvex_model::labels::change_labels(before, r.add, r.remove);
    if (per_message)
        r.message_changes = parvex_model::labels::message_changes(r.before, r.after);
    return r;
}

inline Operation operation_of(const LabelReplay& replay, SendState state = SendState::Pending,
                              std::string id = {}, std::string account = "gmail:me@example.com") {
    Operation op = parvex_core::triage::payload::operation_for(account, replay).value();
    if (!id.empty())
        op.id = std::move(id);
    op.state = state;
    return op;
}

inline void with_progress(Operation& op, const std::function<void(LabelProgress&)>& change) {
    LabelProgress::update(op, change);
}

inline std::vector<std::string> ids_of(const std::vector<LabelChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
        out.push_back(c.id);
    return out;
}

}  // namespace triage_test
