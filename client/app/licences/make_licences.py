#!/usr/bin/env python3
"""Writes open-source-licenses.json: every Debian package whose libraries the given programs
load (as the dynamic loader resolves them), with the package's version, licence and copyright
file, then the npm packages built into the composer's editor page and the icon set.

The file is made at build time from the linked programs themselves, so a library added to the
link appears without anyone typing it. Each component also lists the library file names it
stands for ("libraries"), which the client ignores and the build's test checks against the
loader.
"""
import argparse
import json
import os
import re
import subprocess
import sys

MIT_TERMS = """Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""

# Debian's own copies of common licence texts, by SPDX name.
COMMON_LICENSES = {
    "Apache-2.0": "Apache-2.0",
    "GPL-2.0": "GPL-2",
    "GPL-3.0": "GPL-3",
    "LGPL-2.1": "LGPL-2.1",
    "BSD-3-Clause": "BSD",
}


def loaded_libraries(program):
    """(file name, resolved path) of every library the loader maps for the program."""
    out = subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        line = line.strip()
        m = re.match(r"^(\S+) => (/\S+) \(", line)
        if m:
            found.append((m.group(1), m.group(2)))
            continue
        m = re.match(r"^(/\S+) \(", line)
        if m:
            found.append((os.path.basename(m.group(1)), m.group(1)))
    return found


def spellings(path):
    """The file's path as the loader gave it and resolved, with and without the merged /usr."""
    out = []
    for p in (path, os.path.realpath(path)):
        out.append(p)
        out.append(p[len("/usr"):] if p.startswith("/usr/") else "/usr" + p)
    return out


def owners(paths):
    """Maps each wanted path to the Debian package whose file list holds it (one pass over
    dpkg's lists, much quicker than asking dpkg once per file)."""
    wanted = set(paths)
    found = {}
    info = "/var/lib/dpkg/info"
    for entry in os.listdir(info):
        if not entry.endswith(".list"):
            continue
        pkg = entry[: -len(".list")].split(":")[0]
        with open(os.path.join(info, entry), encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line in wanted:
                    found.setdefault(line, pkg)
    return found


def package_versions():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n"], check=True,
                         capture_output=True, text=True).stdout
    versions = {}
    for line in out.splitlines():
        name, _, version = line.partition(" ")
        versions.setdefault(name, version)
    return versions


def copyright_text(pkg):
    path = os.path.join("/usr/share/doc", pkg, "copyright")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def main_licence(text):
    """The licence of the package's main files, as its copyright file names it."""
    paragraphs = re.split(r"\n\s*\n", text)
    for para in paragraphs:
        if re.search(r"^Files:\s*\*\s*$", para, re.M):
            m = re.search(r"^License:\s*(.+)$", para, re.M)
            if m:
                return m.group(1).strip()
    m = re.search(r"^License:\s*(.+)$", text, re.M)
    if m:
        return m.group(1).strip()
    return "See the copyright file"


class Texts:
    def __init__(self):
        self.texts = []
        self.index = {}

    def add(self, text):
        if text not in self.index:
            self.index[text] = len(self.texts)
            self.texts.append(text)
        return self.index[text]


def npm_components(lock_path, skip, texts, licence_file=None):
    with open(lock_path, encoding="utf-8") as f:
        lock = json.load(f)
    out = []
    for key, entry in sorted(lock.get("packages", {}).items()):
        if not key:
            continue
        name = key.split("node_modules/")[-1]
        if any(s in name for s in skip):
            continue
        licence = entry.get("license") or "See the package"
        if licence_file:
            with open(licence_file, encoding="utf-8") as f:
                text = f.read()
        elif licence == "MIT":
            text = "MIT License\n\nCopyright (c) the authors of the npm package %s.\n\n%s" % (
                name, MIT_TERMS)
        elif licence in COMMON_LICENSES and os.path.exists(
                "/usr/share/common-licenses/" + COMMON_LICENSES[licence]):
            with open("/usr/share/common-licenses/" + COMMON_LICENSES[licence],
                      encoding="utf-8") as f:
                text = f.read()
        else:
            text = "%s licence; the full text is published with the npm package %s %s." % (
                licence, name, entry.get("version", ""))
        out.append({"name": name, "version": entry.get("version", ""), "license": licence,
                    "files": [{"name": "LICENSE", "text": texts.add(text)}]})
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--npm-lock", action="append", default=[],
                        help="LOCK[:LICENCE_FILE] of an npm project whose packages are embedded")
    parser.add_argument("--npm-skip", action="append", default=[])
    args = parser.parse_args()

    texts = Texts()
    libraries = []
    for program in args.program:
        libraries.extend(loaded_libraries(program))
    owned = owners(p for _, path in libraries for p in spellings(path))
    packages = {}
    for name, path in libraries:
        pkg = next((owned[p] for p in spellings(path) if p in owned), None)
        if pkg is None:
            print("make_licences: no Debian package owns %s" % path, file=sys.stderr)
            return 1
        packages.setdefault(pkg, set()).add(name)
    versions = package_versions()

    components = []
    for pkg in sorted(packages):
        text = copyright_text(pkg)
        if text is None:
            print("make_licences: %s has no copyright file" % pkg, file=sys.stderr)
            return 1
        components.append({"name": pkg, "version": versions.get(pkg, ""),
                           "license": main_licence(text),
                           "files": [{"name": "copyright", "text": texts.add(text)}],
                           "libraries": sorted(packages[pkg])})
    for given in args.npm_lock:
        lock, _, licence_file = given.partition(":")
        components.extend(npm_components(lock, args.npm_skip, texts, licence_file or None))

    data = {"components": components, "texts": texts.texts}
    tmp = args.out + ".partial"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(data, f, ensure_ascii=False, indent=1)
        f.write("\n")
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
