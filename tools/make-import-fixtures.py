#!/usr/bin/env python3
"""Writes the import fixtures in tests/data/import: exports as Aegis, 2FAS and andOTP write them (after
their public format documentation), a text file of setup links, and the broken and hostile variants the
tests need, each with a sidecar <name>.expected.json of what reading it must give.

Independent of the program's own code on purpose: scrypt and PBKDF2 come from Python's hashlib, AES-GCM
from OpenSSL's libcrypto through ctypes, protobuf is written by hand. Salts, nonces and keys come from a
seeded generator, so running it again writes the same files.

usage: tools/make-import-fixtures.py [output folder]
"""

import base64
import ctypes
import ctypes.util
import hashlib
import json
import os
import random
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "data", "import")
rng = random.Random(20261215)
WRONG = "Wrong passphrase, or the backup file is damaged."

# --- AES-256-GCM through libcrypto ------------------------------------------------------------------------

_lib = ctypes.CDLL(ctypes.util.find_library("crypto"))
_lib.EVP_CIPHER_CTX_new.restype = ctypes.c_void_p
_lib.EVP_aes_256_gcm.restype = ctypes.c_void_p
_lib.EVP_EncryptInit_ex.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
_lib.EVP_EncryptUpdate.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_int]
_lib.EVP_EncryptFinal_ex.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
_lib.EVP_CIPHER_CTX_ctrl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
_lib.EVP_CIPHER_CTX_free.argtypes = [ctypes.c_void_p]
EVP_CTRL_GCM_SET_IVLEN, EVP_CTRL_GCM_GET_TAG = 0x9, 0x10


def aes_gcm_seal(key, nonce, clear):
    """(ciphertext, 16-byte tag), no associated data."""
    assert len(key) == 32 and len(nonce) == 12
    ctx = _lib.EVP_CIPHER_CTX_new()
    n = ctypes.c_int(0)
    out = ctypes.create_string_buffer(len(clear) + 16)
    tag = ctypes.create_string_buffer(16)
    ok = (_lib.EVP_EncryptInit_ex(ctx, _lib.EVP_aes_256_gcm(), None, None, None) == 1
          and _lib.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, None) == 1
          and _lib.EVP_EncryptInit_ex(ctx, None, None, key, nonce) == 1
          and _lib.EVP_EncryptUpdate(ctx, out, ctypes.byref(n), clear, len(clear)) == 1)
    written = n.value
    ok = ok and _lib.EVP_EncryptFinal_ex(ctx, ctypes.cast(ctypes.addressof(out) + written, ctypes.c_char_p),
                                         ctypes.byref(n)) == 1
    ok = ok and _lib.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1
    _lib.EVP_CIPHER_CTX_free(ctx)
    assert ok and written + n.value == len(clear)
    return out.raw[:len(clear)], tag.raw


def b64(data):
    return base64.b64encode(data).decode()


# --- the accounts -----------------------------------------------------------------------------------------

def expected(type, issuer, label, secret, algorithm="sha1", digits=6, period=30, counter=0):
    return {"type": type, "issuer": issuer, "label": label, "secret": secret, "algorithm": algorithm,
            "digits": digits, "period": period, "counter": counter}


def write(name, content, sidecar):
    with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="") as f:
        f.write(content)
    stem = name.rsplit(".", 1)[0]
    with open(os.path.join(OUT, stem + ".expected.json"), "w", encoding="utf-8") as f:
        json.dump(sidecar, f, indent=2, ensure_ascii=False)
        f.write("\n")


def uuid():
    b = rng.randbytes(16)
    h = b.hex()
    return f"{h[:8]}-{h[8:12]}-4{h[13:16]}-a{h[17:20]}-{h[20:]}"


# --- Aegis ------------------------------------------------------------------------------------------------

def aegis_entry(type, name, issuer, info):
    return {"type": type, "uuid": uuid(), "name": name, "issuer": issuer, "note": "", "favorite": False,
            "icon": None, "info": info, "groups": []}


aegis_entries = [
    aegis_entry("totp", "bob@example.com", "Google",
                {"secret": "JBSWY3DPEHPK3PXP", "algo": "SHA1", "digits": 6, "period": 30}),
    aegis_entry("hotp", "Benjamin", "Air Canada",
                {"secret": "KUVJJOM753IHTNDSZVCNKL7GII", "algo": "SHA256", "digits": 7, "counter": 50}),
    aegis_entry("totp", "mason", "Bank of Ünïcode",
                {"secret": "KRUGKIDROVUWG2ZAMJZG653OEBTG66BANJ2W24DTEBXXMZLSEB2GQZJANRQXU6JAMRXWO",
                 "algo": "SHA512", "digits": 8, "period": 60}),
    aegis_entry("steam", "Sophia", "Steam",
                {"secret": "JRZCL47CMXVOQMNPZR2F7J4RGI", "algo": "SHA1", "digits": 5, "period": 30}),
    aegis_entry("totp", "broken", "Typo Inc",
                {"secret": "NOT BASE32 0189", "algo": "SHA1", "digits": 6, "period": 30}),
]
aegis_expected = [
    expected("totp", "Google", "bob@example.com", "JBSWY3DPEHPK3PXP"),
    expected("hotp", "Air Canada", "Benjamin", "KUVJJOM753IHTNDSZVCNKL7GII", "sha256", 7, 30, 50),
    expected("totp", "Bank of Ünïcode", "mason",
             "KRUGKIDROVUWG2ZAMJZG653OEBTG66BANJ2W24DTEBXXMZLSEB2GQZJANRQXU6JAMRXWO", "sha512", 8, 60),
]
aegis_db = {"version": 3, "entries": aegis_entries, "groups": [], "icons_optimized": True}

