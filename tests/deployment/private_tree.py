#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails unless everything under each PATH is private to its owner: what a
deployment build writes (its native folders, .nupkg, .tgz, Windows kit,
.deb files and build tree) carries the deployment's constants, which
`strings` reads out of any library.

    private_tree.py [--as UID] PATH...

Every file, directory and PATH itself (a file or a directory; symbolic links
are not followed) must be owned by this user and have no group or other
permission bit (directories 0700, files 0600 or 0700). When run as root it
also tries, as UID (default: nobody, 65534, with no groups), to read every
file and to list every directory: each entry reached through a descriptor
this process opened, so that an entry's own mode is tried even where a
directory above it already shuts the other user out, and each entry by its
path too. Before that, a self-test plants a readable file and a listable
directory under a closed one and checks that the other user gets both and
not a private file beside them.

Exits 0 when every entry is private, 1 naming the entries that are not (and
on a failed self-test), 2 on a usage error.
"""
import os
import stat
import subprocess
import sys
import tempfile

NOBODY = 65534
# Descriptors handed to one probing process.
BATCH = 400
# Run as the other user: for each "fd kind path" line, whether it could read
# the entry (a file's first byte, a directory's names) through the descriptor
# and by its path.
PROBE = r"""
import os, sys
def reads(path, directory):
    try:
        if directory:
            os.listdir(path)
        else:
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            try:
                os.read(fd, 1)
            finally:
                os.close(fd)
        return True
    except OSError:
        return False
for line in sys.stdin:
    fd, kind, path = line.rstrip("\n").split(" ", 2)
    directory = kind == "d"
    print(int(reads("/proc/self/fd/" + fd, directory)), int(reads(path, directory)), flush=True)
"""


def entries(top):
    """(path, lstat) of top and of everything under it, symbolic links left out."""
    info = os.lstat(top)
    if stat.S_ISLNK(info.st_mode):
        return
    yield top, info
    if stat.S_ISDIR(info.st_mode):
        for directory, names, files in os.walk(top):
            for name in sorted(names) + sorted(files):
                path = os.path.join(directory, name)
                info = os.lstat(path)
                if not stat.S_ISLNK(info.st_mode):
                    yield path, info


def mode_findings(found):
    findings = []
    for path, info in found:
        if info.st_uid != os.geteuid():
            findings.append((path, "%s is owned by uid %d, not this user (%d)" % (path, info.st_uid, os.geteuid())))
        if info.st_mode & 0o077:
            findings.append((path, "%s has mode %04o" % (path, stat.S_IMODE(info.st_mode))))
    return findings


def probe(found, uid):
    """(path, through the descriptor, by the path) for every entry, as uid."""
    results = []
    for start in range(0, len(found), BATCH):
        batch = found[start:start + BATCH]
        fds = [os.open(path, os.O_PATH | os.O_NOFOLLOW) for path, _ in batch]
        try:
            lines = "".join("%d %s %s\n" % (fd, "d" if stat.S_ISDIR(info.st_mode) else "f", path)
                            for fd, (path, info) in zip(fds, batch))
            run = subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                                  "/usr/bin/python3", "-c", PROBE], input=lines, pass_fds=fds,
                                 capture_output=True, text=True, cwd="/")
        finally:
            for fd in fds:
                os.close(fd)
        answers = run.stdout.split("\n")[:-1]
        if run.returncode != 0 or len(answers) != len(batch):
            sys.exit("private_tree: the probe as uid %d failed (status %d): %s"
                     % (uid, run.returncode, run.stderr.strip()))
        for (path, _), answer in zip(batch, answers):
            through, direct = answer.split()
            results.append((path, through == "1", direct == "1"))
    return results


def self_test(uid):
    """The probe must see an open file and directory under a closed directory,
    and not a private file beside them."""
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o700)
        shown, hidden, listed = (os.path.join(work, name) for name in ("shown", "hidden", "listed"))
        for path, mode in ((shown, 0o644), (hidden, 0o600)):
            with open(path, "w", encoding="ascii") as out:
                out.write("planted\n")
            os.chmod(path, mode)
        os.mkdir(listed)
        os.chmod(listed, 0o755)
        got = {path: through for path, through, _ in probe([(p, os.lstat(p)) for p in (shown, hidden, listed)], uid)}
        if not got[shown] or not got[listed] or got[hidden]:
            sys.exit("private_tree: self-test: as uid %d a planted 0644 file read %s, a 0755 directory listed %s, "
                     "a 0600 file read %s" % (uid, got[shown], got[listed], got[hidden]))


def main(argv):
    uid = NOBODY
    if len(argv) > 2 and argv[1] == "--as":
        uid = int(argv[2])
        argv = argv[:1] + argv[3:]
    paths = argv[1:]
    if not paths or any(path.startswith("-") for path in paths):
        print("usage: private_tree.py [--as UID] PATH...", file=sys.stderr)
        return 2
    found = []
    for path in paths:
        if not os.path.lexists(path):
            print("private_tree: no %s" % path)
            return 1
        found.extend(entries(path))
    findings = mode_findings(found)  # (path, what)
    probed = os.geteuid() == 0 and uid != 0
    if probed:
        self_test(uid)
        readable = [(path, info) for path, info in found if stat.S_ISDIR(info.st_mode) or stat.S_ISREG(info.st_mode)]
        for path, through, direct in probe(readable, uid):
            how = [what for what, got in (("through a descriptor", through), ("by its path", direct)) if got]
            if how:
                findings.append((path, "uid %d %s %s (%s)" % (uid, "listed" if os.path.isdir(path) else "read",
                                                              path, ", ".join(how))))
    for _, finding in findings:
        print("private_tree: " + finding)
    if findings:
        print("private_tree: %d of %d entries under %s are not private to their owner"
              % (len({path for path, _ in findings}), len(found), " ".join(paths)))
        return 1
    files = sum(1 for _, info in found if not stat.S_ISDIR(info.st_mode))
    print("private: %d files and %d directories under %s%s" % (
        files, len(found) - files, " ".join(paths),
        ", none that uid %d can read or list" % uid if probed else " (modes only: not root, no other user tried)"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
