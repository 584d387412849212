#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a build under strace and fails when any program it started carried a
deployment constant, or a key or IV derived from one, in its arguments: what
any other user of the machine can read in /proc/PID/cmdline while it runs.

    argv_watch.py SRC ROOT LOG [--expect NAME]... [--values FILE]... -- COMMAND...

SRC is the source tree (for the development defaults), ROOT the directory the
build leaves its build trees in: every generated
vorelin/deployment_constants.h under it gives one set of constants to look
for, its development defaults left out. Each --values FILE gives one more:
the key salt, the IV salt and the signing key, one a line (as
cmake/deployment_fingerprint.py --values reads them), for a command that
removes its build trees when done. LOG receives the trace (mode 0600; it
is removed when the check passes). Each --expect NAME must end some argument
of some started program, so that the trace is known to reach that far.

Looked for, in raw, lower- and upper-case hex form: the key salt, the IV
salt, the signing key, and the key and IV derived for the deployment
fingerprint's password. Before the build runs, a self-test plants one short-lived
process per form, two processes deep, and checks that the watch names it.

Exits with the command's status when it fails, 1 when a value was found or the
self-test failed, and 77 (a skip) after an untraced run when strace cannot
trace here.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

LABEL = b"vorelin deployment fingerprint"
NAMES = ("keySalt", "ivSalt", "signingKey")
STRACE = ["strace", "-f", "-qq", "--seccomp-bpf", "-xx", "-s", "65536",
          "-e", "trace=execve,execveat", "-e", "signal=none"]
# Raw values with a zero byte cannot be one argument; their zero-free runs of
# this length or more are looked for instead.
SHORTEST_RUN = 8


def constants_of(path):
    text = open(path, encoding="ascii").read()
    found = {}
    for name in NAMES:
        match = re.search(r"\b%s\{([^}]*)\}" % name, text)
        if not match:
            sys.exit("argv_watch: %s has no %s" % (path, name))
        found[name] = bytes(int(item, 16) for item in match.group(1).replace(",", " ").split())
    return found


def values_of(path):
    lines = open(path, "rb").read().split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    if len(lines) != len(NAMES):
        sys.exit("argv_watch: %s holds %d lines, not the three values" % (path, len(lines)))
    return dict(zip(NAMES, lines))


def development_defaults(src):
    text = open(os.path.join(src, "cmake", "DeploymentConstants.cmake"), encoding="ascii").read()
    defaults = {}
    for name in NAMES:
        match = re.search(r'set\(_vorelinDefault%s "([^"]*)"\)' % (name[0].upper() + name[1:]), text)
        if not match:
            sys.exit("argv_watch: cmake/DeploymentConstants.cmake has no default for %s" % name)
        defaults[name] = match.group(1).encode("ascii")
    return defaults


def needles(found, defaults):
    """(what, bytes) for every form of every value that is not a development default."""
    values = []
    labels = {"keySalt": "key salt", "ivSalt": "IV salt", "signingKey": "signing key"}
    for name in NAMES:
        if found[name] != defaults[name]:
            values.append((labels[name], found[name]))
    if found["keySalt"] != defaults["keySalt"]:
        values.append(("fingerprint key", hashlib.sha256(LABEL + found["keySalt"]).digest()))
    if found["ivSalt"] != defaults["ivSalt"]:
        values.append(("fingerprint IV", hashlib.md5(LABEL + found["ivSalt"]).digest()))
    forms = []
    for what, value in values:
        for run in value.split(b"\0"):
            if run == value or len(run) >= SHORTEST_RUN:
                forms.append((what + " (raw)", run))
        forms.append((what + " (hex)", value.hex().encode("ascii")))
        if value.hex() != value.hex().upper():
            forms.append((what + " (HEX)", value.hex().upper().encode("ascii")))
    return forms


STRING = re.compile(rb'"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?')


def started(log):
    """(pid, program, arguments) of every execve in an strace -xx log."""
    calls = []
    with open(log, "rb") as trace:
        for line in trace:
            if b"execve" not in line:
                continue
            pid = line.split(b" ", 1)[0].decode("ascii", "replace")
            strings = []
            for match in STRING.finditer(line):
                if match.group(2) or b"...]" in line:
                    sys.exit("argv_watch: pid %s has an argument longer than the trace keeps" % pid)
                strings.append(bytes.fromhex(match.group(1).replace(b"\\x", b"").decode("ascii")))
            if strings:
                calls.append((pid, strings[0], strings[1:]))
    return calls


