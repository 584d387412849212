#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads vorelin.dll's version resource back (with pefile, Debian's
python3-pefile) and checks it.

    read_version_info.py vorelin.dll --version 1.0.0 --bits 32|64
                         [--constants development|deployment]
                         [--fingerprint FINGERPRINT] [--json FILE]

Checks: VS_FIXEDFILEINFO's file and product version are VERSION.0 and mark a
DLL; the strings FileVersion and ProductVersion are VERSION, OriginalFilename
is vorelin.dll, FileDescription names the bits, LegalCopyright names the MIT
licence; DeploymentConstants is what the build used (when --constants is
given), DeploymentFingerprint is FINGERPRINT (when given; always of the form
16 hex digits, '-', 16 hex digits), and a development build, and only one,
carries VS_FF_SPECIALBUILD and a SpecialBuild string saying so. Prints the fields; --json writes them.
"""
import argparse
import json
import re
import sys

import pefile

VS_FF_SPECIALBUILD = 0x20
VFT_DLL = 0x2


def read(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        sys.exit("read_version_info: %s has no version resource" % path)
    fixed = pe.VS_FIXEDFILEINFO[0]
    strings = {}
    for group in getattr(pe, "FileInfo", []):
        for entry in group:
            if getattr(entry, "Key", b"") == b"StringFileInfo":
                for table in entry.StringTable:
                    for key, value in table.entries.items():
                        strings[key.decode("utf-8", "replace")] = value.decode("utf-8", "replace")

    def version(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return {
        "FILEVERSION": version(fixed.FileVersionMS, fixed.FileVersionLS),
        "PRODUCTVERSION": version(fixed.ProductVersionMS, fixed.ProductVersionLS),
        "FILEFLAGS": fixed.FileFlags & fixed.FileFlagsMask,
        "FILETYPE": fixed.FileType,
        "strings": strings,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dll")
    parser.add_argument("--version", required=True)
    parser.add_argument("--bits", required=True, choices=["32", "64"])
    parser.add_argument("--constants", choices=["development", "deployment"])
    parser.add_argument("--fingerprint")
    parser.add_argument("--json")
    args = parser.parse_args()
    info = read(args.dll)
    s = info["strings"]
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    four = args.version + ".0"
    expect(info["FILEVERSION"] == four, "FILEVERSION %s, not %s" % (info["FILEVERSION"], four))
    expect(info["PRODUCTVERSION"] == four, "PRODUCTVERSION %s, not %s" % (info["PRODUCTVERSION"], four))
    expect(info["FILETYPE"] == VFT_DLL, "FILETYPE %d is not VFT_DLL" % info["FILETYPE"])
    for key in ("FileVersion", "ProductVersion"):
        expect(s.get(key) == args.version, "%s %r, not %s" % (key, s.get(key), args.version))
    expect(s.get("OriginalFilename") == "vorelin.dll", "OriginalFilename %r" % s.get("OriginalFilename"))
    expect(s.get("ProductName") == "vorelin", "ProductName %r" % s.get("ProductName"))
    expect("%s-bit" % args.bits in s.get("FileDescription", ""), "FileDescription %r" % s.get("FileDescription"))
    expect("MIT" in s.get("LegalCopyright", "") and s["LegalCopyright"].startswith("Copyright"),
           "LegalCopyright %r" % s.get("LegalCopyright"))
    constants = s.get("DeploymentConstants")
    expect(constants in ("development", "deployment"), "DeploymentConstants %r" % constants)
    if args.constants:
        expect(constants == args.constants, "DeploymentConstants %r, the build used %s" % (constants, args.constants))
    fingerprint = s.get("DeploymentFingerprint", "")
    expect(re.fullmatch(r"[0-9a-f]{16}-[0-9a-f]{16}", fingerprint), "DeploymentFingerprint %r" % fingerprint)
    if args.fingerprint:
        expect(fingerprint == args.fingerprint,
               "DeploymentFingerprint %r, the build's is %s" % (fingerprint, args.fingerprint))
    development = constants == "development"
    special = bool(info["FILEFLAGS"] & VS_FF_SPECIALBUILD)
    expect(special == development, "VS_FF_SPECIALBUILD %s for %s constants" % (special, constants))
    expect(("SpecialBuild" in s) == development, "SpecialBuild %r for %s constants" % (s.get("SpecialBuild"), constants))
    if development:
        expect("development" in s.get("SpecialBuild", "") and "development" in s.get("FileDescription", ""),
               "a development build does not say so in SpecialBuild and FileDescription")

    print("  version resource: FILEVERSION %s, FILEFLAGS %#x" % (info["FILEVERSION"], info["FILEFLAGS"]))
    for key in sorted(s):
        print("    %s: %s" % (key, s[key]))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(info, f, indent=2, sort_keys=True)
    for p in problems:
        print("read_version_info: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
