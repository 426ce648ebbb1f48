#!/usr/bin/python3
"""Drives the engine's JSON-RPC server with an independent WebSocket client.

Usage: rpc_e2e.py PATH_TO_rpc_test_server

Starts the test server program, reads its URL and token, and checks the handshake refusals, the
JSON-RPC framing errors, the limits (connections, message size, requests in flight, answer size),
state.changed after a change, and a clean drain when the program's standard input ends.
"""
import asyncio
import json
import subprocess
import sys
import time

import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode

SERVER = None
URL = None
TOKEN = None


def auth(token=None):
    return {"authorization": "Bearer " + (TOKEN if token is None else token)}


def connect(url=None, headers=None, **kwargs):
    return websockets.connect(url or URL, extra_headers=auth() if headers is None else headers,
                              max_size=None, open_timeout=10, close_timeout=5, **kwargs)


async def call(ws, method, params=None, rid=1):
    request = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        request["params"] = params
    await ws.send(json.dumps(request))
    while True:
        message = json.loads(await asyncio.wait_for(ws.recv(), 20))
        if message.get("id") == rid:
            return message


async def closed_with(ws, code, reason):
    try:
        while True:
            await asyncio.wait_for(ws.recv(), 20)
    except ConnectionClosed:
        pass
    assert ws.close_code == code, (ws.close_code, ws.close_reason)
    assert ws.close_reason == reason, (ws.close_code, ws.close_reason)


async def expect_status(status, **kwargs):
    try:
        async with connect(**kwargs):
            pass
    except InvalidStatusCode as e:
        assert e.status_code == status, e.status_code
        return
    raise AssertionError("handshake was accepted")


async def test_handshake_refusals():
    await expect_status(401, origin="http://localhost")
    await expect_status(401, origin="null")
    await expect_status(401, headers=auth("x" * len(TOKEN)))
    await expect_status(401, headers={"authorization": "bearer " + TOKEN})
    await expect_status(401, headers={})
    base = URL[: -len("/rpc")]
    await expect_status(404, url=base + "/rpc/")
    await expect_status(404, url=base + "/")
    async with connect(url=URL + "?x=1") as ws:
        reply = await call(ws, "notifications.ack", {"accountId": "demo", "through": 0})
        assert "result" in reply, reply


async def raw_handshake_status(authorization_lines):
    """The status code the server answers to an upgrade request written byte for byte."""
    port = int(URL.split(":")[2].split("/")[0])
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    try:
        head = ("GET /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n" + authorization_lines + "\r\n")
        writer.write(head.encode("latin-1"))
        await writer.drain()
        line = await asyncio.wait_for(reader.readline(), 20)
        # Leave no connection behind: end ours and wait until the server has ended its side.
        writer.write_eof()
        while await asyncio.wait_for(reader.read(4096), 20):
            pass
        return int(line.split()[1])
    finally:
        writer.close()


async def test_handshake_token_is_compared_exactly():
    # The field's value as sent, not as an HTTP parser tidies it: trailing blanks and folded
    # lines are part of it.
    cases = [
        ("Authorization: Bearer " + TOKEN + "\r\n", 101),
        ("authorization:Bearer " + TOKEN + "\r\n", 101),
        ("authorization: Bearer " + TOKEN + " \r\n", 401),
        ("authorization: Bearer " + TOKEN + "\t\r\n", 401),
        ("authorization: Bearer " + TOKEN + "  \r\n", 401),
        ("authorization: Bearer\r\n " + TOKEN + "\r\n", 401),
        ("authorization: Bearer " + TOKEN[:36] + "\r\n\t" + TOKEN[36:] + "\r\n", 401),
        ("authorization: Bearer  " + TOKEN + "\r\n", 401),
        ("authorization: Bearer " + TOKEN + "\r\nauthorization: Bearer x\r\n", 101),
        ("authorization: Bearer x\r\nauthorization: Bearer " + TOKEN + "\r\n", 401),
    ]
    for lines, status in cases:
        got = await raw_handshake_status(lines)
        assert got == status, (repr(lines.replace(TOKEN, "<token>")), got)


