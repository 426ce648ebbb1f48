#!/usr/bin/env bash
# Rebuilds the editor page from its sources and locked packages in a scratch folder and fails
# when the result differs from the committed editor.html. Skips (77) when npm is not installed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "npm is not installed: the editor page is not rebuilt"
  exit 77
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/package.json" "$here/package-lock.json" "$here/build.mjs" "$here/src" "$scratch/"
(cd "$scratch" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
(cd "$scratch" && node build.mjs "$scratch/editor.html")
if ! cmp -s "$scratch/editor.html" "$here/editor.html"; then
  echo "editor.html differs from what its sources build: run 'npm ci && node build.mjs' in $here"
  exit 1
fi
echo "editor.html is what its sources build"
