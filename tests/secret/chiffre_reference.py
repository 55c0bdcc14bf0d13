"""Encrypted-file reference built from independent tools: the argon2 command for
the key (its library libargon2 for the empty one) and python3-cryptography for
ChaCha20-Poly1305.

    chiffre_reference.py dechiffrer <fichier> <code>    -> content on stdout
    chiffre_reference.py chiffrer <code> <clair> <sortie>
"""
import ctypes
import os
import subprocess
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

MAGIE = b"QMXSEC1"

ARGON2ID = ctypes.CDLL("libargon2.so.1").argon2id_hash_raw
ARGON2ID.argtypes = [ctypes.c_uint32] * 3 + [ctypes.c_char_p, ctypes.c_size_t] * 3


def cle(code: bytes, sel: bytes) -> bytes:
    if not code:
        # The argon2 command reads no empty password, which an earlier build
        # sealed under for a code with no letter or digit: its library does.
        sortie = ctypes.create_string_buffer(32)
        assert ARGON2ID(2, 19456, 1, code, 0, sel, len(sel), sortie, 32) == 0
        return sortie.raw
    # The argon2 command takes the salt as an argument: it cannot hold a NUL.
    assert b"\0" not in sel
    sortie = subprocess.run(
        ["argon2", sel, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-r"],
        input=code, capture_output=True, check=True).stdout
    return bytes.fromhex(sortie.decode().strip())


def main() -> None:
    if sys.argv[1] == "dechiffrer":
        donnees = open(sys.argv[2], "rb").read()
        assert donnees[:7] == MAGIE
        sel, nonce = donnees[7:23], donnees[23:35]
        clair = ChaCha20Poly1305(cle(sys.argv[3].encode(), sel)).decrypt(nonce, donnees[35:], b"")
        sys.stdout.buffer.write(clair)
    else:
        code, clair = sys.argv[2].encode(), open(sys.argv[3], "rb").read()
        sel = os.urandom(16)
        while b"\0" in sel:
            sel = os.urandom(16)
        nonce = os.urandom(12)
        scelle = ChaCha20Poly1305(cle(code, sel)).encrypt(nonce, clair, b"")
        open(sys.argv[4], "wb").write(MAGIE + sel + nonce + scelle)


main()
