#include "parvex_diagnostics/filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using parvex_diagnostics::Level;
using parvex_diagnostics::TargetFilter;

struct Probe {
    std::string target;
    Level level;
    bool enabled;
};

TEST(TargetFilter, DirectivesTable) {
    struct Case {
        std::string spec;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"info", {{"any", Level::info, true}, {"any", Level::debug, false}}},
        {"WARN,parvex_client=Info",
         {{"parvex_client::ui", Level::info, true},
          {"parvex_core", Level::info, false},
          {"parvex_core", Level::warn, true}}},
        {"parvex_gmail",
         {{"parvex_gmail::requests", Level::trace, true}, {"parvex_core", Level::error, false}}},
        {"debug,parvex_gmail=off,parvex_gmail::sync=trace",
         {{"parvex_gmail::requests", Level::error, false},
          {"parvex_gmail::sync::pages", Level::trace, true},
          {"parvex_store", Level::debug, true}}},
        {" error , , parvex_rpc = debug ",
         {{"parvex_rpc", Level::debug, true}, {"x", Level::warn, false}}},
        {"off", {{"x", Level::error, false}}},
    };
    for (const auto& c : cases) {
        auto f = TargetFilter::parse(c.spec);
        ASSERT_TRUE(f) << c.spec;
        for (const auto& p : c.probes) {
            EXPECT_EQ(f->enabled(p.target, p.level), p.enabled) << c.spec << " / " << p.target;
        }
    }
}

TEST(TargetFilter, UnparsableSpecs) {
    for (std::string spec : {"parvex=loud", "=info", "a=b=c", "parvex_core=", "x=info,y=verbose"}) {
        EXPECT_FALSE(TargetFilter::parse(spec)) << spec;
    }
}

}  // namespace
