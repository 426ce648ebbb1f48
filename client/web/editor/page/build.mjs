// Builds the editor page into one HTML file, editor.html, with its script and style inline under
// a content-security policy that allows exactly those two by their SHA-256 digests. The output is
// committed; the client embeds it, so building the client never needs node.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const here = new URL('.', import.meta.url);
const result = await build({
  entryPoints: [new URL('src/bridge.js', here).pathname],
  bundle: true,
  write: false,
  format: 'iife',
  minify: true,
  legalComments: 'none',
  target: ['es2020'],
  charset: 'utf8',
});
// "</script" cannot appear inside an inline script.
const script = result.outputFiles[0].text.trim().replaceAll('</script', '<\\/script');
const style = readFileSync(new URL('src/page.css', here), 'utf8').trim();
const digest = (text) => createHash('sha256').update(text, 'utf8').digest('base64');
const csp = [
  "default-src 'none'",
  `script-src 'sha256-${digest(script)}'`,
  `style-src 'sha256-${digest(style)}'`,
  "img-src 'none'", "font-src 'none'", "connect-src 'none'", "media-src 'none'",
  "object-src 'none'", "frame-src 'none'", "worker-src 'none'", "manifest-src 'none'",
  "form-action 'none'", "base-uri 'none'",
].join('; ');
const html = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${csp}">
<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no">
<meta name="color-scheme" content="light dark">
<meta name="format-detection" content="telephone=no, email=no, address=no, date=no">
<style>${style}</style>
</head>
<body>
<div id="editor"></div>
<script>${script}</script>
</body>
</html>
`;
const out = process.argv[2] ?? new URL('editor.html', here).pathname;
writeFileSync(out, html);
