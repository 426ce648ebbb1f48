// Writes the client's icons into svg/: one file per icon name, taken from the Phosphor icon set
// (MIT licence, copied to LICENSE.phosphor), scaled to a 16-unit square and painting only in
// currentColor so the client can recolour it. The files are committed: building never needs npm.
//
//   cd client/ui/icons && npm ci && node pick.mjs
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync, copyFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const set = join(here, "node_modules", "@phosphor-icons", "core");

// Icon name (in the order of the client's IconName) → Phosphor icon; "-fill" names use the set's
// fill weight, all others its regular weight. `mirror` flips the drawing left to right.
const icons = [
  ["inbox", "tray"], ["inbox-fill", "tray"], ["inbox-return", "tray-arrow-down"],
  ["all-mail", "archive"], ["all-mail-fill", "archive"], ["star", "star"], ["star-fill", "star"],
  ["send", "paper-plane-tilt"], ["send-fill", "paper-plane-tilt"], ["sent", "paper-plane-right"],
  ["sent-fill", "paper-plane-right"], ["send-later", "clock-countdown"],
  ["send-later-fill", "clock-countdown"], ["drafts", "note-pencil"], ["drafts-fill", "note-pencil"],
  ["remind", "bell"], ["remind-fill", "bell"], ["snoozed", "bell-z"], ["spam", "warning-octagon"],
  ["spam-fill", "warning-octagon"], ["muted", "bell-slash"], ["muted-fill", "bell-slash"],
  ["trash", "trash"], ["trash-fill", "trash"], ["message", "envelope-simple"],
  ["unread", "envelope"], ["mark-read", "envelope-open"], ["unsubscribe", "minus-circle"],
  ["account", "user-circle"], ["important", "bookmark-simple"], ["label", "tag"],
  ["reply", "arrow-bend-up-left"], ["reply-all", "arrow-bend-double-up-left"],
  ["forward", "arrow-bend-up-right"], ["done", "check"], ["clock", "clock"],
  ["compose", "pencil-simple-line"], ["select", "list-checks"], ["search", "magnifying-glass"],
  ["filter", "funnel"], ["filter-fill", "funnel"], ["close", "x"], ["add", "plus"],
  ["more", "dots-three"], ["more-inline", "dots-three-vertical"], ["pin", "push-pin"],
  ["no-color", "prohibit"], ["swatch", "palette"], ["checkbox", "square"],
  ["checkbox-mixed", "minus-square"], ["checkbox-on", "check-square"], ["chevron-up", "caret-up"],
  ["chevron-down", "caret-down"], ["chevron-right", "caret-right"], ["back", "arrow-left"],
  ["open-web", "globe"], ["open-app", "app-window"], ["sign-out", "sign-out"], ["key", "key"],
  ["power", "power"], ["refresh", "arrow-clockwise"], ["expand", "arrows-out-simple"],
  ["collapse", "arrows-in-simple"], ["attach", "paperclip"], ["quick-look", "eye"],
  ["download", "download-simple"], ["share", "export"], ["copy", "copy"], ["print", "printer"],
  ["file", "file"], ["file-text", "file-text"], ["file-image", "file-image"],
  ["signature", "signature"], ["snippet", "note"], ["bold", "text-b"], ["italic", "text-italic"],
  ["underline", "text-underline"], ["strikethrough", "text-strikethrough"], ["link", "link"],
  ["list", "list-bullets"], ["numbered-list", "list-numbers"], ["quote", "quotes"],
  ["sidebar", "sidebar-simple"], ["context-panel", "sidebar-simple", { mirror: true }],
  ["light", "sun"], ["dark", "moon"], ["system", "circle-half"], ["command", "command"],
  ["keyboard", "keyboard"], ["settings", "gear"],
];

function source(name, phosphor) {
  const fill = name.endsWith("-fill");
  const file = fill ? join(set, "assets", "fill", `${phosphor}-fill.svg`)
                    : join(set, "assets", "regular", `${phosphor}.svg`);
  return readFileSync(file, "utf8");
}

function rewrite(svg, { mirror = false } = {}) {
  const open = svg.match(/^<svg[^>]*viewBox="0 0 256 256"[^>]*>/);
  if (!open || !svg.trimEnd().endsWith("</svg>")) throw new Error("unexpected icon file shape");
  if (/#[0-9a-f]{3,6}\b|rgb\(|stroke=/i.test(svg)) throw new Error("icon paints a fixed colour");
  const inner = svg.slice(open[0].length, svg.trimEnd().length - "</svg>".length);
  const transform = mirror ? "matrix(-0.0625 0 0 0.0625 16 0)" : "scale(0.0625)";
  return `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" ` +
         `fill="currentColor"><g transform="${transform}">${inner}</g></svg>\n`;
}

const out = join(here, "svg");
rmSync(out, { recursive: true, force: true });
mkdirSync(out);
for (const [name, phosphor, options] of icons)
  writeFileSync(join(out, `${name}.svg`), rewrite(source(name, phosphor), options));
copyFileSync(join(set, "LICENSE"), join(here, "LICENSE.phosphor"));
if (icons.length !== 90 || readdirSync(out).length !== 90) throw new Error("expected 90 icons");
console.log(`wrote ${icons.length} icons`);
