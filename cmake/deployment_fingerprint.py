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
build cannot run. The signing key and the salts never leave this process;
the openssl command gets only the key and IV derived for the label, from
which the salts cannot be recovered (the fingerprint itself already lets one
test a guess of them).
"""
import hashlib
import hmac
import re
import subprocess
import sys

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
    key = hashlib.sha256(LABEL + found["keySalt"]).hexdigest()
    iv = hashlib.md5(LABEL + found["ivSalt"]).hexdigest()
    cipher = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv],
                            input=LABEL, capture_output=True, check=True).stdout.hex()
    return signature[:16] + "-" + cipher[:16]


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: deployment_fingerprint.py DEPLOYMENT_CONSTANTS_H")
    print(fingerprint(constants(sys.argv[1])))