async def test_framing_errors():
    async with connect() as ws:
        await ws.send("not json")
        reply = json.loads(await ws.recv())
        assert reply["error"]["code"] == -32700 and reply["id"] is None, reply
        assert reply["error"]["message"] == "Parse error."
        assert reply["error"]["data"] == {"userFacing": True, "mapped": False,
                                          "technical": {"code": -32700,
                                                        "message": "Error; RPC -32700"}}, reply

        await ws.send(json.dumps([{"jsonrpc": "2.0", "id": 1, "method": "mail.systemSync"}]))
        reply = json.loads(await ws.recv())
        assert reply["error"]["code"] == -32600, reply
        assert reply["error"]["message"] == "Batch requests are not supported.", reply

        await ws.send("{}")
        reply = json.loads(await ws.recv())
        assert reply["error"] == {**reply["error"], "code": -32600,
                                  "message": "Invalid request."}, reply

        reply = await call(ws, "Thread.triage", {}, rid="seven")
        assert reply["id"] == "seven" and reply["error"]["code"] == -32601, reply

        reply = await call(ws, "account.select", {"accountId": ""}, rid=3)
        assert reply["error"]["code"] == -32602, reply
        assert reply["error"]["message"] == "Invalid RPC parameters.", reply

        reply = await call(ws, "account.select", {"accountId": "demo", "extra": 1}, rid=4)
        assert reply["error"]["code"] == -32602, reply

        reply = await call(ws, "label.query", {}, rid=5)
        assert reply["error"]["code"] == -32602, reply
        assert reply["error"]["message"] == "Invalid RPC parameters.", reply

        reply = await call(ws, "account.select", {"accountId": "demo"}, rid=6)
        assert reply["result"]["accountId"] == "demo", reply

        # Whole-valued numbers read as integers.
        reply = await call(ws, "notifications.ack", {"accountId": "demo", "through": 0.0}, rid=7)
        assert "result" in reply, reply

        # A notification is run but never answered.
        await ws.send(json.dumps({"jsonrpc": "2.0", "method": "nope"}))
        reply = await call(ws, "mail.systemSync", None, rid=8)
        assert reply["result"] == {"ok": True}, reply

        pong = await ws.ping(b"abc")
        await asyncio.wait_for(pong, 10)


async def test_connection_limit():
    sockets = []
    try:
        for _ in range(16):
            ws = await connect().__aenter__()
            sockets.append(ws)
            reply = await call(ws, "mail.systemSync")
            assert reply["result"] == {"ok": True}, reply
        extra = await connect().__aenter__()
        await closed_with(extra, 1008, "Engine unavailable")
        await sockets.pop().close()
        # The freed place goes to the next client once that connection has ended.
        deadline = time.monotonic() + 10
        while True:
            ws = await connect().__aenter__()
            try:
                reply = await call(ws, "mail.systemSync")
                sockets.append(ws)
                break
            except ConnectionClosed:
                assert ws.close_code == 1008, ws.close_code
                assert time.monotonic() < deadline, "the freed place was not given again"
                await asyncio.sleep(0.05)
    finally:
        for ws in sockets:
            await ws.close()


async def test_message_size_limit():
    async with connect() as ws:
        text = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "test.bytes",
                           "params": {"size": 10, "pad": "x" * (1 << 20)}})
        try:
            # The engine may close while the message is still being sent.
            await ws.send(text)
            while True:
                await asyncio.wait_for(ws.recv(), 20)
        except ConnectionClosed:
            pass
        assert ws.close_code not in (None, 1000), ws.close_code
    async with connect() as ws:
        # Just under the limit is served.
        pad = "x" * ((1 << 20) - 200)
        reply = await call(ws, "test.bytes", {"size": 10, "pad": pad})
        assert reply["result"] == "x" * 8, reply


async def test_binary_frame():
    async with connect() as ws:
        await ws.send(b"\x00\x01")
        await closed_with(ws, 1003, "Text frames only")


async def test_requests_in_flight():
    async with connect() as other:
        ws = await connect().__aenter__()
        for i in range(32):
            await ws.send(json.dumps({"jsonrpc": "2.0", "id": i, "method": "test.hold"}))
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": 33, "method": "test.hold"}))
        await closed_with(ws, 1008, "Too many requests")
        reply = await call(other, "test.release", None, rid=100)
        assert reply["result"] == {"released": True}, reply


async def test_pipelined_cheap_requests():
    async with connect() as ws:
        # Many small requests sent at once are each answered once, in the order they were sent
        # (each finishes before the next is read), framing errors among them included.
        count = 300
        for i in range(count):
            if i % 50 == 49:
                await ws.send("not json")
            else:
                await ws.send(json.dumps({"jsonrpc": "2.0", "id": i, "method": "mail.systemSync"}))
        ids = []
        for _ in range(count):
            reply = json.loads(await asyncio.wait_for(ws.recv(), 20))
            ids.append(reply["id"])
            if reply["id"] is None:
                assert reply["error"]["code"] == -32700, reply
            else:
                assert reply["result"] == {"ok": True}, reply
        assert ids == [None if i % 50 == 49 else i for i in range(count)], ids


