# A tiny DNS server on 127.0.0.1 for the avatar tests: answers TXT questions from a fixed table,
# NXDOMAIN otherwise. Prints its port on the first line, then serves until stdin closes.
import socket
import struct
import sys
import threading

RECORDS = {
    # name: list of (type, data) where TXT data is a list of character-strings
    "default._bimi.brand.test": [("TXT", [b"v=BIMI1; l=https://brand.test/", b"logo.svg"])],
    "default._bimi.alias.test": [("CNAME", "default._bimi.brand.test"),
                                 ("TXT", [b"v=BIMI1; l=https://brand.test/logo.svg"])],
    "default._bimi.two.test": [("TXT", [b"v=spf1 -all"]), ("TXT", [b"caf\xc3\xa9 \xff"])],
    "default._bimi.xn--bcher-kva.test": [("TXT", [b"idna"])],
}


def name_bytes(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def read_name(data, at):
    labels = []
    while data[at] != 0:
        n = data[at]
        labels.append(data[at + 1:at + 1 + n].decode())
        at += 1 + n
    return ".".join(labels).lower(), at + 1


def answer(query):
    qid, flags, qd = struct.unpack(">HHH", query[:6])
    name, end = read_name(query, 12)
    qtype, qclass = struct.unpack(">HH", query[end:end + 4])
    question = query[12:end + 4]
    records = RECORDS.get(name)
    if records is None:
        return struct.pack(">HHHHHH", qid, 0x8183, 1, 0, 0, 0) + question
    body = b""
    for kind, data in records:
        if kind == "TXT":
            rdata = b"".join(bytes([len(s)]) + s for s in data)
            body += b"\xc0\x0c" + struct.pack(">HHIH", 16, 1, 60, len(rdata)) + rdata
        else:
            rdata = name_bytes(data)
            body += b"\xc0\x0c" + struct.pack(">HHIH", 5, 1, 60, len(rdata)) + rdata
    return struct.pack(">HHHHHH", qid, 0x8180, 1, len(records), 0, 0) + question + body


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)

    def serve():
        while True:
            data, peer = sock.recvfrom(4096)
            try:
                sock.sendto(answer(data), peer)
            except Exception:
                pass

    threading.Thread(target=serve, daemon=True).start()
    sys.stdin.read()


main()
