"""The new PC's end of a transfer, written apart from the program with
python-spake2, b3sum and python-cryptography, so that the program's channel is
checked against independent implementations.

Usage: pair_python.py SOCKET ORDER CODE
  SOCKET  Unix socket the program listens on
  ORDER   "premier": our pairing message goes out before we read the peer's;
          "second": we read the peer's first
Prints the SPAKE2 key, the first message received, and the data block's SHA-256.
"""
import hashlib
import json
import socket
import struct
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from spake2 import SPAKE2_Symmetric

IDENTITY = b"qmx-migration-3"
OLD_TO_NEW = "qmx-migration-3 ancien vers nouveau"
NEW_TO_OLD = "qmx-migration-3 nouveau vers ancien"


def read_exact(s, n):
    data = b""
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise EOFError("closed")
        data += part
    return data


def read_frame(s):
    (length,) = struct.unpack(">I", read_exact(s, 4))
    return read_exact(s, length)


def write_frame(s, body):
    s.sendall(struct.pack(">I", len(body)) + body)


def derive(context, key):
    out = subprocess.run(["b3sum", "--derive-key", context, "--no-names"],
                         input=key, capture_output=True, check=True)
    return bytes.fromhex(out.stdout.decode().strip())


def nonce(counter):
    return b"\0" * 4 + struct.pack(">Q", counter)


def main():
    path, order, code = sys.argv[1:4]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    write_frame(s, json.dumps({"app": "qmx-migration-3", "pc": "python"},
                              separators=(",", ":")).encode())
    side = SPAKE2_Symmetric(code.encode(), idSymmetric=IDENTITY)
    ours = side.start()
    if order == "premier":
        write_frame(s, ours)
        theirs = read_frame(s)
    else:
        theirs = read_frame(s)
        write_frame(s, ours)
    key = side.finish(theirs)
    print(key.hex())

    receive = ChaCha20Poly1305(derive(OLD_TO_NEW, key))
    send = ChaCha20Poly1305(derive(NEW_TO_OLD, key))
    plain = receive.decrypt(nonce(0), read_frame(s), None)
    assert plain[0] == 0, plain[0]
    print(plain[1:].decode())
    write_frame(s, send.encrypt(nonce(0), b"\0" + b'{"t":"ok"}', None))

    plain = receive.decrypt(nonce(1), read_frame(s), None)
    assert plain[0] == 1, plain[0]
    print(hashlib.sha256(plain[1:]).hexdigest())
    s.close()


main()
