#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Each function that ARCHITECTURE.md's roads name is defined where they say,
and each library folder includes only the folders its layer row allows.

A road row names its export and the file that defines it, then the calls:
backquoted names, each group followed by the backquoted file (without its
extension) that defines them, in parentheses. A name is defined in a file
when a line of its .cpp or .h starts with a declaration of it that is not
only a declaration: a function whose line does not end in ';', or a class.

A layer row names its folder, then in its last cell the backquoted folders
its files may include ("the generated constants" is vorelin/); a folder
always includes itself.
"""
import os
import re
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def roads(text):
    """(export, export file, [(name, file stem)]) for each row of the roads table."""
    section = text.split("## The road of each export", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`Vorelin_"):
            continue
        export, file = cells[0].strip("`"), cells[1].strip("`")
        calls, pending = [], []
        for token in re.finditer(r"\(`([a-z_]+/[a-z0-9_]+)`[^)]*\)|`([A-Za-z][A-Za-z0-9_]*)`", cells[2]):
            if token.group(1):
                calls += [(name, token.group(1)) for name in pending]
                pending = []
            else:
                pending.append(token.group(2))
        if pending:
            raise AssertionError("%s: %s named without a file" % (export, ", ".join(pending)))
        rows.append((export, file, calls))
    return rows


def layers(text):
    """{folder: allowed include folders} for each row of the layers table."""
    section = text.split("## Layers", 1)[1].split("\n## ", 1)[0]
    allowed = {}
    for line in section.splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not re.fullmatch(r"`[a-z]+/`", cells[0]):
            continue
        folder = cells[0].strip("`").rstrip("/")
        folders = {name for name in re.findall(r"`([a-z]+)/`", cells[-1])}
        if "the generated constants" in cells[-1]:
            folders.add("vorelin")
        allowed[folder] = folders | {folder}
    return allowed


def includes_outside(folder, allowed):
    """Each "folder/..." include of folder's files that allowed does not hold."""
    found = []
    directory = os.path.join(ROOT, folder)
    for name in sorted(os.listdir(directory)):
        if not name.endswith((".h", ".cpp")):
            continue
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            for line in f:
                match = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                if match and match.group(1) not in allowed:
                    found.append("%s/%s includes %s/" % (folder, name, match.group(1)))
    return found


def defined_in(name, paths):
    pattern = re.compile(r"^(?:class|struct)\s+%s\b|^[^\s#/].*\b%s\(" % (name, name))
    for path in paths:
        full = os.path.join(ROOT, path)
        if not os.path.exists(full):
            continue
        with open(full, encoding="utf-8") as f:
            for line in f:
                if pattern.search(line) and not line.rstrip().endswith(";"):
                    return True
    return False


class ArchitectureRoads(unittest.TestCase):
    def test_every_named_function_is_defined_where_the_road_says(self):
        with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
            rows = roads(f.read())
        self.assertEqual(len(rows), 5, "one road for each of the five exports")
        for export, file, calls in rows:
            self.assertTrue(defined_in(export, [file]), "%s is not defined in %s" % (export, file))
            self.assertTrue(calls, "%s's road names no call" % export)
            for name, stem in calls:
                self.assertTrue(defined_in(name, [stem + ".cpp", stem + ".h"]),
                                "%s's road: %s is not defined in %s.cpp or .h" % (export, name, stem))

    def test_each_folder_includes_only_what_its_layer_allows(self):
        with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
            allowed = layers(f.read())
        self.assertEqual(sorted(allowed), ["api", "cipher", "codec", "device", "digest"])
        for folder, folders in allowed.items():
            self.assertEqual(includes_outside(folder, folders), [], "%s may include only %s"
                             % (folder, ", ".join(sorted(folders))))

    def test_a_missing_function_is_caught(self):
        rows = roads("## The road of each export\n| `Vorelin_X` | `api/f.cpp` | `NoSuchFunction` "
                     "(`codec/hex`) | |\n")
        self.assertEqual(rows, [("Vorelin_X", "api/f.cpp", [("NoSuchFunction", "codec/hex")])])
        self.assertFalse(defined_in("NoSuchFunction", ["codec/hex.cpp", "codec/hex.h"]))
        self.assertFalse(defined_in("HexEncodeTo", ["codec/base64.cpp", "codec/base64.h"]))

    def test_an_include_across_layers_is_caught(self):
        allowed = layers("## Layers\n| `device/` | records | `codec/`, the generated constants |\n")
        self.assertEqual(allowed, {"device": {"device", "codec", "vorelin"}})
        found = includes_outside("device", allowed["device"])
        self.assertIn("device/device_record.cpp includes cipher/", found)
        self.assertIn("device/signature.cpp includes digest/", found)
        self.assertNotIn("device/signature.cpp includes vorelin/", found)


if __name__ == "__main__":
    unittest.main()
