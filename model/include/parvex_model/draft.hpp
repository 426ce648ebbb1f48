// The draft of an outgoing message as the engine keeps it, with its one JSON form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "parvex_base/json_read.hpp"
#include "parvex_base/result.hpp"
#include "parvex_model/error.hpp"

namespace parvex_model::draft {

// A JSON value that the record keeps without interpreting it. Copies are deep. Reading one
// refuses a value whose arrays and objects nest deeper than kMaxKeptDepth.
inline constexpr std::size_t kMaxKeptDepth = 128;

class KeptJson {
  public:
    KeptJson();  // null
    explicit KeptJson(const nlohmann::json& value);
    KeptJson(const KeptJson& other);
    KeptJson(KeptJson&& other) noexcept;
    KeptJson& operator=(const KeptJson& other);
    KeptJson& operator=(KeptJson&& other) noexcept;
    ~KeptJson();

    const nlohmann::json& value() const noexcept;

    friend bool operator==(const KeptJson& a, const KeptJson& b);

  private:
    std::unique_ptr<nlohmann::json> value_;
};

enum class DraftFormat : std::uint8_t { Markdown, Html };

std::string_view wire_name(DraftFormat format) noexcept;

struct DraftAttachment {
    std::string id;  // the store keeps the bytes under this id
    std::string name;
    std::uint64_t size = 0;
    std::string content_type;

    friend bool operator==(const DraftAttachment&, const DraftAttachment&) = default;
};

struct Draft {
    std::string id;
    std::optional<std::string> from;
    std::string to;
    std::optional<std::string> cc;
    std::optional<std::string> bcc;
    std::string subject;
    std::string body;  // plain text, Markdown source, or the plain rendering of `html`
    std::optional<std::string> thread_id;
    std::optional<std::string> source_thread_id;
    std::optional<std::string> reply_to;  // Message-ID answered, with or without angle brackets
    std::int64_t updated_at = 0;          // the draft's version
    std::optional<std::string> html;
    std::optional<DraftFormat> format;  // absent: plain text
    std::optional<std::string> signature;
    std::optional<KeptJson> signature_span;
    std::optional<std::vector<DraftAttachment>> attachments;  // empty stays distinct from absent
    std::optional<KeptJson> reminder;
    std::optional<KeptJson> calendar_reply;

    // Whether the draft has anything to send: a body that is not blank, or an attachment.
    bool has_content() const;

    // The rule for a draft the store may save: a non-empty id, and an html body when the format
    // is html. Fails with InvalidDraft.
    parvex_base::Result<void, ModelError> check_savable() const;

    friend bool operator==(const Draft&, const Draft&) = default;
};

// JSON forms. Stored texts refuse repeated keys; parsed values hold the last occurrence.
parvex_base::json::JsonResult<Draft> read_draft_text(std::string_view text);
parvex_base::json::JsonResult<Draft> read_draft(const nlohmann::json& value);
parvex_base::json::JsonResult<DraftAttachment> read_draft_attachment_text(std::string_view text);
std::string draft_text(const Draft& draft);
nlohmann::json draft_value(const Draft& draft);
std::string draft_attachment_text(const DraftAttachment& attachment);

parvex_base::json::Status read_json(const nlohmann::json& v, KeptJson& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftFormat& out);
parvex_base::json::Status read_json(const nlohmann::json& v, DraftAttachment& out);
parvex_base::json::Status read_json(const nlohmann::json& v, Draft& out);
void write_json(parvex_base::json::Writer& w, const KeptJson& value);
void write_json(parvex_base::json::Writer& w, DraftFormat format);
void write_json(parvex_base::json::Writer& w, const DraftAttachment& attachment);
void write_json(parvex_base::json::Writer& w, const Draft& draft);

}  // namespace parvex_model::draft
