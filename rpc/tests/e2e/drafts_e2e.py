#!/usr/bin/python3
"""Drives the draft methods of the engine's JSON-RPC server over its WebSocket.

Usage: drafts_e2e.py PATH_TO_rpc_test_server

Creates drafts of every kind on the demo mailbox (new, mailto, reply, reply-all, forward with
its files), saves them under the version rule (conflicts included), reads, syncs and discards
them, asks for recipient suggestions, and checks the parameter refusals, all as a client sees
them on the wire.
"""
import asyncio
import json
import subprocess
import sys

import websockets

SERVER = None
URL = None
TOKEN = None
NEXT_ID = [0]


def connect():
    return websockets.connect(URL, extra_headers={"authorization": "Bearer " + TOKEN},
                              max_size=None, open_timeout=10, close_timeout=5)


async def call(ws, method, params):
    NEXT_ID[0] += 1
    rid = NEXT_ID[0]
    await ws.send(json.dumps({"jsonrpc": "2.0", "id": rid, "method": method, "params": params}))
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 30))
        if message.get("id") == rid:
            return message


async def call_together(ws, requests):
    """Sends every request before reading any answer; the answers in request order."""
    ids = []
    for method, params in requests:
        NEXT_ID[0] += 1
        ids.append(NEXT_ID[0])
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": NEXT_ID[0], "method": method,
                                  "params": params}))
    answers = {}
    while len(answers) < len(ids):
        message = json.loads(await asyncio.wait_for(ws.recv(), 30))
        if message.get("id") in ids:
            answers[message["id"]] = message
    return [answers[i] for i in ids]


async def ok(ws, method, params):
    reply = await call(ws, method, params)
    assert "result" in reply, (method, reply)
    return reply["result"]


async def refused(ws, method, params, code, message):
    reply = await call(ws, method, params)
    assert "error" in reply, (method, params, reply)
    assert reply["error"]["code"] == code, (method, params, reply)
    assert reply["error"]["message"] == message, (method, params, reply)


async def test_create_each_kind(ws):
    new = (await ok(ws, "draft.create", {"accountId": "demo"}))["draft"]
    assert new["to"] == "" and new["subject"] == "", new
    link = (await ok(ws, "draft.create", {
        "accountId": "demo",
        "mailto": "mailto:ann@example.org?cc=cy@example.org&bcc=bo@example.org&subject=Hi"}))
    assert link["accountId"] == "demo" and isinstance(link["revision"], int), link
    link = link["draft"]
    assert (link["to"], link["cc"], link["bcc"], link["subject"]) == (
        "ann@example.org", "cy@example.org", "bo@example.org", "Hi"), link
    reply = (await ok(ws, "draft.create", {"accountId": "demo", "threadId": "demo-0",
                                           "mode": "reply", "quote": "one\ntwo"}))["draft"]
    assert reply["threadId"] == "demo-0" and reply["subject"].startswith("Re: "), reply
    assert reply["body"].endswith("> one\n> two"), reply
    assert "alex@parvex.example" not in reply["to"], reply
    everyone = (await ok(ws, "draft.create", {"accountId": "demo", "threadId": "demo-0",
                                              "messageId": "msg-0", "mode": "reply-all"}))["draft"]
    assert everyone["to"] == reply["to"], everyone
    forward = (await ok(ws, "draft.create", {"accountId": "demo", "threadId": "demo-0",
                                             "messageId": "msg-0", "mode": "forward",
                                             "format": "html"}))["draft"]
    assert forward["subject"].startswith("Fwd: ") and forward["format"] == "html", forward
    assert [a["name"] for a in forward["attachments"]] == ["Reading view.png",
                                                           "Review notes.pdf"], forward
    assert "Forwarded message" in forward["body"], forward
    return new


async def test_save_versions_and_conflicts(ws, draft):
    v0 = draft["updatedAt"]
    draft = dict(draft, body="Hello there")
    saved = (await ok(ws, "draft.save", {"accountId": "demo", "draft": draft,
                                         "expectedUpdatedAt": v0}))["draft"]
    assert saved["updatedAt"] > v0 and saved["body"] == "Hello there", saved
    await refused(ws, "draft.save", {"accountId": "demo", "draft": draft, "expectedUpdatedAt": v0},
                  -32009, "Draft changed. Reload it before saving.")
    await refused(ws, "draft.save", {"accountId": "demo", "draft": draft},
                  -32602, "expectedUpdatedAt is required.")
    # Two saves against one version: exactly one is stored.
    a = dict(saved, body="from a")
    b = dict(saved, body="from b")
    replies = await call_together(ws, [
        ("draft.save", {"accountId": "demo", "draft": a, "expectedUpdatedAt": saved["updatedAt"]}),
        ("draft.save", {"accountId": "demo", "draft": b, "expectedUpdatedAt": saved["updatedAt"]})])
    stored = [r for r in replies if "result" in r]
    assert len(stored) == 1, replies
    other = [r for r in replies if "error" in r][0]["error"]
    assert (other["code"], other["message"]) in (
        (-32009, "Draft changed. Reload it before saving."),
        (-32000, "This draft changed elsewhere. Reload it before saving.")), other
    got = (await ok(ws, "draft.get", {"accountId": "demo", "draftId": draft["id"]}))["draft"]
    assert got == stored[0]["result"]["draft"], got
    return got


