#include "parvex_client/reader/native_menus.hpp"

#include <algorithm>
#include <memory>

namespace parvex_client::reader {

std::atomic<unsigned> NATIVE_MENU_OPEN{0};

namespace {

// Lowers the open count exactly once: when the answer comes, or when the host lets the answer
// go without giving one.
struct MenuWait {
    std::function<void(std::optional<std::int32_t>)> handler;
    std::function<void()> redraw;
    bool done = false;

    void finish(std::optional<std::int32_t> answer) {
        if (done)
            return;
        done = true;
        NATIVE_MENU_OPEN.fetch_sub(1);
        if (redraw)
            redraw();
        if (handler)
            handler(answer && *answer >= 0 ? answer : std::nullopt);
    }
    ~MenuWait() {
        if (!done)
            NATIVE_MENU_OPEN.fetch_sub(1);
    }
};

}  // namespace

parvex_base::Result<void, std::string> show_menu(
    BodyHost& host, const Rect& anchor, const std::vector<MenuItem>& rows,
    std::function<void(std::optional<std::int32_t>)> handler, std::function<void()> opened,
    std::function<void()> redraw) {
    if (rows.empty() || rows.size() > kMaxMenuRows ||
        std::any_of(rows.begin(), rows.end(), [](const MenuItem& r) { return r.action < 0; }))
        return parvex_base::Err{std::string(kInvalidMenu)};
    auto wait = std::make_shared<MenuWait>();
    wait->handler = std::move(handler);
    wait->redraw = std::move(redraw);
    NATIVE_MENU_OPEN.fetch_add(1);
    const bool shown =
        host.show_menu(anchor, rows, [wait](std::int32_t answer) { wait->finish(answer); });
    if (!shown) {
        wait->done = true;  // refused: nothing was counted
        NATIVE_MENU_OPEN.fetch_sub(1);
        return parvex_base::Err{std::string(kMenuRefused)};
    }
    if (opened)
        opened();
    if (wait->redraw)
        wait->redraw();
    return {};
}

}  // namespace parvex_client::reader
