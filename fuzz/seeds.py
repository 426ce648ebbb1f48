#!/usr/bin/python3
"""Writes the generated part of the fuzz corpus (fuzz/corpus/<target>/).

Seeds come from the tests' own fixtures (the string literals of the test files named below) and
from the reproductions of faults found before; the Gmail conversations thread-*.json were taken
from the Gmail API double serving tools/gmail_double/testdata and are kept as they are. Run from
anywhere: /usr/bin/python3 fuzz/seeds.py
"""

import hashlib
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# ---- string literals of C++ test files ----

LITERAL = re.compile(rb'R"\((.*?)\)"|"((?:[^"\\\n]|\\.)*)"', re.S)
BETWEEN = re.compile(rb'\s*(//[^\n]*\s*)*')


def unescape(body: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != 0x5C:  # backslash
            out.append(c)
            i += 1
            continue
        i += 1
        e = chr(body[i])
        i += 1
        simple = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8,
                  "f": 12, "v": 11, "?": 63}
        if e in simple:
            out.append(simple[e])
        elif e == "x":
            j = i
            while j < len(body) and chr(body[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i:j], 16) & 0xFF)
            i = j
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i:i + n], 16)).encode("utf-8", "surrogatepass")
            i += n
        elif e in "01234567":
            j = i - 1
            while j < len(body) and j < i + 2 and chr(body[j]) in "01234567":
                j += 1
            out.append(int(body[i - 1:j], 8) & 0xFF)
            i = j
        else:
            out.append(ord(e))
    return bytes(out)


def literals(path: pathlib.Path):
    """Each string literal of a C++ file, adjacent literals joined as the compiler joins them."""
    data = path.read_bytes()
    pos = 0
    pending = None
    while True:
        m = LITERAL.search(data, pos)
        if not m:
            break
        value = m.group(1) if m.group(1) is not None else unescape(m.group(2))
        if pending is not None and BETWEEN.fullmatch(data, pending[1], m.start()):
            pending = (pending[0] + value, m.end())
        else:
            if pending is not None:
                yield pending[0]
            pending = (value, m.end())
        pos = m.end()
    if pending is not None:
        yield pending[0]


def from_tests(patterns, keep):
    seen = set()
    for pattern in patterns:
        for path in sorted(ROOT.glob(pattern)):
            for value in literals(path):
                if keep(value) and value not in seen:
                    seen.add(value)
                    yield value


# ---- writing ----

def write(target: str, name: str, data: bytes):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def write_all(target: str, prefix: str, values):
    for value in values:
        digest = hashlib.sha1(value).hexdigest()[:12]
        write(target, f"{prefix}-{digest}", value)


def nested(depth: int, open_: bytes, inner: bytes, close: bytes) -> bytes:
    return open_ * depth + inner + close * depth


def json_read():
    def is_json_like(v: bytes) -> bool:
        s = v.strip()
        return 2 <= len(s) <= 20000 and s[:1] in (b"{", b"[")
    write_all("json_read", "test", from_tests(
        ["base/tests/json/*.cpp", "model/tests/*/*.cpp", "store/tests/*/*.cpp"], is_json_like))
    # Reproductions: nesting that overflowed the stack when copied or written, and the object
    # whose repeated-key check took seconds.
    write("json_read", "repro-arrays-8192", nested(8192, b"[", b"", b"]"))
    write("json_read", "repro-error-member-200000",
          b'{"error":' + nested(200000, b"[", b"", b"]") + b',"code":400}')
    write("json_read", "repro-draft-signature-span-60000",
          b'{"id":"d","updatedAt":1,"signatureSpan":' + nested(60000, b"[", b"1", b"]") + b"}")
    write("json_read", "repro-draft-reminder-257",
          b'{"id":"d","updatedAt":1,"reminder":' + nested(257, b'{"a":', b"1", b"}") + b"}")
    keys = b",".join(b'"k%d":%d' % (i, i) for i in range(10000))
    write("json_read", "repro-keys-10000-repeated", b"{" + keys + b',"k9999":0}')
    write("json_read", "repro-keys-10000", b"{" + keys + b"}")


