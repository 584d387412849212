#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the deployment fingerprint of a build from its generated
vorelin/deployment_constants.h, on the build machine:

    deployment_fingerprint.py BUILD/generated/vorelin/deployment_constants.h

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
import re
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


def fingerprint(found):
    signature = hmac.new(found["signingKey"], LABEL, hashlib.sha256).hexdigest()
    key = hashlib.sha256(LABEL + found["keySalt"]).digest()
    iv = hashlib.md5(LABEL + found["ivSalt"]).digest()
    padder = padding.PKCS7(128).padder()
    padded = padder.update(LABEL) + padder.finalize()
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    cipher = (encryptor.update(padded) + encryptor.finalize()).hex()
    return signature[:16] + "-" + cipher[:16]


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: deployment_fingerprint.py DEPLOYMENT_CONSTANTS_H")
    print(fingerprint(constants(sys.argv[1])))
