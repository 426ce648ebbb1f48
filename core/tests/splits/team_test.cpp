#include "parvex_core/splits/team.hpp"

#include <gtest/gtest.h>

namespace parvex_core::splits {
namespace {

TEST(TeamDomain, OrganisationDomainsOnly) {
    struct Case {
        const char* address;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"ann@gmail.com", std::nullopt},
        {"ann@yahoo.co.uk", std::nullopt},
        {"  Ann@ACME.Example  ", "acme.example"},
        {"no-at-sign", std::nullopt},
        {"bob@mail.acme.example", "mail.acme.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(team_domain(c.address), c.want) << c.address;
    }
}

}  // namespace
}  // namespace parvex_core::splits
