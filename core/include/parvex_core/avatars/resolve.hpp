// Where pictures are found: the account's own profile photo through Google's userinfo endpoint,
// and a sender's logo through BIMI records in DNS, then the icons its home page declares, then
// its favicon. The sources are tried strictly one after another; every byte comes through the
// guarded fetch and every picture through the avatar decoder.
#pragma once

#include "parvex_core/avatars/fetch.hpp"
#include "parvex_core/avatars/worker.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvex_core::avatars::resolve {

inline constexpr std::size_t kUserinfoLimit = 65536;
inline constexpr std::size_t kPictureLimit = 262144;
inline constexpr std::size_t kHomePageLimit = 65536;
inline constexpr std::int64_t kBimiQueryMs = 1500;
inline constexpr std::size_t kNameLimit = 256;
inline constexpr std::size_t kIconLimit = 4;

// The account's names from the userinfo answer: trimmed, at most 256 characters, empty when
// missing or not a string.
struct ProfileNames {
    std::string first;  // given_name
    std::string full;   // name
    static ProfileNames from_userinfo(const nlohmann::json& value);
    friend bool operator==(const ProfileNames&, const ProfileNames&) = default;
};

// The profile photo's URL asking for a 96-pixel square picture.
std::string resized_picture_url(const fetch::Url& url);
// The picture URL of a userinfo answer: an https URL on one of Google's photo hosts.
std::optional<fetch::Url> picture_url(const nlohmann::json& value);

// The logo URL written in the TXT records of one BIMI name, or none.
std::optional<std::string> bimi_logo(const std::vector<std::string>& records);

// The pixel size of one token of a `sizes` attribute.
std::uint32_t icon_size(std::string_view token);
// Up to four icon URLs that a home page declares in its head, best first.
std::vector<std::string> site_icons(std::string_view html, const fetch::Url& page_url);

Task<Outcome> account_profile(const Context& ctx, const Job& job, image::DecodeStatus* status);
Task<Outcome> resolve_sender(const Context& ctx, const Job& job, image::DecodeStatus* status);

}  // namespace parvex_core::avatars::resolve
