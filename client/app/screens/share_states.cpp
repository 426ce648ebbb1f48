#include "share_states.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "parvex_client/app/mail_app.hpp"
#include "parvex_client/shell/demo_client.hpp"
#include "parvex_client/ui/testing.hpp"

namespace share_screens {
namespace {

namespace gt = parvex_client::ui::gui_testing;
using parvex_client::shell::testing::DemoClient;
using namespace std::chrono_literals;

bool share_step(bool done, const char* what) {
    if (!done)
        std::cerr << "screens: " << what << " did not happen\n";
    return done;
}

// Starts from the mailbox in the light theme with no composer open, then hands the client the
// link of a share folder like the one ParvexShare writes.
bool share_draft(DemoClient& demo) {
    auto& mail = demo.mail();
    mail.apply_theme(parvex_client::model::ThemePreference::Light);
    if (mail.composer)
        mail.close_composer();
    if (!share_step(gt::pump_until([&] { return !mail.composer; }, 30s), "closing the composer") ||
        !share_step(demo.wait_for_mailbox(), "the mailbox") ||
        !share_step(mail.share_folders.has_value(), "the share folders"))
        return false;
    const std::string id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    const auto folder = mail.share_folders->inbox / id;
    std::filesystem::create_directories(folder / "files");
    std::ofstream(folder / "files" / "Offsite agenda.pdf") << std::string(48'000, 'a');
    std::ofstream(folder / "files" / "Team photo (June).jpg") << std::string(230'000, 'b');
    std::ofstream(folder / "manifest.json") << nlohmann::json{
        {"version", 1},
        {"body", "Here is the plan for the offsite.\n\nhttps://example.com/venue"},
        {"attachments", {"Offsite agenda.pdf", "Team photo (June).jpg"}},
        {"created", 1.797e12}}.dump();
    mail.handle_links({"parvex://share/" + id});
    const bool arrived = gt::pump_until(
        [&] {
            return mail.composer && mail.composer->loaded.attachments &&
                   mail.composer->loaded.attachments->size() == 2 && !mail.pending_share;
        },
        60s);
    if (!arrived)
        std::cerr << "screens: share: composer " << mail.composer.has_value() << " attachments "
                  << (mail.composer && mail.composer->loaded.attachments
                          ? mail.composer->loaded.attachments->size()
                          : 0)
                  << " share " << mail.pending_share.has_value() << " waiting "
                  << mail.pending_new_draft.has_value() << " status \"" << mail.notices.status
                  << "\" composer status \"" << (mail.composer ? mail.composer->status : "")
                  << "\"\n";
    return share_step(arrived, "the shared draft") && demo.settle(1000ms);
}

}  // namespace

std::vector<std::pair<std::string, Reach>> share_states() {
    return {{"share-draft", share_draft}};
}

}  // namespace share_screens