async def test_sync_and_delete(ws, draft):
    synced = await ok(ws, "draft.sync", {"accountId": "demo"})
    assert synced["error"] is None and synced["errorDetails"] is None, synced
    await refused(ws, "draft.sync", {"accountId": "demo-2"}, -32001,
                  "Account changed. Refresh the mailbox.")
    await refused(ws, "draft.delete", {"accountId": "demo", "draftId": draft["id"],
                                       "expectedUpdatedAt": draft["updatedAt"] - 1},
                  -32009, "Draft changed. Reload it before saving.")
    done = await ok(ws, "draft.delete", {"accountId": "demo", "draftId": draft["id"],
                                         "expectedUpdatedAt": draft["updatedAt"]})
    assert set(done) == {"accountId", "revision"}, done
    await refused(ws, "draft.get", {"accountId": "demo", "draftId": draft["id"]}, -32004,
                  "Draft not found.")
    resumed = await ok(ws, "draft.resume", {"accountId": "demo", "draftId": draft["id"]})
    assert resumed["draft"] is None, resumed


async def test_suggestions(ws):
    found = (await ok(ws, "composer.suggest", {"accountId": "demo", "value": "ann@example.org, a",
                                               "otherRecipients": []}))["contacts"]
    assert len(found) <= 5, found
    for contact in found:
        assert contact["completed"].startswith("ann@example.org, "), contact
        assert contact["email"].lower() not in ("ann@example.org", "alex@parvex.example"), contact
    times = [c["lastUsed"] for c in found]
    assert times == sorted(times, reverse=True), found


async def test_refusals(ws):
    invalid = "Invalid RPC parameters."
    cases = [
        ("draft.create", {"accountId": "demo", "format": "markdown"}, -32602, invalid),
        ("draft.create", {"accountId": "demo", "draftId": "abc"}, -32602, invalid),
        ("draft.create", {"accountId": "demo", "mailto": "mailto:a@b", "mode": None}, -32602,
         invalid),
        ("draft.create", {"accountId": "demo", "mailto": "nope"}, -32602,
         "That email link could not be read."),
        ("draft.create", {"accountId": "demo", "mode": "reply"}, -32602, invalid),
        ("draft.create", {"accountId": "elsewhere"}, -32001,
         "Account changed. Refresh the mailbox."),
        ("draft.save", {"accountId": "demo", "draft": {"id": "x", "updatedAt": 1, "colour": 1}},
         -32602, invalid),
        ("draft.save", {"accountId": "demo", "draft": {"id": "x", "updatedAt": 1},
                        "expectedUpdatedAt": -1}, -32602, invalid),
        ("draft.get", {"accountId": "demo", "draftId": "x", "format": "HTML"}, -32602, invalid),
        ("draft.delete", {"accountId": "demo", "draftId": "x"}, -32004, "Draft not found."),
        ("composer.suggest", {"accountId": "demo", "value": "a",
                              "otherRecipients": ["", "", "", ""]}, -32602, invalid),
        ("demo.nextDelivery", {"accountId": "demo", "unconfirmed": "yes"}, -32602, invalid),
        ("identity.refresh", {"accountId": "demo"}, -32003,
         "This account has no Gmail connection."),
    ]
    for method, params, code, message in cases:
        await refused(ws, method, params, code, message)
    queued = await ok(ws, "demo.nextDelivery", {"accountId": "demo", "unconfirmed": True})
    assert queued["accountId"] == "demo" and isinstance(queued["revision"], int), queued


async def main():
    async with connect() as ws:
        draft = await test_create_each_kind(ws)
        draft = await test_save_versions_and_conflicts(ws, draft)
        await test_sync_and_delete(ws, draft)
        await test_suggestions(ws)
        await test_refusals(ws)
    print("all passed", flush=True)


if __name__ == "__main__":
    SERVER = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    ready = json.loads(SERVER.stdout.readline())
    URL, TOKEN = ready["url"], ready["token"]
    try:
        asyncio.run(asyncio.wait_for(main(), 240))
    finally:
        SERVER.stdin.close()
        try:
            SERVER.wait(timeout=30)
        except subprocess.TimeoutExpired:
            SERVER.kill()
