#include "parvex_core/splits/team.hpp"

#include <parvex_model/triage.hpp>
#include <parvex_model/unicode_text.hpp>

#include <algorithm>
#include <array>

namespace parvex_core::splits {

namespace {

constexpr std::array<std::string_view, 24> kFreemailDomains = {
    "gmail.com",      "googlemail.com", "outlook.com", "hotmail.com", "live.com",
    "msn.com",        "yahoo.com",      "ymail.com",   "aol.com",     "icloud.com",
    "me.com",         "mac.com",        "proton.me",   "protonmail.com", "pm.me",
    "gmx.com",        "gmx.net",        "web.de",      "mail.com",    "yandex.com",
    "mail.ru",        "zoho.com",       "qq.com",      "163.com"};

// Providers that register their name under many country domains.
constexpr std::array<std::string_view, 8> kFreemailFirstLabels = {
    "gmail", "hotmail", "outlook", "live", "yahoo", "gmx", "yandex", "aol"};

}  // namespace

bool is_freemail_domain(std::string_view domain) {
    if (std::find(kFreemailDomains.begin(), kFreemailDomains.end(), domain) !=
        kFreemailDomains.end())
        return true;
    const auto dot = domain.find('.');
    if (dot == std::string_view::npos)
        return false;
    const auto first = domain.substr(0, dot);
    return std::find(kFreemailFirstLabels.begin(), kFreemailFirstLabels.end(), first) !=
           kFreemailFirstLabels.end();
}

std::optional<std::string> team_domain(std::string_view address) {
    namespace text = parvex_model::unicode_text;
    const auto folded = text::lowercase(text::trim(address));
    auto domain = parvex_model::triage::sender_domain(folded);
    if (!domain || domain->empty() || is_freemail_domain(*domain))
        return std::nullopt;
    return domain;
}

}  // namespace parvex_core::splits
