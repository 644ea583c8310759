#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the cases the tests use. Run it again after changing a
format; the fuzzers add what they find to their own work folders, never here."""

import base64
import hashlib
import json
import os
import shutil
import sys
import urllib.parse

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

root = os.path.dirname(os.path.abspath(__file__))
tests = os.path.join(root, "..", "tests")
corpus = os.path.join(root, "corpus")


def write(target, name, data):
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)


def account(i, **over):
    a = {"id": "%032x" % (0xabc0 + i), "type": "totp", "issuer": "ACME", "label": "alice@example.com",
         "secret": "JBSWY3DPEHPK3PXP", "algorithm": "sha1", "digits": 6, "period": 30, "counter": 0,
         "domains": ["acme.example"], "createdAt": "2024-05-01T12:00:00.000000Z", "order": i}
    a.update(over)
    return a


ACCOUNTS = [
    account(0),
    account(1, type="hotp", issuer="", label="Bank: Zoë", algorithm="sha256", digits=8, counter=41, domains=[]),
    account(2, algorithm="sha512", digits=7, period=60, secret="GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"),
]

# Setup links: the shapes the link tests read, good and bad.
LINKS = [
    "otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME",
    "OTPAUTH://TOTP/ACME%3Aalice?secret=jbsw+y3dp-ehpk%203pxp%3D%3D&algorithm=sha256&digits=0x8&period=0x3C",
    "otpauth://hotp/ACME%20Co:a&b?secret=JBSWY3DPEHPK3PXP&issuer=&counter=42",
    "otpauth://totp/%C3%A9=::%23%3F%25zz%20%41?secret=JBSWY3DPEHPK3PXP&issuer=%C3%A9%3D%3A",
    "otpauth://totp/My Bank:Zoë?secret=JBSWY3DPEHPK3PXP&issuer=%20+&digits=+%207%20",
    "otpauth://totp/a?secret=AAAA&secret=&algorithm=md5&period=9223372036854775808&counter=-1",
    "otpauth://totp:x1/a?secret=JBSWY3DPEHPK3PXP",
    "otpauth://[::1/a?secret=A",
    "otpauth://Steam/a?secret=AB1C",
    "otpauth://totp?issuer",
]
for i, link in enumerate(LINKS):
    write("otpauth_uri", "link-%02d" % i, link)


# Migration links: a protobuf payload of account messages.
def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(number, value):
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    if isinstance(value, str):
        value = value.encode()
    return varint(number << 3 | 2) + varint(len(value)) + value


def otp(secret, name, issuer, algorithm=1, digits=1, kind=2, counter=0):
    return (field(1, secret) + field(2, name) + field(3, issuer) + field(4, algorithm) + field(5, digits) +
            field(6, kind) + field(7, counter))


PAYLOADS = [
    field(1, otp(b"Hello!\xde\xad\xbe\xef", "ACME:alice@example.com", "ACME")) + field(2, 1) + field(3, 1) +
    field(4, 0) + field(5, 12345),
    field(1, otp(b"\x01\x02\x03\x04\x05", "Bank: Zoë", "", algorithm=2, digits=2, kind=1, counter=41)) +
    field(1, otp(b"12345678901234567890", "plain", "", algorithm=3)),
    field(1, otp(b"x", "md5", "", algorithm=4)),
    field(1, field(2, "no secret")),
    field(1, otp(b"ab", "t", "i") + bytes.fromhex("38ffffffffffffffffff01") + field(15, b"\xfb\xff\xfe")),
]
for i, payload in enumerate(PAYLOADS):
    write("google_migration", "payload-%02d" % i, b"\x01" + payload)
    data = urllib.parse.quote(base64.b64encode(payload).decode(), safe="")
    write("google_migration", "link-%02d" % i, b"\x00otpauth-migration://offline?data=" + data.encode())
for i, text in enumerate(["otpauth-migration://offline?data=ab%3D%3Dabcd", "otpauth-migration://[::1/?data=abc",
                          "  otpauth-migration://offline?data=" + base64.urlsafe_b64encode(PAYLOADS[0]).decode().rstrip("=")]):
    write("google_migration", "odd-%02d" % i, b"\x00" + text.encode())


def b64(data):
    return base64.b64encode(data).decode()


# Backups: the file itself (first byte 0) and clear contents to be sealed by the target (first byte 1).
PASSPHRASE = b"correct horse"


def backup(clear, iterations, passphrase=PASSPHRASE):
    salt, nonce = os.urandom(16), os.urandom(12)
    key = hashlib.pbkdf2_hmac("sha256", passphrase, salt, iterations, 32)
    sealed = AESGCM(key).encrypt(nonce, clear, b"zendari-auth-backup-v1")
    return json.dumps({"format": "zendari-auth-backup", "v": 1,
                       "kdf": {"name": "pbkdf2-hmac-sha256", "iterations": iterations, "salt": b64(salt)},
                       "nonce": b64(nonce), "ct": b64(sealed[:-16]), "mac": b64(sealed[-16:])}, indent=1)


contents = json.dumps({"accounts": ACCOUNTS}, ensure_ascii=False, separators=(",", ":")).encode()
write("backup", "file-one-iteration", b"\x00" + backup(contents, 1).encode())
write("backup", "file-as-exported", b"\x00" + backup(contents, 600000).encode())
write("backup", "file-newer", b'\x00{"format":"zendari-auth-backup","v":2}')
write("backup", "contents", b"\x01" + contents)
write("backup", "contents-empty", b'\x01{"accounts":[]}')
write("backup", "contents-bad-account", b'\x01{"accounts":[{"id":"x","type":"totp"}]}')

# The vault: a file sealed under the fuzz target's fixed key (first byte 0) and clear contents (first byte 1).
VAULT_KEY = b"\x42" * 32
vault_contents = json.dumps({"accounts": ACCOUNTS, "settings": {
    "lock": True, "theme": "dark", "bridgePairings": [{"origin": "chrome-extension://" + "a" * 32,
                                                       "token": "ab" * 32, "pairedAt": "2024-05-01T12:00:00.000Z"}],
    "other": {"nested": [1, 2.5, -0.0, None, "x"]}}}, ensure_ascii=False, separators=(",", ":")).encode()
nonce = os.urandom(12)
sealed = AESGCM(VAULT_KEY).encrypt(nonce, vault_contents, b"zendari-auth-vault-v1")
vault_file = json.dumps({"v": 1, "nonce": b64(nonce), "ct": b64(sealed[:-16]), "mac": b64(sealed[-16:])},
                        separators=(",", ":"))
write("vault", "file", b"\x00" + vault_file.encode())
write("vault", "file-not-base64", b'\x00{"v":1,"nonce":"!!","ct":"","mac":""}')
write("vault", "contents", b"\x01" + vault_contents)
write("vault", "contents-empty", b'\x01{"accounts":[],"settings":null}')
write("vault", "contents-unsorted", b"\x01" + json.dumps({"accounts": [account(5, order=3), account(6, order=-1)]}).encode())

# Pictures: the QR fixtures the picture tests read.
for name in sorted(os.listdir(os.path.join(tests, "data"))):
    path = os.path.join(tests, "data", name)
    if os.path.isfile(path) and not name.endswith(".txt") and os.path.getsize(path) <= 64 * 1024:
        shutil.copyfile(path, os.path.join(corpus, "qr_image", name))

# Bridge messages; the first byte picks the scene (bit 0: a stranger, bit 1: locked, bit 2: no vault).
TOKEN = "7f3a9c1e5b2d4f6a8c0e1b3d5f7a9c2e4b6d8f0a1c3e5b7d9f2a4c6e8b0d1f3a"
MESSAGES = [
    {"id": 1, "type": "ping"},
    {"id": "a", "type": "pair"},
    {"id": 2, "type": "pair", "code": "012345"},
    {"id": 3, "type": "pair", "code": 123456},
    {"id": [1, {"x": None}], "type": "accounts", "token": TOKEN},
    {"id": 4, "type": "code", "token": TOKEN, "accountId": "0123456789abcdef0123456789abcdef"},
    {"id": 5, "type": "code", "token": TOKEN, "accountId": "fedcba9876543210fedcba9876543210"},
    {"id": 6, "type": "codes", "token": TOKEN, "accountIds": ["0123456789abcdef0123456789abcdef",
                                                              "00000000000000000000000000000001", "nope"]},
    {"id": 7, "type": "open", "token": TOKEN, "screen": "settings"},
    {"id": 8, "type": "setDomain", "token": TOKEN, "accountId": "0123456789abcdef0123456789abcdef",
     "domain": "WWW.Example.org"},
    {"id": 9, "type": "add", "token": TOKEN, "uri": LINKS[0].replace("JBSWY3DPEHPK3PXP", "KRUGS4ZANFZSAYLOEBXXI2DFOI"),
     "domain": "new.example"},
    {"id": 10, "type": "add", "token": TOKEN, "uri": LINKS[0]},
    {"id": 11, "type": "add", "token": "wrong", "uri": "otpauth://x"},
    {"id": 12, "type": {"nested": ["type"]}},
]
for i, m in enumerate(MESSAGES):
    write("bridge", "message-%02d" % i, b"\x00" + json.dumps(m, ensure_ascii=False).encode())
write("bridge", "stranger", b"\x01" + json.dumps(MESSAGES[4]).encode())
write("bridge", "locked", b"\x02" + json.dumps(MESSAGES[0]).encode())
write("bridge", "not-json", b"\x00{\"id\":1,")
write("bridge", "not-an-object", b"\x00[1,2,3]")

# Connection heads, as a browser and as other programs send them.
HEADS = {
    "accepted": "GET / HTTP/1.1\r\nHost: 127.0.0.1:41984\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                "Origin: chrome-extension://abcdefghijklmnopabcdefghijklmnop\r\n\r\n",
    "forbidden": "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://example.com\r\nUpgrade: websocket\r\n"
                 "Connection: keep-alive, Upgrade\r\n\r\n",
    "bad-request": "POST / HTTP/1.0\r\norigin:chrome-extension://pppppppppppppppppppppppppppppppp\r\n\r\n",
    "unfinished": "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgr",
}
for name, head in HEADS.items():
    write("connection_gate", name, head)

# Client streams for one connection: a length byte before each piece the stream is cut into; a first byte
# with bit 0 set puts the opening handshake before them.
def client_frame(payload, opcode=0x1, fin=True, masked=True, length_form=None, rsv=0):
    if isinstance(payload, str):
        payload = payload.encode()
    out = bytearray([(0x80 if fin else 0) | rsv | opcode])
    n = len(payload)
    form = length_form or (7 if n < 126 else 16 if n < 65536 else 64)
    mask_bit = 0x80 if masked else 0
    if form == 7:
        out.append(mask_bit | n)
    elif form == 16:
        out += bytes([mask_bit | 126]) + n.to_bytes(2, "big")
    else:
        out += bytes([mask_bit | 127]) + n.to_bytes(8, "big")
    key = b"\x37\xfa\x21\x3d"
    if masked:
        out += key
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return bytes(out) + payload


def pieces(stream, cut, handshake=True):
    out = bytearray([1 if handshake else 0])
    for i in range(0, len(stream), cut):
        piece = stream[i:i + cut]
        out += bytes([len(piece)]) + piece
    return bytes(out)


PING = json.dumps(MESSAGES[0]).encode()
STREAMS = {
    "text": client_frame(PING),
    "binary": client_frame(PING, opcode=0x2),
    "fragments": client_frame('{"id":1,', fin=False) + client_frame('"type":', opcode=0x0, fin=False)
                 + client_frame('"ping"}', opcode=0x0),
    "control-between-fragments": client_frame('{"id":2,', fin=False) + client_frame("are you there", opcode=0x9)
                                 + client_frame(b"", opcode=0xA) + client_frame('"type":"ping"}', opcode=0x0),
    "ping-pong": client_frame("p" * 125, opcode=0x9) + client_frame("", opcode=0xA),
    "close": client_frame(b"\x03\xe8bye", opcode=0x8) + client_frame(PING),
    "close-one-byte": client_frame(b"\x03", opcode=0x8),
    "length-125": client_frame('"' + "x" * 123 + '"'),
    "length-126": client_frame('"' + "x" * 124 + '"'),
    "length-16-bit-small": client_frame(PING, length_form=16),
    "length-64-bit-small": client_frame(PING, length_form=64),
    "length-at-cap": client_frame('"' + "x" * 1022 + '"'),
    "length-over-cap": client_frame('"' + "x" * 1023 + '"'),
    "fragments-over-cap": client_frame("x" * 600, fin=False) + client_frame("x" * 600, opcode=0x0),
    "unmasked": client_frame(PING, masked=False),
    "reserved-bit": client_frame(PING, rsv=0x40),
    "reserved-opcode": client_frame(PING, opcode=0x3),
    "long-control": client_frame("p" * 126, opcode=0x9),
    "fragmented-control": client_frame("p", opcode=0x9, fin=False),
    "continuation-alone": client_frame(PING, opcode=0x0),
    "text-inside-text": client_frame("a", fin=False) + client_frame("b"),
    "not-utf8": client_frame(b'{"id":"\xc3\x28"}'),
    "utf8-cut-across-fragments": client_frame(b'"\xe2\x82', fin=False) + client_frame(b'\xac"', opcode=0x0),
    "many": b"".join(client_frame(json.dumps({"id": i, "type": "ping"})) for i in range(40)),
}
for name, stream in STREAMS.items():
    write("websocket_stream", name, pieces(stream, 255))
    write("websocket_stream", name + "-cut-3", pieces(stream, 3))
write("websocket_stream", "handshake-cut", pieces(HEADS["accepted"].encode() + STREAMS["text"], 7, False))
write("websocket_stream", "refused", pieces(HEADS["forbidden"].encode() + STREAMS["text"], 255, False))

# Sessions for one server: two bytes a step (what, which). Steps: 0 start pairing, 1 a code, 2 accounts,
# 3 code, 4 codes, 5 setDomain, 6 add, 7 open, 8 unpair, 9 Cancel, 10 lock, 11 time passes, 12 ping, 13 other.
SESSIONS = {
    "pair-and-use": [(0, 0), (1, 0), (2, 0), (3, 0), (3, 3), (3, 6), (4, 0), (5, 24), (6, 0), (6, 24), (7, 12)],
    "wrong-codes": [(0, 0), (1, 3), (1, 3), (1, 6), (1, 0), (0, 1), (1, 1)],
    "two-origins": [(0, 0), (1, 0), (0, 1), (1, 1), (2, 3), (2, 4), (3, 4), (8, 0), (2, 0), (2, 1)],
    "pairing-expires": [(0, 0), (11, 99), (11, 2), (1, 0), (0, 1), (9, 0), (0, 2), (1, 2)],
    "locked": [(0, 0), (10, 0), (1, 0), (2, 0), (10, 0), (1, 0), (3, 3), (3, 3), (12, 0)],
    "limits": [(0, 0), (0, 0), (0, 0), (0, 0), (11, 4), (0, 0), (0, 1), (0, 2), (13, 0), (13, 1)],
}
for name, steps in SESSIONS.items():
    write("bridge_session", name, bytes(b for step in steps for b in step))