write("aegis-plain.json",
      json.dumps({"version": 1, "header": {"slots": None, "params": None}, "db": aegis_db}, indent=4,
                 ensure_ascii=False),
      {"format": "Aegis", "skipped": 2, "accounts": aegis_expected})

AEGIS_PASSWORDS = ["correct horse battery staple", "zweites Passwort ✓"]
N, R, P = 1 << 15, 8, 1


def aegis_encrypted(passwords, n=N, r=R, p=P):
    master = rng.randbytes(32)
    slots = []
    for i, password in enumerate(passwords):
        salt = rng.randbytes(32)
        derived = hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p, dklen=32, maxmem=1 << 30)
        nonce = rng.randbytes(12)
        wrapped, tag = aes_gcm_seal(derived, nonce, master)
        slots.append({"type": 1, "uuid": uuid(), "key": wrapped.hex(),
                      "key_params": {"nonce": nonce.hex(), "tag": tag.hex()},
                      "n": n, "r": r, "p": p, "salt": salt.hex(), "repaired": True, "is_backup": i > 0})
        if i == 0:  # a biometric slot between the two: its key lives on the phone, it must be passed over
            bio_nonce = rng.randbytes(12)
            bio_wrapped, bio_tag = aes_gcm_seal(rng.randbytes(32), bio_nonce, master)
            slots.append({"type": 2, "uuid": uuid(), "key": bio_wrapped.hex(),
                          "key_params": {"nonce": bio_nonce.hex(), "tag": bio_tag.hex()}})
    nonce = rng.randbytes(12)
    ciphertext, tag = aes_gcm_seal(master, nonce, json.dumps(aegis_db, ensure_ascii=False).encode())
    return {"version": 1,
            "header": {"slots": slots, "params": {"nonce": nonce.hex(), "tag": tag.hex()}},
            "db": b64(ciphertext)}


encrypted = aegis_encrypted(AEGIS_PASSWORDS)
write("aegis-encrypted.json", json.dumps(encrypted, indent=4),
      {"format": "Aegis", "passwords": AEGIS_PASSWORDS, "skipped": 2, "accounts": aegis_expected})

tampered = json.loads(json.dumps(encrypted))
tag = bytearray(bytes.fromhex(tampered["header"]["params"]["tag"]))
tag[0] ^= 1
tampered["header"]["params"]["tag"] = tag.hex()
write("aegis-tampered-tag.json", json.dumps(tampered, indent=4),
      {"format": "Aegis", "passwords": [AEGIS_PASSWORDS[0]], "error": WRONG})

# 2^21 · 8 · 128 bytes = 2 GiB of scrypt memory: refused before any derivation. The slot is otherwise
# sound, so a reader that ran it anyway would sit there for a long time (and then fail on the wrong key).
hostile = json.loads(json.dumps(encrypted))
for slot in hostile["header"]["slots"]:
    if slot["type"] == 1:
        slot["n"] = 1 << 21
write("aegis-hostile-scrypt.json", json.dumps(hostile, indent=4),
      {"format": "Aegis", "passwords": [AEGIS_PASSWORDS[0]], "error": WRONG})

# --- 2FAS -------------------------------------------------------------------------------------------------

def service(name, secret, otp, position):
    return {"name": name, "secret": secret, "updatedAt": 1765800000000 + position,
            "otp": otp, "order": {"position": position},
            "icon": {"selected": "Label", "label": {"text": name[:2].upper(), "backgroundColor": "Orange"}}}


