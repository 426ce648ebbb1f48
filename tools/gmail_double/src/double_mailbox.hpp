// The mailbox behind the double: messages, threads, labels, drafts and history, and the Gmail
// REST operations on them. Not thread-safe: the server serialises every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mime.hpp"
#include "parvex_tools/gmail_double/server.hpp"

namespace parvex_tools::gmail_double {

// A refusal in Gmail's terms: the status, the message and the reason of its error body.
struct ApiError {
    int status = 400;
    std::string message;
    std::string reason;
};

struct Reply {
    int status = 200;
    nlohmann::json body;  // not sent for 204
};

using ApiResult = parvex_base::Result<Reply, ApiError>;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Mailbox {
  public:
    explicit Mailbox(Options options);

    // Handles a request below "users/{userId}/"; `segments` are the decoded path segments
    // after the user id.
    ApiResult handle(const std::string& method, const std::vector<std::string>& segments,
                     const QueryPairs& query, const std::string& body);

    Result<std::string> add(const NewMessage& message);
    Result<void> modify(const std::string& id, const std::vector<std::string>& add,
                        const std::vector<std::string>& remove);
    Result<void> remove(const std::string& id);
    Result<std::string> create_label(const std::string& name,
                                     std::optional<std::pair<std::string, std::string>> color);
    void set_send_as(nlohmann::json entries) { send_as_ = std::move(entries); }

    std::optional<nlohmann::json> message_json(const std::string& id) const;
    std::vector<std::string> labels_of(const std::string& id) const;
    std::vector<std::string> message_ids() const;
    std::vector<std::string> thread_ids() const;
    std::optional<std::string> thread_of(const std::string& id) const;
    std::vector<std::string> draft_ids() const;
    std::optional<std::string> label_id(const std::string& name) const;
    nlohmann::json label_list() const;
    std::uint64_t history_id() const { return history_id_; }
    void set_history_expiry(std::uint64_t oldest_valid) { history_expiry_ = oldest_valid; }
    const std::string& email() const { return options_.email; }

  private:
    struct Message {
        std::string id;
        std::string thread_id;
        std::vector<std::string> labels;
        std::uint64_t history_id = 0;
        std::int64_t internal_date = 0;
        std::uint64_t seq = 0;
        std::string raw;
        mime::Part root;
        std::string snippet;
        nlohmann::json payload;
        std::map<std::string, std::string> attachments;  // attachment id -> bytes
    };
    struct Label {
        std::string id;
        std::string name;
        bool system = false;
        std::optional<std::pair<std::string, std::string>> color;  // background, text
        std::string message_list_visibility;
        std::string label_list_visibility;
    };
    struct Draft {
        std::string id;
        std::string message_id;
    };
    enum class RecordKind { Added, Deleted, LabelsAdded, LabelsRemoved };
    struct Record {
        std::uint64_t id = 0;
        RecordKind kind = RecordKind::Added;
        nlohmann::json message;  // {id, threadId, labelIds} at the time of the change
        std::vector<std::string> label_ids;
    };

    // Mail operations that record history.
    Result<std::string> insert(const std::string& raw, std::vector<std::string> labels,
                               std::optional<std::string> thread_id,
                               std::optional<std::int64_t> internal_date);
    void erase(const std::string& id);
    // Applies a label change; returns an error naming the first unknown label.
    parvex_base::Result<void, ApiError> change_labels(Message& m,
                                                      const std::vector<std::string>& add,
                                                      const std::vector<std::string>& remove);
    std::uint64_t record(RecordKind kind, const Message& m, std::vector<std::string> labels);

    // Answers.
    nlohmann::json message_resource(const Message& m, const std::string& format,
                                    const std::vector<std::string>& metadata_headers) const;
    nlohmann::json payload_of(const mime::Part& part, const std::string& part_id, Message& m);
    nlohmann::json label_resource(const Label& l, bool counts) const;
    nlohmann::json minimal(const Message& m) const;

    ApiResult profile() const;
    ApiResult history(const QueryPairs& q) const;
    ApiResult list_threads(const QueryPairs& q) const;
    ApiResult list_messages(const QueryPairs& q) const;
    ApiResult get_thread(const std::string& id, const QueryPairs& q) const;
    ApiResult get_message(const std::string& id, const QueryPairs& q) const;
    ApiResult get_attachment(const std::string& id, const std::string& attachment_id) const;
    ApiResult modify_thread(const std::string& id, const nlohmann::json& body);
    ApiResult modify_message(const std::string& id, const nlohmann::json& body);
    ApiResult batch_modify(const nlohmann::json& body);
    ApiResult send(const nlohmann::json& body);
    ApiResult labels_route(const std::string& method, const std::vector<std::string>& seg,
                           const nlohmann::json& body);
    ApiResult drafts_route(const std::string& method, const std::vector<std::string>& seg,
                           const QueryPairs& q, const nlohmann::json& body);

    // Matching a search query against a message.
    bool matches(const Message& m, const std::string& q, bool include_spam_trash) const;
    std::vector<const Message*> sorted_messages() const;  // newest first
    parvex_base::Result<std::string, ApiError> decode_raw(const nlohmann::json& message) const;

    Label* find_label(const std::string& id);
    const Label* find_label(const std::string& id) const;
    const Label* find_label_by_name(const std::string& name) const;
    Draft* find_draft(const std::string& id);

    Options options_;
    std::map<std::string, Message> messages_;
    std::vector<Label> labels_;
    std::vector<Draft> drafts_;
    std::vector<Record> history_;
    nlohmann::json send_as_;
    std::uint64_t history_id_ = 1000;
    std::uint64_t history_expiry_ = 0;
    std::uint64_t next_message_ = 1;
    std::uint64_t next_label_ = 1;
    std::uint64_t next_draft_ = 1;
    std::uint64_t next_attachment_ = 1;
};

// Seeds: a folder of *.eml files, or a JSON seed file whose message files are relative to it.
Result<std::size_t> load_seed(Mailbox& mailbox, const std::filesystem::path& path);
Result<std::size_t> load_seed_json(Mailbox& mailbox, const nlohmann::json& seed,
                                   const std::filesystem::path& dir);

// Reads an RFC 5322 date-time into milliseconds since the epoch.
std::optional<std::int64_t> parse_date(std::string_view text);

}  // namespace parvex_tools::gmail_double