def gmail_payload():
    def part(mime, data=None, part_id=None, filename="", headers=(), parts=(), attachment=None):
        p = {"mimeType": mime, "filename": filename,
             "headers": [{"name": n, "value": v} for n, v in headers]}
        if part_id is not None:
            p["partId"] = part_id
        body = {"size": len(data or "")}
        if data is not None:
            import base64
            body["data"] = base64.urlsafe_b64encode(data.encode()).decode().rstrip("=")
        if attachment is not None:
            body["attachmentId"] = attachment
        p["body"] = body
        if parts:
            p["parts"] = list(parts)
        return p

    def thread(*payloads):
        return json.dumps({"id": "t1", "historyId": "9", "messages": [
            {"id": "m%d" % i, "threadId": "t1", "labelIds": ["INBOX", "UNREAD"],
             "snippet": "a &amp; b", "historyId": "9", "internalDate": "1700000000000",
             "payload": p} for i, p in enumerate(payloads)]}).encode()

    # Encoded words that hold list syntax, a quoted local part; text parts of other subtypes.
    headers = [("From", '"john doe"@example.com'),
               ("To", "=?utf-8?q?Doe,_John?= <j@x.com>, c@x.com"),
               ("Cc", "=?utf-8?Q?Re:_news?= <n@x.com>, \"C, D\" <c@x.com>"),
               ("Reply-To", "=?utf-8?q?say_\"hi\"?= <r@x.com>"),
               ("Subject", "=?iso-8859-1?Q?J=C3=BCrgen?= =?us-ascii?Q?=C3?= =?us-ascii?Q?=A9?="),
               ("Message-ID", "<a@x> <b@x>")]
    write("gmail_payload", "encoded-words-and-addresses", thread(part(
        "multipart/mixed", part_id="", headers=headers, parts=[
            part("text/plain", "body", "0"),
            part("text/x-custom", "custom content", "1"),
            part("text/csv", None, "2", attachment="ATT-CSV"),
            part("text/html", "<p>x<img src=\"cid:part1\"></p>", "3"),
            part("image/png", "PNG", "4", headers=[("Content-ID", "<part1>")]),
            part("text/calendar", "BEGIN:VCALENDAR\r\nEND:VCALENDAR", "5"),
        ])))
    # Part trees nested past the limits of the reader and the conversion.
    deep = part("text/plain", "leaf", "x")
    for _ in range(300):
        deep = part("multipart/mixed", part_id="x", parts=[deep])
    write("gmail_payload", "repro-part-tree-300", thread(deep))
    text = b'{"id":"t","messages":[{"id":"m","payload":' + nested(
        5000, b'{"mimeType":"multipart/mixed","parts":[', b'{"mimeType":"text/plain"}', b"]}") \
        + b"}]}"
    write("gmail_payload", "repro-part-tree-5000", text)
    wide = part("multipart/mixed", part_id="", parts=[part("text/plain", "p", str(i))
                                                         for i in range(2000)])
    write("gmail_payload", "many-parts-2000", thread(wide))
    write("gmail_payload", "repeated-key", b'{"id":"t","id":"u","messages":[]}')


def html_clean():
    write_all("html_clean", "test", from_tests(
        ["mime/tests/incoming/sanitize_test.cpp", "mime/tests/incoming/html_page_test.cpp",
         "mime/tests/incoming/html_dom_test.cpp", "mime/tests/outgoing/composer_test.cpp"],
        lambda v: b"<" in v and len(v) <= 20000))
    write("html_clean", "repro-nested-divs-20000", b"<div>" * 20000 + b"x")
    write("html_clean", "repro-nested-tables-2000", b"<table><tr><td>" * 2000)


def outgoing_message():
    def fields(from_=b"", to=b"Ann <ann@example.com>", cc=b"", bcc=b"", subject=b"Hello",
               reply_to=b"", body=b"Hi Ann,\nsee you.", html=b"", fmt=b"", message_id=b"",
               token=b"tok-1", name=b"a.txt", ctype=b"text/plain", data=b"data", flags=b"\x02"):
        return b"\x1f".join([from_, to, cc, bcc, subject, reply_to, body, html, fmt, message_id,
                             token, name, ctype, data, flags])
    seeds = {
        "simple": fields(flags=b"\x00"),
        "draft-upload": fields(to=b" ", flags=b"\x01"),
        "html-and-file": fields(html=b"<p>Hi <b>Ann</b></p>", fmt=b"html"),
        "markdown": fields(body=b"# Title\n\n* a\n* [x] b\n\n| a | b |\n|---|---|\n| 1 | 2 |",
                           fmt=b"markdown"),
        "encoded-names": fields(to="J\u00f6rg <j\u00f6rg@example.com>, \"a,b\"@example.com"
                                .encode(), subject="Gr\u00fc\u00dfe".encode() + b" x" * 50),
        "reply": fields(reply_to=b" <CAF1@mail.example.com> ", message_id=b"<m-1@parvex.invalid>"),
        "injection": fields(subject=b"Hi\r\nBcc: evil@example.com", to=b"a@x.com\nBcc: e@x.com"),
        # Reproductions: a part header line of 1,240 bytes, and header texts that are not UTF-8.
        "repro-long-content-type": fields(ctype=b"application/x-thing; a=" + b"a" * 400 +
                                          b"; b=\"" + b"b" * 400 + b" c\"; d=" + b"d" * 400),
        "repro-huge-parameter": fields(ctype=b"text/plain; a=" + b"a" * 1200),
        "repro-long-file-name": fields(name=b"n" * 1500 + b".txt"),
        "repro-subject-ff": fields(subject=b"price \xff"),
        "repro-address-ff": fields(to=b"j\xff@example.com"),
        "repro-reply-to-ff": fields(reply_to=b"<a\xff@b.example>", token=b"t\xff"),
    }
    for name, data in seeds.items():
        write("outgoing_message", name, data)


def search_query():
    write_all("search_query", "test", from_tests(
        ["model/tests/user/search_*_test.cpp", "model/tests/user/split_match_test.cpp",
         "store/tests/tables/search_test.cpp"],
        lambda v: 0 < len(v) <= 4096))
    write("search_query", "operators",
          b'from:ann@example.com -label:work/projects-2024 (is:unread OR is:starred) '
          b'{has:attachment subject:"planning notes"} before:2024/01/31 newer_than:3d\n'
          b"Notes from today's planning meeting with Ann and the team.")
    write("search_query", "deep-parentheses", b"(" * 4000 + b"a" + b")" * 4000)
    write("search_query", "many-terms", b" ".join(b"-(a%d" % i for i in range(150)))


if __name__ == "__main__":
    json_read()
    gmail_payload()
    html_clean()
    outgoing_message()
    search_query()
