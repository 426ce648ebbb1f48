// The composer's states for the screenshot tool: a new message, recipients with chips and
// suggestions, the link field over the format toolbar, a reply and a send-later choice.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace parvex_client::shell::testing {
class DemoClient;
}

namespace composer_screens {

using Reach = std::function<bool(parvex_client::shell::testing::DemoClient&)>;
std::vector<std::pair<std::string, Reach>> composer_states();

}  // namespace composer_screens
