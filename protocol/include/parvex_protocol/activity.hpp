// News that is not part of the mail list: bulk job progress, new-mail notices and the latest
// delivery problem.
#pragma once

#include <cstdint>
#include <string>

#include "parvex_protocol/wire.hpp"

namespace parvex_protocol::snapshot {

// `kind` ("triage", "label", "snooze", "undo") and `state` ("running", "succeeded", "failed")
// are text.
struct BulkSummary {
    std::string account_id;
    std::string operation_id;
    std::string kind;
    std::string state;
    std::uint64_t total = 0;
    std::uint64_t saved = 0;
    std::uint64_t done = 0;  // never more than total (see capped_done)
    friend bool operator==(const BulkSummary&, const BulkSummary&) = default;

    // `done` as a job reports it: its progress counter, capped at the total.
    static std::uint64_t capped_done(std::uint64_t progress, std::uint64_t total) {
        return progress < total ? progress : total;
    }
};

struct MailNotification {
    std::string id;
    std::string title;
    std::string body;
    std::uint64_t sequence = 0;
    friend bool operator==(const MailNotification&, const MailNotification&) = default;
};

struct DeliveryProblem {
    std::uint64_t sequence = 0;
    std::string account_id;
    std::string message;
    friend bool operator==(const DeliveryProblem&, const DeliveryProblem&) = default;
};

json::Status read_json(const nlohmann::json& v, BulkSummary& out);
json::Status read_json(const nlohmann::json& v, MailNotification& out);
json::Status read_json(const nlohmann::json& v, DeliveryProblem& out);
void write_json(json::Writer& w, const BulkSummary& summary);
void write_json(json::Writer& w, const MailNotification& notification);
void write_json(json::Writer& w, const DeliveryProblem& problem);
// The seven keys of a summary without the enclosing braces, for records that carry them at their
// own top level (the operation.get result). Keys in byte order among themselves.
void write_bulk_summary_keys(json::Writer& w, const BulkSummary& summary);
// Reads the seven keys from an object that holds them among others.
json::Status read_bulk_summary_keys(const nlohmann::json& v, BulkSummary& out);

}  // namespace parvex_protocol::snapshot
