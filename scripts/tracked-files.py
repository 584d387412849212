#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tracked files of the work tree, read by their content, not their names.

  tracked-files.py shell-scripts   prints every tracked shell script: a first line
                                   that is a sh/bash/dash shebang, or a
                                   `# shellcheck shell=` directive in the first
                                   lines (a file that is only sourced); fails on
                                   a *.sh file that is neither
  tracked-files.py binaries        fails, naming each, on a tracked executable,
                                   shared library, object file or archive of
                                   objects (ELF, PE, ar), other than the
                                   fixtures listed below

Run from anywhere inside the work tree; the paths printed are relative to its top.
"""
import re
import struct
import subprocess
import sys

# Binary fixtures that must look like an executable or object file, each with why.
# None today: tests build whatever binaries they need.
allowedBinaries: dict[str, str] = {}

shebang = re.compile(rb"^#!\s*(/usr)?/bin/(env\s+)?(ba|da)?sh(\s|$)")
directive = re.compile(rb"^#\s*shellcheck\s+shell=(ba|da)?sh\b", re.MULTILINE)


def TrackedFiles(top: str) -> list[str]:
    out = subprocess.run(["git", "ls-files", "-z"], check=True, capture_output=True, cwd=top).stdout
    return [name for name in out.decode().split("\0") if name]


def TopLevel() -> str:
    return subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                          text=True).stdout.strip()


def Head(path: str, size: int) -> bytes:
    try:
        with open(path, "rb") as file:
            return file.read(size)
    except (FileNotFoundError, IsADirectoryError):  # deleted in the work tree, or a submodule
        return b""


def BinaryKind(path: str) -> str | None:
    head = Head(path, 4096)
    if head.startswith(b"\x7fELF"):
        return "ELF"
    if head.startswith(b"!<arch>\n"):
        return "ar archive"
    # A PE file: the DOS header's e_lfanew points at the "PE\0\0" signature.
    if head.startswith(b"MZ") and len(head) >= 0x40:
        offset = struct.unpack_from("<I", head, 0x3C)[0]
        with open(path, "rb") as file:
            file.seek(offset)
            if file.read(4) == b"PE\0\0":
                return "PE"
    return None


def ShellScripts(top: str, names: list[str]) -> int:
    unmarked = []
    for name in names:
        head = Head(f"{top}/{name}", 512)
        if shebang.match(head) or directive.search(head):
            print(name)
        elif name.endswith(".sh"):
            unmarked.append(name)
    for name in unmarked:
        print(f"tracked-files: {name} has neither a shebang nor a '# shellcheck shell=' line", file=sys.stderr)
    return 1 if unmarked else 0


def Binaries(top: str, names: list[str]) -> int:
    found = [(name, kind) for name in names if name not in allowedBinaries
             for kind in [BinaryKind(f"{top}/{name}")] if kind]
    for name, kind in found:
        print(f"tracked-files: {name} is a tracked {kind} file (a build product?)", file=sys.stderr)
    if not found:
        print(f"tracked-files: no executable or object file among {len(names)} tracked files")
    return 1 if found else 0


def main() -> int:
    commands = {"shell-scripts": ShellScripts, "binaries": Binaries}
    if len(sys.argv) != 2 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    top = TopLevel()
    return commands[sys.argv[1]](top, TrackedFiles(top))


if __name__ == "__main__":
    sys.exit(main())
