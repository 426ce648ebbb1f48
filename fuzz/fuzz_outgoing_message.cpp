// Outgoing message building: a draft made from the input (fields cut at byte 0x1F) is either
// refused with a mail content error or becomes a message whose every line keeps RFC 5322's
// limits: at most 998 bytes, CR and LF only as pairs, headers in well-formed UTF-8 and every
// header line either a field or its continuation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "parvex_mime/raw.hpp"
#include "parvex_mime/recipients.hpp"
#include "parvex_model/draft.hpp"

namespace {

namespace raw = parvex_mime::raw;
using parvex_fuzz::require;
using parvex_model::draft::Draft;
using parvex_model::draft::DraftFormat;

std::optional<std::string> optional_text(std::string_view field) {
    if (field.empty())
        return std::nullopt;
    return std::string(field);
}

void lines_keep_the_limits(const std::string& message) {
    const std::size_t end_of_headers = message.find("\r\n\r\n");
    require(end_of_headers != std::string::npos, "a message has a header block");
    const std::string_view headers(message.data(), end_of_headers + 2);
    require(parvex_fuzz::is_utf8(headers), "the header block is UTF-8");
    std::size_t at = 0;
    while (at < message.size()) {
        std::size_t eol = message.find("\r\n", at);
        if (eol == std::string::npos)
            eol = message.size();
        const std::string_view line(message.data() + at, eol - at);
        require(line.size() <= 998, "no line is longer than 998 bytes");
        require(line.find_first_of("\r\n") == std::string_view::npos, "CR and LF come as pairs");
        if (at < end_of_headers) {
            const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
            const std::size_t colon = line.find(':');
            require(continuation || (colon != std::string_view::npos && colon > 0),
                    "every header line is a field or a continuation");
        }
        at = eol + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = parvex_fuzz::fields(parvex_fuzz::as_text(data, size), 15, '\x1f');
    Draft d;
    d.id = "fuzz";
    d.from = optional_text(f[0]);
    d.to = std::string(f[1]);
    d.cc = optional_text(f[2]);
    d.bcc = optional_text(f[3]);
    d.subject = std::string(f[4]);
    d.reply_to = optional_text(f[5]);
    d.body = std::string(f[6]);
    d.html = optional_text(f[7]);
    if (f[8] == "markdown")
        d.format = DraftFormat::Markdown;
    else if (f[8] == "html")
        d.format = DraftFormat::Html;
    const std::string_view flags = f[14];
    const bool for_draft = !flags.empty() && (flags[0] & 1) != 0;
    const bool with_file = flags.empty() || (flags[0] & 2) != 0;
    std::vector<raw::RawAttachment> files;
    if (with_file)
        files.push_back(raw::RawAttachment{f[11], f[12], f[13]});
    std::optional<std::string_view> message_id;
    if (!f[9].empty())
        message_id = f[9];
    std::optional<std::string_view> token;
    if (!f[10].empty())
        token = f[10];

    raw::BuildContext context;
    context.now_seconds = 1'704'447'000;
    context.generated_message_id = "fuzz@" + std::string(raw::kMessageIdDomain);
    context.boundary_seed = "fuzz";
    auto built = raw::build(d, "me@example.com", message_id, token, files, for_draft, context);
    if (built.ok()) {
        require(built->size() <= raw::kMaxMessageBytes, "a message keeps Gmail's size limit");
        lines_keep_the_limits(*built);
    }
    (void)raw::address_list(f[1]);
    (void)raw::wire_address(f[1]);
    (void)raw::canonical_content_type(f[12]);
    (void)parvex_mime::recipients::parse_recipients_lenient(f[2]);
    return 0;
}
