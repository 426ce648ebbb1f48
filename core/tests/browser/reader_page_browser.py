#!/usr/bin/python3
"""Loads reader documents of a hostile message into headless Chromium with scripts enabled and
checks that no script runs and that nothing leaves the page while remote images are off.

A control page (the hostile HTML without the document around it) must run its script and load
its images in the same browser, so the harness is known to see both. Requests are counted twice:
by the browser's own network events and by a local HTTP server that every remote reference of the
message points at. Chromium is driven over its DevTools pipe (file descriptors 3 and 4).
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

DUMP = sys.argv[1]
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"

hits = []
hits_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with hits_lock:
            hits.append(self.path)
        body = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
        self.send_response(200)
        self.send_header("Content-Type", "image/gif")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def log_message(self, *args):
        pass


class Browser:
    def __init__(self, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def wire():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--disable-default-apps", "--mute-audio",
             "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            pass_fds=(3, 4), preexec_fn=wire, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("no answer from the browser")
            chunk = os.read(self.from_child, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None, timeout=60):
        self.next_id += 1
        request = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            request["sessionId"] = session
        os.write(self.to_child, json.dumps(request).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            message = self._read_message(deadline)
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method, session, timeout=30):
        deadline = time.time() + timeout
        for i, e in enumerate(self.events):
            if e.get("method") == method and e.get("sessionId") == session:
                del self.events[i]
                return e
        while True:
            message = self._read_message(deadline)
            if message.get("method") == method and message.get("sessionId") == session:
                return message
            self.events.append(message)

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def load(browser, html):
    """Loads one page into a fresh tab; answers (network requests seen, title, window.pwned)."""
    target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Network", "Runtime"):
        browser.call(domain + ".enable", session=session)
    frame = browser.call("Page.getFrameTree", session=session)["frameTree"]["frame"]["id"]
    browser.events.clear()
    browser.call("Page.setDocumentContent", {"frameId": frame, "html": html}, session=session)
    # Let every load the page could start be started and answered.
    time.sleep(2.0)
    browser.call("Runtime.evaluate", {"expression": "document.getElementById('l') && document.getElementById('l').click()"}, session=session)
    time.sleep(1.0)
    # A request the page's policy blocked never leaves it; every other one counts.
    blocked = {e["params"]["requestId"] for e in browser.events
               if e.get("method") == "Network.loadingFailed" and e.get("sessionId") == session
               and e["params"].get("blockedReason")}
    requests = [e["params"]["request"]["url"] for e in browser.events
                if e.get("method") == "Network.requestWillBeSent" and e.get("sessionId") == session
                and not e["params"]["request"]["url"].startswith("data:")
                and e["params"]["requestId"] not in blocked]
    title = browser.call("Runtime.evaluate", {"expression": "document.title", "returnByValue": True}, session=session)["result"].get("value")
    pwned = browser.call("Runtime.evaluate", {"expression": "typeof window.pwned", "returnByValue": True}, session=session)["result"].get("value")
    browser.call("Target.closeTarget", {"targetId": target})
    return requests, title, pwned


def server_hits():
    time.sleep(0.5)
    with hits_lock:
        taken = list(hits)
        hits.clear()
    return taken


def main():
    if not os.path.exists(CHROMIUM):
        print("chromium is not installed (scripts/setup installs it)")
        return 1
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    work = tempfile.mkdtemp(prefix="parvex-reader-")
    failures = []
    try:
        subprocess.run([DUMP, str(port), work], check=True)
        pages = {name: open(os.path.join(work, name + ".html"), encoding="utf-8").read()
                 for name in ("doc-off", "doc-on", "control")}
        browser = Browser(os.path.join(work, "profile"))
        try:
            # The control page proves that scripts run and requests are seen.
            requests, title, pwned = load(browser, pages["control"])
            seen = server_hits()
            if pwned != "number" or title != "pwned":
                failures.append("control page: its script did not run, the harness cannot tell")
            if "/script" not in seen or "/remote.gif" not in seen or not requests:
                failures.append(f"control page: its requests were not seen ({seen})")

            requests, title, pwned = load(browser, pages["doc-off"])
            seen = server_hits()
            if pwned != "undefined" or title == "pwned":
                failures.append("remote images off: a script ran in the reader document")
            if requests or seen:
                failures.append(f"remote images off: requests left the page: {requests} {seen}")

            requests, title, pwned = load(browser, pages["doc-on"])
            seen = server_hits()
            if pwned != "undefined" or title == "pwned":
                failures.append("remote images on: a script ran in the reader document")
            if "/remote.gif" not in seen:
                failures.append(f"remote images on: the allowed image did not load ({seen})")
            # Allowed remote images are the img element and the kept style backgrounds; nothing
            # the cleaner drops (srcset, poster, svg images, input images, fonts, ...) may load.
            allowed = {"/remote.gif", "/css-bg.gif", "/style-bg.gif"}
            unexpected = [p for p in seen if p not in allowed]
            if unexpected:
                failures.append(f"remote images on: unexpected requests {unexpected}")
        finally:
            browser.close()
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        print("0 passed, 1 failed")
        return 1
    print("reader document in Chromium: no script ran, nothing left the page with remote images off")
    return 0


if __name__ == "__main__":
    sys.exit(main())
