#!/usr/bin/python3
"""Makes one JSON-RPC call to a running engine and prints the answer.

Usage: engine-call.py URL TOKEN METHOD [PARAMS_JSON]
(URL and TOKEN come from the engine's ready line; needs Debian's python3-websockets.)
"""
import asyncio
import json
import sys

import websockets


async def call(url, token, method, params):
    async with websockets.connect(url, max_size=None,
                                  extra_headers={"authorization": "Bearer " + token}) as ws:
        await ws.send(json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}))
        while True:
            answer = json.loads(await ws.recv())
            if answer.get("id") == 1:
                return answer


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    params = json.loads(sys.argv[4]) if len(sys.argv) > 4 else {}
    print(json.dumps(asyncio.run(call(sys.argv[1], sys.argv[2], sys.argv[3], params)), indent=2))


if __name__ == "__main__":
    main()