twofas_services = [
    service("GitHub", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
            {"label": "GitHub:octo", "account": "octo", "issuer": "GitHub", "digits": 6, "period": 30,
             "algorithm": "SHA1", "counter": 0, "tokenType": "TOTP", "source": "Link"}, 0),
    service("My VPN", "MFRGGZDFMZTWQ2LK",
            {"account": "vpn-user", "digits": 8, "period": 30, "algorithm": "SHA256", "counter": 7,
             "tokenType": "HOTP", "source": "Manual"}, 1),
    service("Steam", "JRZCL47CMXVOQMNPZR2F7J4RGI",
            {"account": "gamer", "issuer": "Steam", "digits": 5, "period": 30, "algorithm": "SHA1",
             "tokenType": "STEAM", "source": "Link"}, 2),
]
twofas_expected = [
    expected("totp", "GitHub", "octo", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"),
    expected("hotp", "My VPN", "vpn-user", "MFRGGZDFMZTWQ2LK", "sha256", 8, 30, 7),
]


def twofas_file(services, encrypted_services=None, reference=None):
    return {"services": services, "groups": [], "updatedAt": 1765800000000, "schemaVersion": 4,
            "appVersionCode": 5000012, "appVersionName": "5.0.1", "appOrigin": "android",
            **({"servicesEncrypted": encrypted_services, "reference": reference} if encrypted_services else {})}


write("2fas-plain.2fas", json.dumps(twofas_file(twofas_services)),
      {"format": "2FAS", "skipped": 1, "accounts": twofas_expected})

TWOFAS_PASSWORD = "2fas backup password"


def twofas_seal(key, salt, clear):
    nonce = rng.randbytes(12)
    ciphertext, tag = aes_gcm_seal(key, nonce, clear)
    return f"{b64(ciphertext + tag)}:{b64(salt)}:{b64(nonce)}"


salt = rng.randbytes(256)
key = hashlib.pbkdf2_hmac("sha256", TWOFAS_PASSWORD.encode(), salt, 10000, 32)
write("2fas-encrypted.2fas",
      json.dumps(twofas_file([], twofas_seal(key, salt, json.dumps(twofas_services).encode()),
                             twofas_seal(key, salt, b"reference text the reader doesn't need"))),
      {"format": "2FAS", "passwords": [TWOFAS_PASSWORD], "skipped": 1, "accounts": twofas_expected})

# --- andOTP -----------------------------------------------------------------------------------------------

andotp = [
    {"secret": "JBSWY3DPEHPK3PXP", "issuer": "Mastodon", "label": "@me@example.social", "digits": 6,
     "type": "TOTP", "algorithm": "SHA1", "thumbnail": "Default", "last_used": 1765800000000,
     "used_frequency": 3, "period": 30, "tags": ["social"]},
    {"secret": "ONSWG4TFOQ======", "issuer": "", "label": "work laptop", "digits": 8, "type": "HOTP",
     "algorithm": "SHA512", "thumbnail": "Default", "last_used": 0, "used_frequency": 0, "counter": 3,
     "tags": []},
    {"secret": "JRZCL47CMXVOQMNPZR2F7J4RGI", "issuer": "Steam", "label": "gamer", "digits": 5,
     "type": "STEAM", "algorithm": "SHA1", "thumbnail": "Steam", "last_used": 0, "used_frequency": 0,
     "period": 30, "tags": []},
]
write("andotp-plain.json", json.dumps(andotp, indent=2),
      {"format": "andOTP", "skipped": 1, "accounts": [
          expected("totp", "Mastodon", "@me@example.social", "JBSWY3DPEHPK3PXP"),
          expected("hotp", "", "work laptop", "ONSWG4TFOQ", "sha512", 8, 30, 3)]})

# --- a text file of setup links ---------------------------------------------------------------------------

def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def field_bytes(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def migration_account(secret, name, issuer, algorithm=1, digits=1, type=2, counter=0):
    return (field_bytes(1, secret) + field_bytes(2, name.encode()) + field_bytes(3, issuer.encode())
            + field_varint(4, algorithm) + field_varint(5, digits) + field_varint(6, type) + field_varint(7, counter))


payload = (field_bytes(1, migration_account(b"Migrated!\x00\xff", "Example:alice@example.com", "Example"))
           + field_bytes(1, migration_account(b"0123456789", "carol", "", 2, 2, 1, 9))
           + field_varint(2, 1) + field_varint(3, 1) + field_varint(4, 0) + field_varint(5, 1234))
migration = "otpauth-migration://offline?data=" + base64.b64encode(payload).decode().replace("+", "%2B").replace("/", "%2F").replace("=", "%3D")

links = "\r\n".join([
    "otpauth://totp/ACME%20Co:jane@example.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME%20Co&algorithm=SHA1&digits=6&period=30",
    "",
    "   otpauth://hotp/Router?secret=gezd%20gnbv&counter=12   ",
    "\t",
    migration,
    "otpauth://totp/Broken?secret=JBSWY3DPEHPK3PXP&digits=9",
    "",
])
write("links.txt", links,
      {"format": "setup links", "skipped": 1, "accounts": [
          expected("totp", "ACME Co", "jane@example.com", "JBSWY3DPEHPK3PXP"),
          expected("hotp", "", "Router", "GEZDGNBV", counter=12),
          expected("totp", "Example", "alice@example.com", base64.b32encode(b"Migrated!\x00\xff").decode().rstrip("=")),
          expected("hotp", "", "carol", base64.b32encode(b"0123456789").decode().rstrip("="), "sha256", 8, 30, 9)]})

print("wrote the import fixtures to", os.path.normpath(OUT))
