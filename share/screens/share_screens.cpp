// parvex-share-screens: a picture of the share program's window, for people to look at.
//
//   parvex-share-screens OUT_DIR        (run under scripts/with-display; see scripts/screens)
//
// Writes OUT_DIR/share-window.png (the window while it adds a share) and
// OUT_DIR/share-window-refused.png (a refusal with its OK button).
#include <gtkmm/window.h>

#include <filesystem>
#include <iostream>

#include "parvex_client/ui/testing.hpp"
#include "share_window.hpp"

namespace gt = parvex_client::ui::gui_testing;

namespace {

bool picture_of(parvex_share::ShareWindow& window, const std::filesystem::path& file) {
    if (!gt::show(window.window())) {
        std::cerr << "share screens: the window did not show\n";
        return false;
    }
    gt::pump_for(std::chrono::milliseconds(300));
    auto picture = gt::snapshot(window.window());
    if (!picture || !picture->save_png(file.string())) {
        std::cerr << "share screens: no picture for " << file << "\n";
        return false;
    }
    std::cout << file.string() << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: parvex-share-screens OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    if (!gt::init())
        return 1;
    parvex_share::ShareWindow adding([] {});
    if (!picture_of(adding, out / "share-window.png"))
        return 1;
    adding.window().set_visible(false);
    parvex_share::ShareWindow refused([] {});
    refused.refuse("\u201cTeam photo (June).jpg\u201d is empty.");
    return picture_of(refused, out / "share-window-refused.png") ? 0 : 1;
}
