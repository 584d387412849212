#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks what the Windows build produced, from binutils' view of it.

    check_dll.py --objdump vorelin.dll.objdump --nm objects.nm
                 --compile-commands compile_commands.json --machine i386|x86-64

vorelin.dll.objdump is `objdump -p vorelin.dll`; objects.nm is `nm -A` over
the DLL's object files. Checks: exactly the five plain export names at
ordinals 1 to 5; the imports are exactly Windows' own KERNEL32, msvcrt,
ADVAPI32, USER32 and WS2_32 (the C and C++ runtimes, libssp and libcrypto are
linked in); the header marks the DLL relocatable (64-bit: anywhere in the
address space) and its data not executable, and carries no link time; every
library object is compiled with the stack protector, _FORTIFY_SOURCE=2 and
(32-bit) the 4-byte incoming stack alignment, and objects with buffers on
the stack do call __stack_chk_fail. Exits 1 naming every check that fails.
"""
import argparse
import json
import re
import shlex
import sys

EXPORTS = [(1, "Vorelin_AESDecrypt"), (2, "Vorelin_AESEncrypt"), (3, "Vorelin_DecryptDeviceInfo"),
           (4, "Vorelin_MakeCommKey"), (5, "Vorelin_MakeSignature")]
IMPORTS = ["ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll", "USER32.dll", "WS2_32.dll"]
MACHINES = {"i386": "pei-i386", "x86-64": "pei-x86-64"}
# Library sources that keep arrays on the stack, so -fstack-protector-strong
# must have instrumented them.
GUARDED = ["cipher/cbc_engine.cpp", "digest/sha256.cpp", "digest/md5.cpp", "device/device_record.cpp"]

problems = []


def check(condition, what):
    if not condition:
        problems.append(what)
    return condition


def check_exports(text):
    base = re.search(r"^Ordinal Base\s+(\d+)", text, re.M)
    name = re.search(r"^Name\s+\S+\s+(\S+)", text, re.M)
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    if not check(base and name and len(table) == 2, "no export table"):
        return
    base = int(base.group(1))
    exports = []
    for line in table[1].splitlines()[1:]:
        if not line.strip():
            break
        # binutils prints "[ i] name" (i biased by the base) or "[ i] +base[ n] name".
        m = re.match(r"\s*\[\s*(\d+)\]\s+(?:\+base\[\s*(\d+)\]\s+)?(\S+)$", line)
        if not check(m, "unreadable export line: %r" % line):
            return
        ordinal = int(m.group(2)) if m.group(2) else int(m.group(1)) + base
        exports.append((ordinal, m.group(3)))
    functions = re.search(r"Export Address Table\s+([0-9a-fA-F]+)", text)
    count = int(functions.group(1), 16) if functions else -1
    for ordinal, export in sorted(exports):
        print("  export %d %s" % (ordinal, export))
    check(name.group(1) == "vorelin.dll", "DLL name %s" % name.group(1))
    check(sorted(exports) == EXPORTS, "exports %s" % sorted(exports))
    check(count == len(EXPORTS), "%d functions in the export address table" % count)


def check_header(text, machine):
    fmt = MACHINES[machine]
    check(re.search(r"file format %s$" % re.escape(fmt), text, re.M), "not %s" % fmt)
    flags = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", text, re.M)
    value = int(flags.group(1), 16) if flags else 0
    print("  DllCharacteristics %#06x" % value)
    check(value & 0x0040, "no DYNAMIC_BASE")
    check(value & 0x0100, "no NX_COMPAT")
    if machine == "x86-64":
        check(value & 0x0020, "no HIGH_ENTROPY_VA")
    stamp = re.search(r"^Time/Date stamp\s+([0-9a-fA-F]+)", text, re.M)
    check(stamp and int(stamp.group(1), 16) == 0, "the header carries a link time")
    imports = sorted(re.findall(r"^\s*DLL Name: (\S+)", text, re.M), key=str.lower)
    print("  imports: " + " ".join(imports))
    check([i.lower() for i in imports] == [i.lower() for i in IMPORTS],
          "imports %s, expected %s" % (imports, IMPORTS))


def check_objects(nm_text, commands, machine):
    sources = {}
    for entry in commands:
        if "/vorelin_core.dir/" not in entry.get("output", entry.get("command", "")):
            continue
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        sources[entry["file"]] = args
    check(len(sources) >= 10, "%d library objects in compile_commands.json" % len(sources))
    for source, args in sorted(sources.items()):
        flags = ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2"]
        if machine == "i386":
            flags.append("-mincoming-stack-boundary=2")
        for flag in flags:
            check(flag in args, "%s compiled without %s" % (source, flag))
        check(not any(a in ("-fno-stack-protector", "-U_FORTIFY_SOURCE") for a in args),
              "%s turns a protection off" % source)
    calling = set()
    for line in nm_text.splitlines():
        m = re.match(r"(\S+?\.obj):\s*U\s+_{1,3}stack_chk_fail$", line)
        if m:
            calling.add(m.group(1))
    print("  %d of %d library objects call __stack_chk_fail" % (len(calling), len(sources)))
    for source in GUARDED:
        check(any(o.endswith("/" + source + ".obj") for o in calling),
              "%s does not call __stack_chk_fail" % source)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--machine", required=True, choices=sorted(MACHINES))
    args = parser.parse_args()
    text = open(args.objdump, encoding="utf-8", errors="replace").read()
    check_exports(text)
    check_header(text, args.machine)
    with open(args.compile_commands, encoding="utf-8") as f:
        commands = json.load(f)
    check_objects(open(args.nm, encoding="utf-8", errors="replace").read(), commands, args.machine)
    if problems:
        for p in problems:
            print("check_dll: " + p, file=sys.stderr)
        return 1
    print("  DLL checks passed: exports, imports, header flags, hardened objects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
