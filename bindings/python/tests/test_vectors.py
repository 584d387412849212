# SPDX-License-Identifier: MIT
"""Both vectors runners, `vorelin vectors --check` and `python3 -m vorelin.vectors`,
on the file the build's tool writes and on copies with one answer changed.

VORELIN_TOOL names the tool; without it these tests are skipped.
"""

import copy
import json
import os
import subprocess
import sys

import pytest

import vorelin

TOOL = os.environ.get("VORELIN_TOOL")
pytestmark = pytest.mark.skipif(not TOOL, reason="VORELIN_TOOL names no tool to write the vectors")
MODULE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(vorelin.__file__)))


def run(runner, path, **environment):
    env = dict(os.environ, **environment)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [MODULE_ROOT, env.get("PYTHONPATH")]))
    command = ([TOOL, "vectors", "--check", str(path)] if runner == "tool"
               else [sys.executable, "-m", "vorelin.vectors", str(path)])
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def vectors():
    written = subprocess.run([TOOL, "vectors"], capture_output=True, text=True, check=True, timeout=120)
    return json.loads(written.stdout)


def total(vectors, runner):
    """The entries a runner runs: every one but the cases whose not_on names it."""
    name = {"tool": "tool", "module": "python"}[runner]
    cases = [row for row in vectors.get("cases", []) if name not in row.get("not_on", {})]
    return sum(len(vectors[kind]) for kind in ("commkey", "signature", "encrypt", "decrypt", "device_info")) + len(cases)


def flip_last(text):
    return text[:-1] + ("0" if text[-1] != "0" else "1")


def first(entries, condition):
    return next(index for index, entry in enumerate(entries) if condition(entry))


def change_field(key, change, condition=lambda entry: True):
    def mutate(entries):
        index = first(entries, lambda entry: key in entry and condition(entry))
        entries[index][key] = change(entries[index][key])
        return index
    return mutate


def drop_field(key):
    def mutate(entries):
        index = first(entries, lambda entry: key in entry)
        del entries[index][key]
        return index
    return mutate


# One changed answer per case: the kind of entry and how its first fitting
# entry changes.
MUTATIONS = {
    "commkey key": ("commkey", change_field("key", lambda key: ("B" if key[0] != "B" else "C") + key[1:])),
    "signature digit": ("signature", change_field("signature", flip_last)),
    "encrypt digit": ("encrypt", change_field("ciphertext", flip_last)),
    "decrypt plaintext": ("decrypt", change_field("plaintext_hex", lambda hex_text: hex_text + "00")),
    "decrypt refusal": ("decrypt", change_field("result", lambda result: 0, lambda entry: entry["result"] < 0)),
    "decrypt length as text": ("decrypt", change_field("result", str, lambda entry: entry["result"] >= 0)),
    "device_info integer": ("device_info", change_field("ssh", lambda value: value + 1)),
    "device_info field dropped": ("device_info", drop_field("MAC_hex")),
    "encrypt password not hex": ("encrypt", change_field("password_hex", lambda hex_text: "zz" + hex_text)),
    "commkey text without its key": ("commkey", drop_field("text_hex")),
    "signature part with a zero byte": ("signature", change_field("part2_hex", lambda hex_text: hex_text + "00")),
    "device_info not opened": ("device_info", change_field("result", lambda result: 0,
                                                           lambda entry: entry["result"] == 1)),
}


@pytest.mark.parametrize("runner", ["tool", "module"])
def test_the_builds_own_file_passes(runner, vectors, tmp_path):
    path = tmp_path / "vectors.json"
    path.write_text(json.dumps(vectors))
    result = run(runner, path)
    assert (result.returncode, result.stdout) == (0, f"{total(vectors, runner)} passed, 0 failed\n")


@pytest.mark.parametrize("case", MUTATIONS)
def test_one_changed_answer_fails(case, vectors, tmp_path):
    kind, mutate = MUTATIONS[case]
    changed = copy.deepcopy(vectors)
    index = mutate(changed[kind])
    path = tmp_path / "vectors.json"
    path.write_text(json.dumps(changed))
    outputs = {}
    for runner in ("tool", "module"):
        result = run(runner, path)
        lines = result.stdout.splitlines()
        assert result.returncode == 1, (runner, result.stderr)
        assert len(lines) == 2 and lines[0].startswith(f"{kind}[{index}]"), (runner, result.stdout)
        assert lines[1] == f"{total(vectors, runner) - 1} passed, 1 failed", runner
        outputs[runner] = lines[0]
    # One contract: the same line from both runners (their counts differ by
    # the cases one of them cannot run).
    assert outputs["tool"] == outputs["module"]


@pytest.mark.parametrize("runner", ["tool", "module"])
@pytest.mark.parametrize("text", [
    "{}",
    '{"schema": "vorelin-vectors/2"}',
    "[1, 2",
    '{"schema": "vorelin-vectors/1", "commkey": [{"text_hex": "", "key": "x"}], "decrypt": 3}',
])
def test_a_file_that_is_not_vectors_is_an_error(runner, text, tmp_path):
    path = tmp_path / "vectors.json"
    path.write_text(text)
    result = run(runner, path)
    assert result.returncode == 1 and result.stdout == "" and str(path) in result.stderr


def test_the_module_checks_the_library_vorelin_library_names(vectors, tmp_path):
    path = tmp_path / "vectors.json"
    path.write_text(json.dumps(vectors))
    result = run("module", path, VORELIN_LIBRARY=str(tmp_path / "libother.so.1"))
    assert result.returncode == 1 and "libother.so.1" in result.stderr
