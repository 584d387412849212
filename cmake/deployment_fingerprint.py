#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the deployment fingerprint of a build, on the build machine, from
its generated vorelin/deployment_constants.h or from the constants
themselves:

    deployment_fingerprint.py BUILD/generated/vorelin/deployment_constants.h
    deployment_fingerprint.py --values FILE     (or - for standard input)
    deployment_fingerprint.py DEPLOYMENT_CONSTANTS_H --c-header OUT

The third form, which configure runs, also writes OUT, the public header
vorelin_fingerprint.h that is installed beside vorelin.h: the fingerprint
as VORELIN_FINGERPRINT, for hosts to compare with the library they load.
OUT is left untouched when it already holds that text, so a configure that
changes nothing rebuilds nothing.

A values FILE holds the key salt, the IV salt and the signing key, one a
line, as given to the build (a signing key's spaces are its own); it must be
private to its owner (no group or other permission bit), as the constants
are. Every stage that needs a fingerprint of constants it knows computes it
here, so no constant is ever on a command line.

The fingerprint is what `vorelin info` reports for the library: the first 16
hex digits of HMAC-SHA256 of the label under the signing key, a '-', and the
first 16 hex digits of the AES-256-CBC encryption of the label under the
label as password (key SHA-256 of password and key salt, IV MD5 of password
and IV salt). Computed here rather than by the built library, which a cross
build cannot run. Every step runs inside this process (AES through the
cryptography module, Debian's python3-cryptography): the constants, and the
key and IV derived from them, are never on a command line, where any user
of the machine could read them.
"""
import hashlib
import hmac
import os
import re
import stat
import sys

try:
    from cryptography.hazmat.primitives import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
except ImportError:
    sys.exit("deployment_fingerprint: needs the cryptography module (Debian: python3-cryptography)")

LABEL = b"vorelin deployment fingerprint"


def constants(path):
    text = open(path, encoding="ascii").read()
    found = {}
    for name in ("keySalt", "ivSalt", "signingKey"):
        match = re.search(r"\b%s\{([^}]*)\}" % name, text)
        if not match:
            sys.exit("deployment_fingerprint: %s has no %s" % (path, name))
        found[name] = bytes(int(item, 16) for item in match.group(1).replace(",", " ").split())
    return found


# Each value's length and byte range, as cmake/DeploymentConstants.cmake
# accepts them.
FORMS = (("keySalt", "key salt", 26, b"abcdefghijklmnopqrstuvwxyz"),
         ("ivSalt", "IV salt", 9, b"0123456789"),
         ("signingKey", "signing key", 15, bytes(range(0x20, 0x7F))))


def values(path):
    """The three constants of a values file, or of standard input for '-'."""
    if path == "-":
        path = "standard input"
        data = sys.stdin.buffer.read()
    else:
        with open(path, "rb") as source:
            mode = os.fstat(source.fileno()).st_mode
            if mode & 0o077:
                sys.exit("deployment_fingerprint: %s is open to other users (mode %04o); the constants "
                         "must be private to their owner" % (path, stat.S_IMODE(mode)))
            data = source.read()
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    if len(lines) != 3:
        sys.exit("deployment_fingerprint: %s holds %d lines, not the three values (key salt, IV salt, "
                 "signing key)" % (path, len(lines)))
    found = {}
    for line, (name, what, length, allowed) in zip(lines, FORMS):
        if len(line) != length or any(byte not in allowed for byte in line):
            sys.exit("deployment_fingerprint: the %s in %s is not of its form (%d bytes)" % (what, path, length))
        found[name] = line
    return found


def fingerprint(found):
    signature = hmac.new(found["signingKey"], LABEL, hashlib.sha256).hexdigest()
    key = hashlib.sha256(LABEL + found["keySalt"]).digest()
    iv = hashlib.md5(LABEL + found["ivSalt"]).digest()
    padder = padding.PKCS7(128).padder()
    padded = padder.update(LABEL) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cipher = (encryptor.update(padded) + encryptor.finalize()).hex()
    return signature[:16] + "-" + cipher[:16]


HEADER = """/* SPDX-License-Identifier: MIT */
/* This vorelin build's deployment fingerprint, as `vorelin info` reports it (it reveals no constant). */
#define VORELIN_FINGERPRINT "%s"
"""


def write_header(path, found):
    """Writes the public fingerprint header at path, unless it already holds it."""
    text = HEADER % found
    try:
        with open(path, encoding="ascii") as old:
            if old.read() == text:
                return
    except (FileNotFoundError, UnicodeDecodeError):
        pass
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write(text)
    os.replace(partial, path)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--values":
        print(fingerprint(values(sys.argv[2])))
    elif len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        print(fingerprint(constants(sys.argv[1])))
    elif len(sys.argv) == 4 and not sys.argv[1].startswith("-") and sys.argv[2] == "--c-header":
        found = fingerprint(constants(sys.argv[1]))
        write_header(sys.argv[3], found)
        print(found)
    else:
        sys.exit("usage: deployment_fingerprint.py DEPLOYMENT_CONSTANTS_H [--c-header OUT] | --values FILE|-")