async def test_cheap_answers_pass_held_requests():
    async with connect() as other:
        ws = await connect().__aenter__()
        # A cheap request is answered while earlier ones still run, and while 31 requests run,
        # any number of cheap ones are served without reaching the limit of 32 in flight.
        for i in range(31):
            await ws.send(json.dumps({"jsonrpc": "2.0", "id": 1000 + i, "method": "test.hold"}))
        for i in range(100):
            reply = await call(ws, "mail.systemSync", None, rid=i)
            assert reply["result"] == {"ok": True}, reply
        # The 32nd running request is accepted; a 33rd message, even a cheap one, is refused.
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": 1031, "method": "test.hold"}))
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": 2000, "method": "mail.systemSync"}))
        await closed_with(ws, 1008, "Too many requests")
        reply = await call(other, "test.release", None, rid=100)
        assert reply["result"] == {"released": True}, reply


async def test_answer_size_limit():
    async with connect() as ws:
        reply = await call(ws, "test.bytes", {"size": 4194305}, rid=1)
        assert reply["error"]["code"] == -32012, reply
        assert reply["error"]["message"] == "Response exceeds the RPC response limit.", reply
        # Exactly at the limit the result passes, but the answer around it does not.
        reply = await call(ws, "test.bytes", {"size": 4194304}, rid=2)
        assert reply["error"]["code"] == -32012, reply
        reply = await call(ws, "test.bytes", {"size": 4194304 - 100}, rid=3)
        assert len(reply["result"]) == 4194304 - 102, len(reply.get("result", ""))


async def test_state_changed():
    async with connect() as ws, connect() as watcher:
        # A first answer on each connection shows that it is set up and listening.
        for client in (ws, watcher):
            reply = await call(client, "mail.systemSync", None, rid=99)
            assert reply["result"] == {"ok": True}, reply
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "test.changed"}))
        # The notification may come before or after the answer.
        seen_answer = False
        notices = {}
        while not (seen_answer and len(notices) == 2):
            for name, client in (("ws", ws), ("watcher", watcher)):
                if name in notices and (name == "watcher" or seen_answer):
                    continue
                try:
                    message = json.loads(await asyncio.wait_for(client.recv(), 0.2))
                except asyncio.TimeoutError:
                    continue
                if message.get("id") == 1:
                    assert message["result"] == {"ok": True}, message
                    seen_answer = True
                elif message.get("method") == "state.changed":
                    notices[name] = message
        for message in notices.values():
            assert message["jsonrpc"] == "2.0" and "id" not in message, message
            assert message["params"]["accountId"] == "demo", message
            assert isinstance(message["params"]["revision"], int), message
            assert message["params"]["revision"] >= 2, message


async def test_drain_at_shutdown():
    ws = await connect().__aenter__()
    await ws.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "test.hold",
                              "params": {"ms": 1500}}))
    await asyncio.sleep(0.2)
    started = time.monotonic()
    SERVER.stdin.close()
    await closed_with(ws, 1001, "Engine stopping")
    assert time.monotonic() - started < 1.4, "the close waited for the running request"
    loop = asyncio.get_running_loop()
    out = await loop.run_in_executor(None, SERVER.stdout.read)
    code = await loop.run_in_executor(None, SERVER.wait)
    assert code == 0, code
    assert "drained" in out, out
    assert time.monotonic() - started >= 1.2, "the drain did not wait for the running request"


async def main():
    tests = [test_handshake_token_is_compared_exactly, test_handshake_refusals, test_framing_errors, test_connection_limit,
             test_message_size_limit, test_binary_frame, test_requests_in_flight,
             test_pipelined_cheap_requests, test_cheap_answers_pass_held_requests,
             test_answer_size_limit, test_state_changed, test_drain_at_shutdown]
    for test in tests:
        print("--", test.__name__, flush=True)
        await asyncio.wait_for(test(), 120)
    print("all passed", flush=True)


if __name__ == "__main__":
    SERVER = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    ready = json.loads(SERVER.stdout.readline())
    URL, TOKEN = ready["url"], ready["token"]
    assert len(TOKEN) == 72, TOKEN
    try:
        asyncio.run(main())
    finally:
        if SERVER.poll() is None:
            SERVER.kill()
