// The screenshot tool's state of an incoming share: a draft made from a share of text, a link
// and two files.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace parvex_client::shell::testing {
class DemoClient;
}

namespace share_screens {

using Reach = std::function<bool(parvex_client::shell::testing::DemoClient&)>;
std::vector<std::pair<std::string, Reach>> share_states();

}  // namespace share_screens