def findings(calls, forms):
    """(pid, program, what) for each value a program carried, once per process
    and program name (a search of PATH tries one name in many directories)."""
    found = []
    for pid, program, arguments in calls:
        for what, needle in forms:
            item = (pid, os.path.basename(program).decode("utf-8", "replace"), what)
            if item not in found and any(needle in argument for argument in arguments):
                found.append(item)
    return found


def trace(command, log):
    # LeakSanitizer stops the process with ptrace, which a traced process
    # cannot: a sanitized program the command runs keeps its other checks.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    old = os.umask(0o077)
    try:
        return subprocess.run(STRACE + ["-o", log, "--"] + command, env=env).returncode
    finally:
        os.umask(old)


def self_test(defaults):
    """Plants a process carrying each form under a shell and checks that the watch names it."""
    found = {"keySalt": b"watchkeysaltwatchkeysaltwa", "ivSalt": b"135792468",
             "signingKey": b"w\"a\\t c;h k'ey!"}
    planted = "import os, sys; os.execv('/bin/true', [b'true', b'--value=' + open(sys.argv[1], 'rb').read() + b';'])"
    with tempfile.TemporaryDirectory() as work:
        header = os.path.join(work, "deployment_constants.h")
        with open(header, "w", encoding="ascii") as out:
            for name in NAMES:
                out.write("inline constexpr std::array<std::uint8_t, %d> %s{%s};\n"
                          % (len(found[name]), name, ", ".join("0x%02x" % b for b in found[name])))
        forms = needles(constants_of(header), defaults)
        for what, needle in forms + [("nothing", b"an ordinary argument")]:
            value = os.path.join(work, "value")
            with open(value, "wb") as out:
                out.write(needle)
            log = os.path.join(work, "log")
            status = trace(["sh", "-c", '"$0" -c "$1" "$2" & wait $!', sys.executable, planted, value], log)
            got = [item[2] for item in findings(started(log), forms)]
            expected = [] if what == "nothing" else [what]
            if status != 0 or got != expected:
                sys.exit("argv_watch: self-test: a planted process carrying %s gave %s (status %d)"
                         % (what, got or "no finding", status))
    return len(forms)


def main(argv):
    usage = "usage: argv_watch.py SRC ROOT LOG [--expect NAME]... [--values FILE]... -- COMMAND..."
    if "--" not in argv or len(argv) < 5:
        sys.exit(usage)
    split = argv.index("--")
    src, root, log = argv[1:4]
    options, command = argv[4:split], argv[split + 1:]
    pairs = [(options[i], options[i + 1]) for i in range(0, len(options) - 1, 2)]
    expected = [value for option, value in pairs if option == "--expect"]
    value_files = [value for option, value in pairs if option == "--values"]
    if len(pairs) * 2 != len(options) or len(expected) + len(value_files) != len(pairs) or not command:
        sys.exit(usage)
    defaults = development_defaults(src)

    try:
        usable = subprocess.run(STRACE + ["-o", os.devnull, "true"],
                                stderr=subprocess.DEVNULL).returncode == 0
    except FileNotFoundError:
        usable = False
    if not usable:
        status = subprocess.run(command).returncode
        if status != 0:
            return status
        print("SKIP: strace cannot trace here; the build ran, its command lines were not watched")
        return 77
    planted = self_test(defaults)
    print("argv watch: a planted process carrying each of the %d forms was named" % planted)

    status = trace(command, log)
    if status != 0:
        print("argv_watch: the command failed (status %d); its trace, which may hold the values, is %s"
              % (status, log))
        return status
    headers = sorted(os.path.join(directory, name) for directory, _, names in os.walk(root)
                     for name in names if name == "deployment_constants.h"
                     and directory.endswith(os.path.join("generated", "vorelin")))
    given = [constants_of(h) for h in headers] + [values_of(v) for v in value_files]
    sets = [forms for forms in (needles(found, defaults) for found in given) if forms]
    if not sets:
        print("argv_watch: no build with deployment constants under %s%s"
              % (root, ", nor any in " + ", ".join(value_files) if value_files else ""))
        return 1
    calls = started(log)
    found = [item for forms in sets for item in findings(calls, forms)]
    for pid, program, what in found:
        print("argv_watch: pid %s, %s, carried the %s in its arguments" % (pid, program, what))
    if found:
        print("argv_watch: the trace is %s (it holds the values: remove it)" % log)
        return 1
    for name in expected:
        if not any(argument.endswith(name.encode()) for _, program, arguments in calls
                   for argument in [program] + arguments):
            print("argv_watch: no program the command started has an argument ending in %s" % name)
            return 1
    os.remove(log)
    print("argv watch: %d programs started, %d set(s) of deployment constants, no value in any "
          "argument" % (len(calls), len(sets)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
