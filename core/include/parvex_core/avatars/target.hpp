// Which site's logo stands for the sender of a received message, and the domain rules the rest
// of the engine shares (registrable domains under the Public Suffix List, free-mail providers and
// shared sending platforms). Pure functions of their arguments and of data built into the
// program: no state, no input or output, and every refusal is an absent target or false.
#pragma once

#include <parvex_model/mail.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace parvex_core::avatars::target {

struct AvatarTarget {
    // Lower case; the cache key of the sender's logo is "sender:" and the site, so every sender
    // of one site shares one logo.
    std::string site;
    // The sender's mail domain (lower case); equal to `site` when `via_platform`.
    std::string domain;
    // The sender's domain is a shared sending or newsletter platform and the site was taken from
    // the message's list headers or the platform's publication address.
    bool via_platform = false;

    friend bool operator==(const AvatarTarget&, const AvatarTarget&) = default;
};

std::optional<AvatarTarget> sender_target(const parvex_model::mail::Message& message);

// The checked, lower-case host that `text` names, or none.
std::optional<std::string> domain_name(std::string_view text);
// The registrable domain under the ICANN rules of the Public Suffix List.
std::optional<std::string> registrable_domain(std::string_view host);
// The registrable domain under the whole list (a site under a shared hosting suffix keeps its
// own name).
std::optional<std::string> site_domain(std::string_view host);
bool is_freemail(std::string_view host);
bool is_platform(std::string_view host);
// The rule each side of an address must pass: not empty, no '@', no white space and none of
// < > , ; " ( ) [ ] \.
bool mailbox(std::string_view part);

}  // namespace parvex_core::avatars::target
