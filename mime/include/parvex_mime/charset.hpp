// Charset labels and decoding for received mail. Labels resolve through a table of the web's
// encoding labels (so "latin1" and "ascii" mean windows-1252, as browsers read them), with UTF-7
// and BOM-sniffing UTF-16 on top; bytes decode to UTF-8 with U+FFFD for anything undecodable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvex_mime::charset {

// A resolved charset: its canonical name (e.g. "windows-1252", "UTF-8", "UTF-16").
struct Charset {
    std::string_view name;
    bool operator==(const Charset&) const = default;
};

// Resolves a label: ASCII case-insensitive, surrounding ASCII white space ignored, "_" accepted
// wherever the label has "-" (and the reverse). None for an unknown label.
std::optional<Charset> resolve(std::string_view label);

// True when the label resolves to windows-1252 or ISO-8859-15.
bool is_latin_label(std::string_view label);

// Decodes bytes in a resolved charset to UTF-8; undecodable input becomes U+FFFD.
std::string decode(std::string_view bytes, Charset charset);

// Decodes bytes declared with `label`; an unknown (or empty) label reads as UTF-8.
std::string decode_label(std::string_view bytes, std::string_view label);

// UTF-8 helpers.
bool is_valid_utf8(std::string_view bytes);
// Valid UTF-8 copied as is; each maximal invalid subsequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace parvex_mime::charset
