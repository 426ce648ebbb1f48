// Redaction of everything that goes into a log line: mail content and secrets by field name,
// addresses and OAuth tokens inside free text, the home folder, and account ids turned into
// per-run pseudonyms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_diagnostics {

inline constexpr std::size_t kMaxValueBytes = 240;
// How much of a value redaction reads: a little more than is kept, so that a word that straddles
// the cut is still judged whole, while a huge value costs no more than a short one.
inline constexpr std::size_t kRedactWindowBytes = 1024;

// Cleans control characters, collapses white space, masks addresses, tokens and the word after
// "Bearer", shortens the home folder to "~", and only then cuts to 240 bytes plus "..." (also
// added when the value goes on past the window that is read).
std::string sanitize_value(std::string_view text);
// The same with an explicit home folder (none: no replacement).
std::string sanitize_value(std::string_view text, std::optional<std::string_view> home);

bool looks_like_email(std::string_view word);
bool looks_like_oauth_token(std::string_view word);

// True for the field names whose values are always "[redacted]" (case-insensitive, also as a
// "_name" suffix: user_email, x_refresh_token).
bool is_redacted_field_name(std::string_view name);

using PseudonymKey = std::array<std::uint8_t, 16>;

// 16 bytes from getrandom(2); nothing when the kernel cannot give them.
std::optional<PseudonymKey> pseudonym_key();
// The 12-hex-digit pseudonym of an account id under `key` (white space around it ignored).
std::string pseudonym_with_key(const PseudonymKey& key, std::string_view account_id);
// Under the run's key, made at first use; "[redacted]" when no key could be made.
std::string account_pseudonym(std::string_view account_id);

// The user's home folder as used by sanitize_value: read once; none when not valid UTF-8 or
// shorter than 2 bytes after removing trailing slashes.
const std::optional<std::string>& home_dir();

}  // namespace parvex_diagnostics
