// The small MIME header parser that header decoding hands its header blocks to: a block of
// "Name: value" lines ended by an empty line, address lists with groups and comments, RFC 2047
// encoded words in unstructured text and display names, and Message-ID lists.
// Private to the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::detail {

struct EncodedWord {
    std::string_view charset;  // label without any "*language" suffix
    char encoding;             // 'B' or 'Q'
    std::string_view text;
};

// Parses one whole encoded word "=?charset?E?text?="; none unless it is exactly that, with a
// one-letter encoding of B or Q (either case).
std::optional<EncodedWord> parse_encoded_word(std::string_view word);
// Decodes the payload of an encoded word into bytes; none on malformed base64.
std::optional<std::string> decode_encoded_payload(const EncodedWord& word);
// Decodes the encoded words of unstructured text; white space between adjacent encoded words
// is dropped. Words that do not parse or name an unknown charset stay as written.
std::string decode_unstructured(std::string_view text);

struct Mailbox {
    std::optional<std::string> name;     // decoded display name
    std::optional<std::string> address;  // addr-spec as written, trimmed
};

struct HeaderView {
    struct Field {
        std::string name;  // as written
        std::string value;
    };
    std::vector<Field> fields;

    const std::string* get(std::string_view name) const;  // first, ASCII case-insensitive
    // The mailboxes of an address header (groups flattened); none without the header.
    std::optional<std::vector<Mailbox>> addresses(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;  // decoded, trimmed
    // Message ids of a Message-ID-like header, without angle brackets; none without the header.
    std::optional<std::vector<std::string>> message_ids(std::string_view name) const;
};

// Parses a header block; none when a line is not a header line.
std::optional<HeaderView> parse_header_block(std::string_view block);

// Address list parsing as the header parser does it.
std::vector<Mailbox> parse_address_list(std::string_view value);

bool iequals(std::string_view a, std::string_view b);

}  // namespace parvex_mime::detail
