#include "parvex_client/platform/system_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace system_events_test {
using parvex_client::platform::SystemEventsState;

// Steps: "up", "down" (network available or not, free), "metered", "constrained", "both"
// (available, metered and constrained), "wake", "stop", and "take" (records what take gave).
// `takes` lists the result of each take, `cost` the cost at the end.
TEST(PlatformSystemEvents, WakesAndNetworkReturnsAreTakenOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<bool> takes;
        int cost;
    };
    const Case cases[] = {
        {"nothing yet", {"take"}, {false}, -1},
        {"first update with the network up is no event", {"up", "take"}, {false}, 0},
        {"network pulled and restored",
         {"up", "take", "down", "take", "up", "take", "take"},
         {false, false, true, false},
         0},
        {"first update with the network down, then up", {"down", "up", "take"}, {true}, 0},
        {"a wake", {"wake", "take", "take"}, {true, false}, -1},
        {"many events count as one",
         {"wake", "down", "up", "wake", "take", "take"},
         {true, false},
         0},
        {"metered", {"metered", "take"}, {false}, 1},
        {"constrained wins over metered", {"both"}, {}, 2},
        {"constrained alone", {"constrained"}, {}, 2},
        {"no events after a stop, the cost still follows",
         {"up", "stop", "wake", "down", "up", "metered", "take"},
         {false},
         1},
        {"an event before the stop stays pending", {"wake", "stop", "take"}, {true}, -1},
    };
    for (const auto& c : cases) {
        SystemEventsState state;
        std::vector<bool> takes;
        for (const auto& step : c.steps) {
            if (step == "up")
                state.network(true, false, false);
            else if (step == "down")
                state.network(false, false, false);
            else if (step == "metered")
                state.network(true, true, false);
            else if (step == "constrained")
                state.network(true, false, true);
            else if (step == "both")
                state.network(true, true, true);
            else if (step == "wake")
                state.wake();
            else if (step == "stop")
                state.stop();
            else if (step == "take")
                takes.push_back(state.take());
        }
        EXPECT_EQ(takes, c.takes) << c.name;
        EXPECT_EQ(state.cost(), c.cost) << c.name;
    }
}

}  // namespace system_events_test
