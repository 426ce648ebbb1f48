#!/usr/bin/python3
"""Captures real engine answers for the client core's tests.

Starts the built engine on a fresh demo data folder, makes a fixed sequence of JSON-RPC calls on
one connection and writes each call's answer (its `result`, or its `error` object) to
<name>.json beside this script. Run from the repository root after building the engine:

    /usr/bin/python3 client/core/tests/data/capture.py [build/engine/parvex-server]

Needs Debian's python3-websockets. The files are committed; tests never start the engine.
"""
import asyncio
import json
import os
import subprocess
import sys
import tempfile

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))


class Engine:
    def __init__(self, program, data):
        env = dict(os.environ, PARVEX_DATA_DIR=data, PARVEX_PRODUCT_MODE="0",
                   PARVEX_BACKGROUND="1")
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        ready = json.loads(self.proc.stdout.readline())
        self.url, self.token = ready["url"], ready["token"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


class Session:
    def __init__(self, ws):
        self.ws, self.next_id = ws, 0

    async def call(self, method, params):
        self.next_id += 1
        await self.ws.send(json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method,
                                       "params": params}))
        while True:
            answer = json.loads(await self.ws.recv())
            if answer.get("id") == self.next_id:
                return answer


def save(name, answer):
    body = answer["result"] if "result" in answer else {"error": answer["error"]}
    with open(os.path.join(HERE, name + ".json"), "w") as f:
        json.dump(body, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write("\n")
    return body


async def capture(engine):
    async with websockets.connect(engine.url, max_size=None,
                                  extra_headers={"authorization": "Bearer " + engine.token}) as ws:
        s = Session(ws)
        inbox = save("snapshot_inbox", await s.call("state.snapshot", {
            "folder": "Inbox", "split": "All", "offset": 0, "limit": 50,
            "includeDrafts": True}))
        account = inbox["accountId"]
        rows = inbox["rows"]
        first, second, third = rows[0]["id"], rows[1]["id"], rows[2]["id"]
        save("snapshot_all_mail", await s.call("state.snapshot", {
            "accountId": account, "folder": "All Mail", "split": "All", "offset": 0,
            "limit": 50, "includeDrafts": True}))
        save("list_window", await s.call("list.window", {
            "accountId": account, "folder": "Inbox", "split": "All", "offset": 0, "limit": 25}))
        save("thread_read", await s.call("thread.read", {"accountId": account,
                                                         "threadId": first}))
        save("selection_ids", await s.call("selection.ids", {
            "accountId": account, "folder": "Inbox", "split": "All", "query": "",
            "unreadOnly": False, "starredOnly": False, "attachmentsOnly": False,
            "includeDrafts": True}))
        save("labels_query", await s.call("label.query", {"accountId": account, "query": ""}))
        save("label_create", await s.call("label.create", {"accountId": account,
                                                           "name": "Receipts"}))
        save("settings_get", await s.call("settings.get", {"accountId": account}))
        save("split_select", await s.call("split.select", {"accountId": account,
                                                           "split": "Important"}))
        save("triage_star", await s.call("thread.triage", {
            "accountId": account, "threadIds": [second], "action": "star"}))
        save("triage_archive", await s.call("thread.triage", {
            "accountId": account, "threadIds": [first, "no-such-thread"],
            "action": "archive"}))
        save("snooze", await s.call("thread.snooze", {
            "accountId": account, "threadIds": [third], "at": 4102444800000}))
        save("remind", await s.call("thread.remind", {
            "accountId": account, "threadId": second, "at": 4102444800000, "rule": "always"}))
        created = save("draft_create", await s.call("draft.create", {"accountId": account}))
        draft = created["draft"]
        draft["subject"] = "Lunch on Friday"
        draft["body"] = "Shall we meet at noon?"
        saved = save("draft_save", await s.call("draft.save", {
            "accountId": account, "draft": draft, "expectedUpdatedAt": draft["updatedAt"]}))
        save("error_draft_save_changed", await s.call("draft.save", {
            "accountId": account, "draft": draft, "expectedUpdatedAt": 1}))
        save("draft_resume", await s.call("draft.resume", {
            "accountId": account, "draftId": draft["id"], "format": "html"}))
        save("draft_delete", await s.call("draft.delete", {
            "accountId": account, "draftId": draft["id"],
            "expectedUpdatedAt": saved["draft"]["updatedAt"]}))
        save("draft_resume_missing", await s.call("draft.resume", {
            "accountId": account, "draftId": draft["id"], "format": "html"}))
        save("error_draft_save_missing", await s.call("draft.save", {
            "accountId": account, "draft": draft, "expectedUpdatedAt": 1}))
        save("error_label_folder_gone", await s.call("state.snapshot", {
            "accountId": account, "folder": "label:no-such-label", "split": "All",
            "offset": 0, "limit": 50}))
        save("error_account_changed", await s.call("thread.read", {
            "accountId": "someone-else", "threadId": first}))
        save("account_connect", await s.call("account.connect", {"accountId": account}))
        save("snapshot_after_changes", await s.call("state.snapshot", {
            "accountId": account, "folder": "Inbox", "split": "All", "offset": 0,
            "limit": 50, "includeDrafts": True}))


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/engine/parvex-server"
    with tempfile.TemporaryDirectory(prefix="parvex-capture-") as data:
        engine = Engine(os.path.abspath(program), data)
        try:
            asyncio.run(capture(engine))
        finally:
            engine.stop()


if __name__ == "__main__":
    main()
