// A demo mailbox grown to a long one, for the tests and benchmarks that scroll a long list: a
// fresh data folder whose demo account holds `count` more conversations ("grown-0" … "grown-N",
// the higher the index the newer, all older than the demo's own), written through the engine's
// store before any engine program is started on the folder.
#pragma once

#include <string>

#include "parvex_base/result.hpp"

namespace parvex_client::shell::testing {

struct GrownMailbox {
    std::string root;      // remove it when done
    std::string data_dir;  // the engine's data folder inside it
};

parvex_base::Result<GrownMailbox, std::string> grow_demo_mailbox(int count);
// Removes the folder (nothing when it is empty).
void remove_grown_mailbox(const GrownMailbox& mailbox);

}  // namespace parvex_client::shell::testing
