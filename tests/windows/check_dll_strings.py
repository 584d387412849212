#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the DLL's bytes say about the libcrypto inside it.

    check_dll_strings.py BUILDINFO vorelin.dll

BUILDINFO is the file scripts/cross/build-openssl.sh writes beside the
libcrypto it built. Prints the DLL's OpenSSL version, taken from that build's
opensslv.h and found again in the DLL (the default provider's version string,
zero-terminated), and checks that every Windows path in the DLL lies under
the protected directory the build compiled in, that OPENSSLDIR and
MODULESDIR are among them, and that no path of the build machine is left.
"""
import re
import sys


def main():
    info = {}
    for line in open(sys.argv[1], encoding="utf-8"):
        key, sep, value = line.rstrip("\n").partition("=")
        if sep:
            info[key] = value
    data = open(sys.argv[2], "rb").read()
    problems = []

    version = info.get("openssl-version", "")
    if not re.fullmatch(r"\d+\.\d+\.\d+", version):
        problems.append("BUILDINFO gives no OpenSSL version")
    elif b"\0" + version.encode() + b"\0" not in data:
        problems.append("the DLL does not hold the version string %s" % version)
    print("  OpenSSL in vorelin.dll: %s (Debian source %s, .dsc SHA-256 %s...), from the built "
          "libcrypto's opensslv.h and found in the DLL's bytes"
          % (version, info.get("debian-version", "?"), info.get("dsc-sha256", "?")[:16]))

    dirs = {k: info.get(k, "") for k in ("OPENSSLDIR", "ENGINESDIR", "MODULESDIR")}
    root = "C:/Windows/System32/"
    for key, value in dirs.items():
        if not value.startswith(root):
            problems.append("%s is %r, not under %s" % (key, value, root))
    base = dirs["OPENSSLDIR"].rsplit("/", 1)[0]
    strings = [s.decode() for s in re.findall(rb"[\x20-\x7e]{6,}", data)]
    drive = [s for s in strings if re.search(r"(?:^|\")[A-Za-z]:[/\\][A-Za-z0-9_]", s)]
    outside = [s for s in drive if base + "/" not in s and base + "\"" not in s]
    if outside:
        problems.append("Windows paths outside %s: %s" % (base, outside[:5]))
    for key in ("OPENSSLDIR", "MODULESDIR"):
        if dirs[key] and not any(s.startswith(dirs[key]) for s in drive):
            problems.append("%s %s is not in the DLL" % (key, dirs[key]))
    machine = [s for s in strings if re.search(r"(^|[\s\"'=])/(var|tmp|root|home|work|build|usr/src)/", s)]
    if machine:
        problems.append("paths of the build machine: %s" % machine[:5])
    print("  %d Windows paths in the DLL, all under %s" % (len(drive), base))

    for p in problems:
        print("check_dll_strings: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
