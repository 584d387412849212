#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The install lines of the docs against the stage scripts that do the same job.

A recipe in docs/CROSS.md or docs/WINDOWS.md is what a user types on a fresh
machine; the stage that does the same job installs what it needs itself, so
its package list is the oracle. Each recipe must name every package the
stage's job needs (less those it needs only for its own tests, listed with
why) and nothing the stage does not install.
"""
import os
import re
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def joined_lines(text):
    return text.replace("\\\n", " ").splitlines()


def stage_packages(script, arch=None, triplet=None):
    """The packages a stage script installs: the arguments of its
    vorelin_need_packages calls and of its packages arrays, with the target's
    names put in for arch and triplet, and vorelin_core_packages expanded."""
    core = []
    for line in joined_lines(read("scripts/lib.sh")):
        if line.strip().startswith("vorelin_need_packages") and not core and "g++" in line:
            core = re.split(r"\|\||&&|;", line)[0].split()[1:]
    text = "\n".join(line.split("#", 1)[0] for line in read(script).splitlines())
    words = []
    for array in re.findall(r"\bpackages\+?=\((.*?)\)", text, re.S):
        words += array.split()
    for line in joined_lines(text):
        line = line.strip()
        if line.startswith("vorelin_need_packages"):
            words += re.split(r"\|\||&&|;", line)[0].split()[1:]
        elif line == "vorelin_core_packages":
            words += core
    found = set()
    for word in words:
        word = word.strip('"')
        if arch:
            word = re.sub(r"\$\{debArchOf\[\$t\]\}", arch, word)
            word = re.sub(r"\$\{tripletOf\[\$t\]\}", triplet, word)
        if "$" not in word and word:
            found.add(word)
    return found


def recipe_packages(doc, marker=None, after=None):
    """The packages of the first `apt-get install` in a doc's sh block: the
    block after an HTML comment marker, or after a heading or text."""
    text = read(doc)
    if marker:
        text = text.split("<!-- %s -->" % marker, 1)[1]
    if after:
        text = text.split(after, 1)[1]
    block = text.split("```sh\n", 1)[1].split("```", 1)[0]
    for line in joined_lines(block):
        if line.startswith("apt-get install"):
            return set(line.split()[2:])
    raise AssertionError("%s: no apt-get install line" % doc)


def build_depends(arch):
    """debian/control's Build-Depends (not -Indep), as a cross build for arch
    installs them: debhelper-compat from debhelper, :any from the build
    machine, libraries of the target."""
    text = read("debian/control")
    field = re.search(r"^Build-Depends:(.*?)^\S", text, re.S | re.M).group(1)
    names = set()
    for item in field.split(","):
        name = re.sub(r"\(.*?\)|<.*?>", "", item).strip()
        if not name:
            continue
        name = "debhelper" if name == "debhelper-compat" else name.replace(":any", "").replace(":native", "")
        names.add(name + ":" + arch if name.startswith("libssl") else name)
    return names


class InstallLines(unittest.TestCase):
    def check(self, recipe, needed, offered):
        self.assertEqual(sorted(needed - recipe), [], "the recipe lacks these packages")
        self.assertEqual(sorted(recipe - offered), [], "the recipe names packages its stage does not use")

    def test_windows_deployment_kit(self):
        stage = stage_packages("scripts/stage-windows.sh")
        # The stage's own tests: Wine runs them, clang/lld build the MSVC-style
        # host, googletest the test binaries; unzip reads the kit back and
        # diffoscope explains a reproducibility difference. The
        # recipe builds the 64-bit kit, so the i686 toolchain is not needed.
        tests_only = {"wine", "wine32:i386", "wine64", "googletest", "clang-14", "lld-14", "llvm-14", "unzip",
                      "diffoscope-minimal"}
        needed = {p for p in stage - tests_only if "i686" not in p}
        self.check(recipe_packages("docs/WINDOWS.md", marker="deployment-kit"), needed, stage)

    def test_cross_build_and_test(self):
        stage = stage_packages("scripts/stage-cross.sh", "arm64", "aarch64-linux-gnu")
        # The Debian package build has a recipe of its own; the native
        # GoogleTest, OpenSSL and valgrind/strace serve the native tests;
        # libcrypto comes with the target's libssl-dev, which the stage picks
        # at run time. The Python module's tests run natively only; the
        # compiler cache speeds the stage's repeated builds, not a user's.
        other_jobs = {"make", "perl", "patch", "dpkg-dev", "debhelper", "fakeroot", "lintian", "binutils",
                      "crossbuild-essential-arm64", "crossbuild-essential-armhf", "libstdc++6:arm64",
                      "libgtest-dev", "libgmock-dev", "libssl-dev", "openssl", "g++", "strace", "valgrind",
                      "python3-pytest", "ccache"}
        needed = {p for p in stage - other_jobs if not p.endswith((":armhf", ":s390x"))
                  and "arm-linux" not in p and "s390x" not in p}
        recipe = recipe_packages("docs/CROSS.md", after="### What to install")
        self.check(recipe, needed, stage | {"libssl-dev:arm64"})

    def test_cross_debian_packages(self):
        stage = stage_packages("scripts/stage-cross.sh", "arm64", "aarch64-linux-gnu")
        needed = build_depends("arm64") | {"crossbuild-essential-arm64", "lintian", "qemu-user",
                                           "libstdc++6:arm64"}
        recipe = recipe_packages("docs/CROSS.md", after="## Debian packages for arm64 and armhf")
        self.check(recipe, needed, stage | build_depends("arm64"))


if __name__ == "__main__":
    unittest.main()
