// Reading a mailto: link into the header texts and body of a new draft.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::mailto {

// What a link yields; every field may be empty. Recipients stay unparsed texts.
struct MailtoFields {
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;  // one line
    std::string body;     // LF line breaks

    friend bool operator==(const MailtoFields&, const MailtoFields&) = default;
};

inline constexpr std::size_t kMaxLinkBytes = 65'536;
inline constexpr std::size_t kMaxRecipientChars = 8'192;
inline constexpr std::size_t kMaxSubjectChars = 998;
inline constexpr std::size_t kMaxBodyChars = 131'072;

// None when the text is too long, is not a mailto link, or its address part does not decode to
// UTF-8.
std::optional<MailtoFields> parse_mailto(std::string_view text);

// Cleans each value into one line, drops empty ones and joins the rest with ", "; a joined text
// longer than the recipient limit becomes empty.
std::string recipients(const std::vector<std::string>& values);

// Collapses runs of NUL, TAB, LF and CR into one space, trims white space and keeps at most
// `limit` characters.
std::string line(std::string_view text, std::size_t limit);

}  // namespace parvex_mime::mailto
