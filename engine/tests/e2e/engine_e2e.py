#!/usr/bin/python3
"""Drives the engine program end to end with an independent WebSocket client.

Usage: engine_e2e.py PATH_TO_parvex-server

Starts the real program as a child on a fresh demo data folder, reads its ready line, connects
with its token and drives the snapshot, list windows, selections, a conversation read, triage
with undo and settings; then closes its standard input and checks the exit code and that the
changes were kept (a second start on the same folder shows them). Also checks the exit codes of a
bad environment (2), a second engine on the same folder (3) and a mailbox of a newer schema (4),
that signals from the ready line on and a lost reader of standard error end in an orderly exit,
and that a first launch killed early leaves a folder the next launch opens.
"""
import asyncio
import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import websockets
from websockets.exceptions import InvalidStatusCode

PROGRAM = None
READY = re.compile(r'^\{"protocolVersion":1,"url":"ws://127\.0\.0\.1:(\d+)/rpc","token":"([0-9a-f-]{72})"\}\n$')


def environment(data_dir, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PARVEX_")}
    if data_dir is not None:
        env["PARVEX_DATA_DIR"] = data_dir
    env.update(extra)
    return env


def run_to_exit(env, timeout=60):
    done = subprocess.run([PROGRAM], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout


class Engine:
    def __init__(self, data_dir, stderr=subprocess.DEVNULL, **extra):
        self.process = subprocess.Popen([PROGRAM], env=environment(data_dir, **extra),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr)
        line = self.process.stdout.readline().decode()
        match = READY.match(line)
        assert match, repr(line)
        self.port = int(match.group(1))
        assert 1 <= self.port <= 65535
        self.token = match.group(2)
        assert self.token.count("-") == 8, self.token
        self.url = json.loads(line)["url"]

    def connect(self, token=None):
        return websockets.connect(self.url, max_size=None, open_timeout=20, close_timeout=10,
                                  extra_headers={"authorization": "Bearer " + (token or self.token)})

    def stop(self, timeout=60):
        self.process.stdin.close()
        code = self.process.wait(timeout=timeout)
        rest = self.process.stdout.read()
        assert rest == b"", rest  # the ready line is the only output
        return code


class Client:
    def __init__(self, ws):
        self.ws = ws
        self.next_id = 0

    async def call(self, method, params=None):
        self.next_id += 1
        request = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            request["params"] = params
        await self.ws.send(json.dumps(request))
        while True:
            message = json.loads(await asyncio.wait_for(self.ws.recv(), 60))
            if message.get("id") == self.next_id:
                return message

    async def result(self, method, params=None):
        answer = await self.call(method, params)
        assert "result" in answer, (method, answer)
        return answer["result"]

    async def error(self, method, params, code):
        answer = await self.call(method, params)
        assert "error" in answer, (method, answer)
        assert answer["error"]["code"] == code, (method, answer)
        return answer["error"]


def check_environment_exit_codes():
    cases = [
        ("no data folder", environment(None)),
        ("blank data folder", environment("   ")),
        ("relative data folder", environment("data")),
        ("blank before the slash", environment(" /tmp/x")),
        ("background without a folder", environment(None, PARVEX_BACKGROUND="1")),
    ]
    for name, env in cases:
        code, out = run_to_exit(env)
        assert code == 2, (name, code)
        assert out == b"", (name, out)


async def drive_mailbox(engine):
    async with engine.connect() as ws:
        c = Client(ws)
        snap = await c.result("state.snapshot", {})
        account = snap["accountId"]
        assert account and snap["mode"] == "demo", snap["accountId"]
        assert snap["protocolVersion"] == 1 and snap["engineVersion"] == "0.1.30"
        assert snap["total"] >= 10, snap["total"]
        inbox_ids = [r["id"] for r in snap["rows"]]
        assert len(inbox_ids) == min(50, snap["total"])
        assert snap["counts"]["Inbox"] == snap["conversationTotal"]

        # List windows at several offsets agree with the snapshot and with the selection.
        selection = await c.result("selection.ids", {"accountId": account})
        assert selection["ids"][:len(inbox_ids)] == inbox_ids
        assert selection["positions"] == list(range(len(selection["ids"])))
        assert selection["total"] == snap["conversationTotal"] and not selection["truncated"]
        for offset, limit in [(0, 50), (0, 1), (3, 4), (len(inbox_ids) - 1, 50), (100000, 50)]:
            window = await c.result("list.window", {"accountId": account, "offset": offset, "limit": limit})
            assert window["offset"] == offset and window["total"] == snap["total"]
            assert [r["id"] for r in window["rows"]] == selection["ids"][offset:offset + limit], offset
        for bad in [{"limit": 0}, {"limit": 51}, {"offset": -1}, {"fromId": "x"}, {"folder": "Drafts"}]:
            await c.error("list.window", {"accountId": account, **bad}, -32602)
        await c.error("list.window", {"accountId": "someone-else"}, -32001)
        later = await c.result("selection.ids", {"accountId": account, "fromId": inbox_ids[2]})
        assert later["ids"] == selection["ids"][2:] and later["positions"][0] == 2
        await c.error("selection.ids", {"accountId": account, "fromId": "no-such-thread"}, -32004)

        # A conversation read.
        first = inbox_ids[0]
        read = await c.result("thread.read", {"accountId": account, "threadId": first})
        assert read["thread"]["id"] == first
        assert read["totalMessages"] == len(read["thread"]["messages"]) >= 1
        assert read["oldestMessageId"] == read["thread"]["messages"][0]["id"]
        await c.error("thread.read", {"accountId": account, "threadId": "no-such-thread"}, -32004)

        # Triage with undo.
        archived = await c.result("thread.triage", {"accountId": account, "threadIds": [first], "action": "archive"})
        assert archived["succeeded"] == [first] and archived["failed"] == [] and archived["unchanged"] == []
        assert archived["undoId"], archived
        after = await c.result("state.snapshot", {})
        assert first not in [r["id"] for r in after["rows"]]
        assert after["counts"]["Inbox"] == snap["counts"]["Inbox"] - 1
        assert after["undoLabel"] == "Marked Done" and after["currentUndoId"] == archived["undoId"]
        undone = await c.result("mail.undo", {"accountId": account, "undoId": archived["undoId"]})
        assert undone["ok"] is True and undone["total"] == 1 and undone["done"] == 1, undone
        back = await c.result("state.snapshot", {})
        assert [r["id"] for r in back["rows"]] == inbox_ids
        again = await c.result("mail.undo", {"accountId": account, "undoId": archived["undoId"]})
        assert again["ok"] is False and "total" not in again
        await c.error("thread.triage", {"accountId": account, "threadIds": [first], "action": "Archive"}, -32602)
        drafts = await c.error("thread.triage", {"accountId": account, "threadIds": ["draft:1"], "action": "star"}, -32602)
        assert drafts["message"] == "Drafts cannot be triaged. Open the draft to edit or discard it."
        starred = await c.result("thread.triage", {"accountId": account, "threadIds": [inbox_ids[1], "missing-id"], "action": "star"})
        assert starred["succeeded"] == [inbox_ids[1]] and starred["failed"] == ["missing-id"]

        # Settings: a refused change changes nothing; an accepted one is answered and kept.
        before = await c.result("settings.get", {"accountId": account})
        assert set(before) == {"accountId", "revision", "settings", "preferences"}
        await c.error("settings.set", {"accountId": account, "theme": "dark", "undoSendSeconds": 7}, -32602)
        unchanged = await c.result("settings.get", {"accountId": account})
        assert unchanged["settings"] == before["settings"]
        changed = await c.result("settings.set", {"accountId": account, "theme": "dark", "signature": "Best, Alex",
                                                  "loadRemoteImages": True, "undoSendSeconds": 20})
        assert changed["settings"]["theme"] == "dark" and changed["settings"]["signature"] == "Best, Alex"
        assert changed["settings"]["loadRemoteImages"] is True
        assert changed["preferences"]["undoSendSeconds"] == 20
        return account, inbox_ids, await c.result("state.snapshot", {})


async def reopen_and_compare(engine, account, expected):
    async with engine.connect() as ws:
        c = Client(ws)
        snap = await c.result("state.snapshot", {})
        assert snap["accountId"] == account
        assert [r["id"] for r in snap["rows"]] == [r["id"] for r in expected["rows"]]
        assert [r["starred"] for r in snap["rows"]] == [r["starred"] for r in expected["rows"]]
        assert snap["counts"] == expected["counts"]
        assert snap["settings"] == expected["settings"]
        assert snap["preferences"] == expected["preferences"]


async def check_refused_token(engine):
    try:
        async with engine.connect(token="0" * 72):
            raise AssertionError("a wrong token was accepted")
    except InvalidStatusCode as e:
        assert e.status_code == 401


def database_files(data_dir):
    out = []
    for name in os.listdir(data_dir):
        path = os.path.join(data_dir, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                if f.read(16) == b"SQLite format 3\x00":
                    out.append(path)
    return out


def plant_previews(data):
    """Previews left by a run: one still as written (its record matches), one the user edited."""
    folder = os.path.join(data, "attachment-previews", "a" * 64, "b" * 64)
    os.makedirs(folder)
    for name, content, written in (("kept.txt", b"same", b"same"),
                                   ("edited.txt", b"user's words", b"old")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        with open(os.path.join(folder, "." + name + ".sha256"), "w") as f:
            f.write(hashlib.sha256(written).hexdigest())


def check_previews_settled(data, home):
    """At start the edited preview moved to the downloads folder and the rest went."""
    assert not os.path.exists(os.path.join(data, "attachment-previews"))
    downloads = os.path.join(home, "Downloads", "Parvex")
    saved = os.listdir(downloads)
    assert len(saved) == 1 and saved[0].endswith("-edited.txt"), saved
    with open(os.path.join(downloads, saved[0]), "rb") as f:
        assert f.read() == b"user's words"


def signal_masks(pid):
    """The process's caught and ignored signals, as sets of signal numbers."""
    masks = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("SigCgt", "SigIgn"):
                bits = int(value.strip(), 16)
                masks[name] = {n for n in range(1, 65) if bits & (1 << (n - 1))}
    return masks


def check_signals_from_the_ready_line(data):
    """Once the ready line is out, SIGTERM and SIGINT are caught and SIGPIPE ignored: a signal at
    once after the line, and more signals during the drain, still end in an orderly exit."""
    for later in ([], [signal.SIGTERM], [signal.SIGINT, signal.SIGTERM]):
        for first in (signal.SIGTERM, signal.SIGINT):
            engine = Engine(data)
            masks = signal_masks(engine.process.pid)
            assert {signal.SIGTERM, signal.SIGINT} <= masks["SigCgt"], masks
            assert signal.SIGPIPE in masks["SigIgn"], masks
            engine.process.send_signal(first)
            for number in later:
                engine.process.send_signal(number)
            code = engine.process.wait(timeout=60)
            assert code == 0, (first, later, code)


def check_lost_standard_error_reader(data):
    """A client that crashed leaves the engine's standard error without a reader: the next log
    line must not end the engine by SIGPIPE in its drain."""
    engine = Engine(data, stderr=subprocess.PIPE)
    engine.process.stderr.close()
    engine.process.send_signal(signal.SIGTERM)  # its shutdown writes log lines
    code = engine.process.wait(timeout=60)
    assert code == 0, code


def check_first_launch_killed_early(root):
    """A first launch killed at any moment of its start leaves a folder the next launch opens."""
    for delay in (0.0, 0.02, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5):
        folder = tempfile.mkdtemp(prefix="first-", dir=root)
        process = subprocess.Popen([PROGRAM], env=environment(folder), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)  # where the kill lands; any moment must do
        process.kill()
        process.wait(timeout=60)
        engine = Engine(folder)
        assert engine.stop() == 0, delay


def main():
    global PROGRAM
    PROGRAM = sys.argv[1]
    root = tempfile.mkdtemp(prefix="parvex-engine-e2e-")
    try:
        check_environment_exit_codes()
        data = os.path.join(root, "data")
        os.mkdir(data)

        engine = Engine(data)
        # A second engine on the same folder is refused with 3 and no ready line.
        code, out = run_to_exit(environment(data))
        assert code == 3 and out == b"", (code, out)
        asyncio.run(check_refused_token(engine))
        account, _, final = asyncio.run(drive_mailbox(engine))
        assert engine.stop() == 0
        with open(os.path.join(data, "appearance.json")) as f:
            appearance = f.read()
        assert appearance == ('{"accent":"iris","darkPalette":"default","density":"comfortable",'
                              '"lightPalette":"default","theme":"dark"}'), appearance
        assert not os.path.exists(os.path.join(data, "appearance.json.partial"))

        # Nothing was lost: a new start on the folder shows the same state; SIGTERM stops it.
        home = os.path.join(root, "home")
        plant_previews(data)
        second = Engine(data, HOME=home)
        check_previews_settled(data, home)
        assert second.token != engine.token
        asyncio.run(reopen_and_compare(second, account, final))
        second.process.send_signal(signal.SIGTERM)
        assert second.process.wait(timeout=60) == 0

        # SIGINT (Ctrl-C) stops it the same way, and the folder opens again afterwards.
        third = Engine(data)
        asyncio.run(reopen_and_compare(third, account, final))
        third.process.send_signal(signal.SIGINT)
        assert third.process.wait(timeout=60) == 0
        assert third.process.stdout.read() == b""

        check_signals_from_the_ready_line(data)
        check_lost_standard_error_reader(data)
        check_first_launch_killed_early(root)

        # A mailbox written by a newer program gives 4 and no ready line.
        newer = os.path.join(root, "newer")
        shutil.copytree(data, newer)
        files = database_files(newer)
        assert files, os.listdir(newer)
        for path in files:
            db = sqlite3.connect(path)
            if db.execute("PRAGMA user_version").fetchone()[0] > 0:
                db.execute("PRAGMA user_version = 100000")
                db.commit()
            db.close()
        code, out = run_to_exit(environment(newer))
        assert code == 4 and out == b"", (code, out)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("engine e2e: ok")


if __name__ == "__main__":
    main()
