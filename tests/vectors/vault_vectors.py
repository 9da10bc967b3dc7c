#!/usr/bin/python3
"""Known-answer vectors for the vault's cipher packets and master-password records, made independently of
the C++ code with Debian's python3-cryptography (AES-256-GCM) and python3-argon2 (Argon2, PHC strings).

  vault_vectors.py generate DIR        writes the fixtures (fixed salts and nonces, so the output is stable)
  vault_vectors.py decrypt FILE PASS   prints the plaintext of a packet of any version, or exits 1
"""
import base64
import json
import os
import sys

from argon2.low_level import Type, hash_secret, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

V2_FIXED_SALT = b"org.pemberlytools.quill-stack.chest.k2"
PASSWORD = "correct horse battery staple"
SECRETS = [
    {"name": "GitHub token", "path": "work.api", "value": "ghp_\"quoted\"\nline\u0001end"},
    {"name": "Ünïcode ключ", "path": "home", "value": "sk-test/\u007f\\tail"},
]


def vault_key(password, salt):
    return hash_secret_raw(password.encode(), salt, time_cost=2, memory_cost=19456, parallelism=1,
                           hash_len=32, type=Type.ID)


def b64(data):
    return base64.b64encode(data).decode().rstrip("=")


def unb64(text):
    return base64.b64decode(text + "=" * (-len(text) % 4))


def plaintext():
    return json.dumps(SECRETS, separators=(",", ":"), ensure_ascii=False).encode()


def packet_v3(password, salt, nonce, data):
    return bytes([3]) + salt + nonce + AESGCM(vault_key(password, salt)).encrypt(nonce, data, None)


def packet_v2(password, nonce, data):
    return bytes([2]) + nonce + AESGCM(vault_key(password, V2_FIXED_SALT)).encrypt(nonce, data, None)


def packet_v1(password, salt, nonce, data):
    salt_text = b64(salt).encode()
    return bytes([len(salt_text)]) + salt_text + nonce + AESGCM(vault_key(password, salt)).encrypt(nonce, data, None)


def decrypt(packet, password):
    version = packet[0]
    if version == 3:
        salt, nonce, sealed = packet[1:17], packet[17:29], packet[29:]
    elif version == 2:
        salt, nonce, sealed = V2_FIXED_SALT, packet[1:13], packet[13:]
    else:
        salt = unb64(packet[1:1 + version].decode())
        nonce, sealed = packet[1 + version:13 + version], packet[13 + version:]
    return AESGCM(vault_key(password, salt)).decrypt(nonce, sealed, None)


def phc_record(password, salt, kind, memory, passes, lanes, version):
    encoded = hash_secret(password.encode(), salt, time_cost=passes, memory_cost=memory, parallelism=lanes,
                          hash_len=32, type=kind, version=version).decode()
    return json.dumps({"password_hash": encoded}, separators=(",", ":"))


def generate(folder):
    data = plaintext()
    salt = bytes(range(16))
    nonce = bytes(range(100, 112))
    files = {
        "v3-known-answer.enc": packet_v3(PASSWORD, salt, nonce, data),
        "v2-known-answer.enc": packet_v2(PASSWORD, nonce, data),
        "v1-known-answer.enc": packet_v1(PASSWORD, salt, nonce, data),
        "v3-empty-list.enc": packet_v3(PASSWORD, salt, nonce, b"[]"),
        "known-answer-plaintext.json": data,
        "config-argon2i-v19.json": phc_record(PASSWORD, b"argon2isaltbytes", Type.I, 8192, 3, 1, 19).encode(),
        "config-argon2d-v16.json": phc_record(PASSWORD, b"argon2dsaltbytes", Type.D, 4096, 1, 2, 16).encode(),
        "config-argon2id-m32768.json": phc_record(PASSWORD, b"idsaltidsaltidsa", Type.ID, 32768, 2, 1, 19).encode(),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(content)


def main(argv):
    if len(argv) == 3 and argv[1] == "generate":
        generate(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "decrypt":
        with open(argv[2], "rb") as source:
            packet = source.read()
        try:
            sys.stdout.buffer.write(decrypt(packet, argv[3]))
        except (InvalidTag, ValueError, IndexError):
            return 1
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
