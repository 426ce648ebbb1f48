#!/usr/bin/python3
"""A stand-in mail engine for the client bridge's tests.

Usage: fake_engine.py [--ignore-stdin] [--announce TOKEN]

Prints a ready line like the engine's, serves JSON-RPC 2.0 over a WebSocket at /rpc on 127.0.0.1
to clients presenting the bearer token, and stops at the end of its standard input (unless told
to ignore it). Like the engine, it closes a connection with 1008 "Too many requests" when a
request arrives while 32 of its requests are unanswered.

Methods:
  any method whose params hold "hold": true  waits until fake.release, then echoes; with
                               "releaseAt": n, every held request is answered once n are held
  fake.release                 answers every held request (in arrival order), then itself
  fake.error                   answers the error object given as params["error"]
  fake.notify                  sends params["count"] (default 1) state.changed notifications
                               with params["params"] (a "revision" of None counts 1, 2, ...),
                               writes the file params["doneFile"] if given, then answers
  fake.drop                    closes the connection without answering
  fake.exit                    exits the process with params["code"] at once
  fake.stats                   answers {"maxUnanswered", "unanswered", "received", "methods"}
  anything else                echoes {"method": m, "params": p}
"""
import asyncio
import http
import json
import os
import secrets
import sys
import threading

import websockets

LIMIT = 32


class Connection:
    def __init__(self, ws):
        self.ws = ws
        self.unanswered = 0
        self.max_unanswered = 0
        self.received = 0
        self.methods = []
        self.held = []

    async def answer(self, request_id, result=None, error=None):
        message = {"jsonrpc": "2.0", "id": request_id}
        if error is not None:
            message["error"] = error
        else:
            message["result"] = result
        self.unanswered -= 1
        await self.ws.send(json.dumps(message))

    async def release(self):
        held, self.held = self.held, []
        for held_id, held_method, held_params in held:
            await self.answer(held_id, {"method": held_method, "params": held_params})
        return len(held)

    async def serve(self):
        async for text in self.ws:
            request = json.loads(text)
            if self.unanswered >= LIMIT:
                await self.ws.close(1008, "Too many requests")
                return
            self.unanswered += 1
            self.max_unanswered = max(self.max_unanswered, self.unanswered)
            self.received += 1
            method = request.get("method")
            params = request.get("params")
            request_id = request.get("id")
            self.methods.append(method)
            if isinstance(params, dict) and params.get("hold") is True:
                self.held.append((request_id, method, params))
                if len(self.held) >= params.get("releaseAt", LIMIT + 1):
                    await self.release()
                continue
            if method == "fake.release":
                released = await self.release()
                await self.answer(request_id, {"released": released})
            elif method == "fake.error":
                await self.answer(request_id, error=params["error"])
            elif method == "fake.notify":
                for n in range(params.get("count", 1)):
                    payload = params["params"]
                    if isinstance(payload, dict) and payload.get("revision", 0) is None:
                        payload = dict(payload, revision=n + 1)
                    await self.ws.send(json.dumps(
                        {"jsonrpc": "2.0", "method": "state.changed", "params": payload}))
                if "doneFile" in params:
                    with open(params["doneFile"], "w") as done:
                        done.write("sent")
                await self.answer(request_id, {"sent": params.get("count", 1)})
            elif method == "fake.drop":
                self.ws.transport.abort()
                return
            elif method == "fake.exit":
                os._exit(params["code"])
            elif method == "fake.stats":
                await self.answer(request_id, {
                    "maxUnanswered": self.max_unanswered,
                    "unanswered": self.unanswered - 1,
                    "received": self.received,
                    "methods": self.methods,
                })
            else:
                await self.answer(request_id, {"method": method, "params": params})


async def main():
    ignore_stdin = "--ignore-stdin" in sys.argv
    token = secrets.token_hex(24)
    expected = "Bearer " + token
    if "--announce" in sys.argv:
        token = sys.argv[sys.argv.index("--announce") + 1]
    loop = asyncio.get_running_loop()
    stop = loop.create_future()

    async def check(path, headers):
        if headers.get("authorization") != expected:
            return (http.HTTPStatus.UNAUTHORIZED, [], b"Unauthorized")
        if path != "/rpc":
            return (http.HTTPStatus.NOT_FOUND, [], b"Not found")
        return None

    async def handler(ws, path):
        try:
            await Connection(ws).serve()
        except websockets.ConnectionClosed:
            pass  # the client went away: nothing to answer

    async with websockets.serve(handler, "127.0.0.1", 0, process_request=check,
                                max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        line = json.dumps({"protocolVersion": 1, "url": f"ws://127.0.0.1:{port}/rpc",
                           "token": token}, separators=(",", ":"))
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

        def watch_input():
            sys.stdin.buffer.read()
            if not ignore_stdin:
                loop.call_soon_threadsafe(lambda: stop.done() or stop.set_result(None))

        threading.Thread(target=watch_input, daemon=True).start()
        await stop


asyncio.run(main())
