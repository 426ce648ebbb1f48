// An account's team domain: the domain of its own address when that belongs to an organisation
// rather than to a public free-mail provider. Split proposals offer a "Team" split for it and a
// "domain:" split naming it gets the icon "briefcase".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvex_core::splits {

// True for a public free-mail provider's domain: one of a built-in table of registrable
// domains, or a domain whose first label names such a provider (yahoo.co.uk).
bool is_freemail_domain(std::string_view domain);

// The address's domain (trimmed, lower-cased) unless it is a free-mail domain; none without one.
std::optional<std::string> team_domain(std::string_view address);

}  // namespace parvex_core::splits
