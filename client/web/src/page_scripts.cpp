#include "page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace parvex_client::web::detail {
namespace {

// Runs in the host's world at document end, main frame only. Reports are coalesced: any number
// of triggers within one task give one report, in a microtask.
constexpr std::string_view kStateScript = R"js((() => {
  const generation = __GENERATION__;
  const handler = window.webkit.messageHandlers.parvexState;
  const root = document.documentElement;
  if (root) root.style.setProperty('overflow', 'hidden', 'important');
  globalThis.__parvexScrollY = 0;
  window.addEventListener('scroll', () => {
    const want = globalThis.__parvexScrollY || 0;
    if (Math.abs(window.scrollY - want) > 1) window.scrollTo(0, want);
  }, {passive: true});
  const number = (text) => { const v = parseFloat(text); return Number.isFinite(v) ? v : 0; };
  const measure = () => {
    const body = document.body;
    if (!body) return null;
    const top = -window.scrollY;
    const extent = (el) =>
      el.getBoundingClientRect().bottom - top + number(getComputedStyle(el).marginBottom);
    let height = extent(body);
    for (const child of body.children) height = Math.max(height, extent(child));
    let el = body;
    for (let depth = 0; depth < 64; depth++) {
      let child = el.lastElementChild;
      while (child && child.getClientRects().length === 0) child = child.previousElementSibling;
      if (!child) break;
      height = Math.max(height, extent(child));
      el = child;
    }
    return height + (root ? number(getComputedStyle(root).paddingBottom) : 0);
  };
  let dragging = false;
  let queued = false;
  const report = () => {
    queued = false;
    const height = measure();
    if (height === null) return;
    const selected = window.getSelection();
    let text = selected ? selected.toString() : '';
    if (text.length > 100000) text = text.slice(0, 100000);
    let rect = null;
    if (!dragging && text.trim() !== '' && selected.rangeCount > 0) {
      const box = selected.getRangeAt(0).getBoundingClientRect();
      if (box.width > 0 || box.height > 0)
        rect = {x: box.left, y: box.top + window.scrollY, width: box.width, height: box.height};
    }
    handler.postMessage({generation, height: Math.max(0, Math.ceil(height)), selection: text,
                         dragging, rect});
  };
  const schedule = () => { if (!queued) { queued = true; queueMicrotask(report); } };
  document.addEventListener('selectionchange', schedule);
  window.addEventListener('resize', schedule);
  window.addEventListener('load', schedule, {once: true});
  if (document.body && typeof ResizeObserver === 'function')
    new ResizeObserver(schedule).observe(document.body);
  window.addEventListener('mousedown', (e) => {
    if (e.button === 0) { dragging = true; schedule(); }
  }, true);
  const end = () => { if (dragging) { dragging = false; schedule(); } };
  for (const type of ['mouseup', 'dragstart', 'dragend']) window.addEventListener(type, end, true);
  window.addEventListener('blur', end);
  globalThis.__parvexEndDrag = () => { if (dragging) { dragging = false; report(); } };
  report();
})();)js";

constexpr std::string_view kThemeScript = R"js((() => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(__STYLESHEET__);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  globalThis.parvexTheme = (css) => sheet.replaceSync(css);
})();)js";

std::string replace_token(std::string_view text, std::string_view token, std::string_view value) {
    std::string out(text);
    if (auto at = out.find(token); at != std::string::npos)
        out.replace(at, token.size(), value);
    return out;
}

nlohmann::json block_rule(const char* filter) {
    return {{"trigger", {{"url-filter", filter}}}, {"action", {{"type", "block"}}}};
}

nlohmann::json remote_block_rules() {
    return nlohmann::json::array(
        {block_rule("^https?:"), block_rule("^wss?:"), block_rule("^ftp:"), block_rule("^file:")});
}

}  // namespace

std::string state_script(std::uint64_t generation) {
    return replace_token(kStateScript, "__GENERATION__", std::to_string(generation));
}

std::string theme_install_script(std::string_view stylesheet) {
    // A JSON string is a valid script string literal: the stylesheet cannot end the literal.
    return replace_token(
        kThemeScript, "__STYLESHEET__",
        nlohmann::json(stylesheet).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string block_remote_rules() {
    return remote_block_rules().dump();
}

std::string allow_images_rules() {
    auto rules = remote_block_rules();
    rules.push_back({{"trigger", {{"url-filter", "^https?:"}, {"resource-type", {"image"}}}},
                     {"action", {{"type", "ignore-previous-rules"}}}});
    return rules.dump();
}

}  // namespace parvex_client::web::detail
