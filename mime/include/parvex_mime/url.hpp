// URL parsing as browsers do it (the WHATWG URL standard's basic parser), for absolute URLs
// without a base: scheme, credentials, hosts (domains through IDNA, IPv4 in all its legacy
// number forms, IPv6, opaque hosts), ports, paths with dot segments, query and fragment, each
// percent-encoded with its own set. Mail links are judged by what a browser would open.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_mime::url {

struct Url {
    std::string scheme;  // ASCII lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;    // serialised: domain, dotted IPv4, "[v6]", or opaque host
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    bool opaque_path = false;
    std::string opaque;                   // the path when opaque_path (e.g. "a@b.c" of mailto:)
    std::vector<std::string> segments;    // the path segments otherwise
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool special() const;
    // The path as serialised: the opaque path, or "/" + segments joined with "/".
    std::string pathname() const;
    // The whole URL serialised.
    std::string href() const;
};

// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

// Parses an absolute URL; none for a relative reference or an invalid URL.
std::optional<Url> parse(std::string_view input);

// Splits a query (without "?") at "&" into pieces, skipping empty ones; each piece is a name,
// or a name, "=" and a value (split at the first "="), both percent-decoded (the results may not
// be UTF-8; "+" stays "+"). Stops and returns false as soon as `visit` returns false.
bool for_each_query_pair(std::string_view query,
                         const std::function<bool(std::string& name, std::string& value)>& visit);

}  // namespace parvex_mime::url
