// Printing: the engine lays the conversation out as plain text ("thread.print") and the desktop's
// print facility shows its panel with it (the answer, in paging_answers.cpp).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_protocol/reads.hpp"

namespace parvex_client::app {

void MailApp::start_print() {
    const bool pending = std::any_of(intents.begin(), intents.end(), [](const auto& entry) {
        return entry.second.is_paging(paging::PagingKind::Print);
    });
    const auto thread = print_target();
    if (pending || !thread)
        return;
    paging::PagingRequest wanted;
    wanted.kind = paging::PagingKind::Print;
    wanted.generation = reader_generation;
    wanted.thread_id = thread;
    if (!account_id)
        return;
    request("thread.print", parvex_protocol::reads::PrintParams{*account_id, *thread},
            Intent::Paging{std::move(wanted)});
}

}  // namespace parvex_client::app
