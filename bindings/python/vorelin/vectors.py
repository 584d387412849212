# SPDX-License-Identifier: MIT
"""Checks a vorelin-vectors/1 file against the library this module loads.

    python3 -m vorelin.vectors FILE

FILE is what ``vorelin vectors`` writes, by this build or a peer's. Every
entry is run through the library (``VORELIN_LIBRARY``, else the system's);
decrypt and device_info entries get their text exactly as recorded, with no
line end removed and the library's own lenient decoding. Prints one line per
entry whose answer differs, then ``N passed, N failed``; the exit status is 0
only when none failed, 1 when some did or FILE cannot be read as such a file,
and 2 for a bad command line.
"""

import json as _json
import string as _string
import sys as _sys
from typing import Any as _Any, Callable as _Callable, Dict as _Dict, List as _List

import vorelin as _vorelin
from . import HexError as _HexError
from . import VorelinError as _VorelinError
from . import _decrypt_native, _load, _open_native, comm_key as _comm_key, encrypt as _encrypt, signature as _signature

__all__ = ["check", "main"]

SCHEMA = "vorelin-vectors/1"
_Entry = _Dict[str, _Any]
_ABSENT = object()

# The fields of an opened record, in the order the tool writes them.
_RECORD_FIELDS = ("payload_hex", "nonce_hex", "MAC_hex", "IP_hex", "ssh", "brd", "tsw", "ccp")


class _BadEntry(Exception):
    """An entry that lacks a key or holds a value of the wrong kind."""


def _bytes(entry: _Entry, key: str) -> bytes:
    value = entry.get(key)
    if not isinstance(value, str):
        raise _BadEntry(f"{key} is not a text")
    if len(value) % 2 or value.strip(_string.hexdigits):
        raise _BadEntry(f"{key} is not hex")
    return bytes.fromhex(value)


def _text(entry: _Entry, key: str) -> bytes:
    text = _bytes(entry, key)
    if b"\0" in text:
        raise ValueError(f"{key} contains a zero byte, which ends a text for the library")
    return text


def _commkey(entry: _Entry) -> _Entry:
    return {"key": _comm_key(_text(entry, "text_hex"))}


def _signature_of(entry: _Entry) -> _Entry:
    parts = [_text(entry, key) for key in ("part1_hex", "part2_hex", "part3_hex")]
    return {"signature": _signature(*parts)}


def _encryption(entry: _Entry) -> _Entry:
    return {"ciphertext": _encrypt(_text(entry, "password_hex"), _bytes(entry, "plaintext_hex"))}


def _decryption(entry: _Entry) -> _Entry:
    plain = _decrypt_native(_text(entry, "password_hex"), _text(entry, "input_hex"))
    if plain is None:
        return {"result": -1}
    return {"result": len(plain), "plaintext_hex": plain.hex()}


def _device_info(entry: _Entry) -> _Entry:
    info = _open_native(_text(entry, "record_hex"))
    if info is None:
        return {"result": 0}
    values = (info.payload, info.nonce, info.mac, info.ip, info.ssh, info.brd, info.tsw, info.ccp)
    answer: _Entry = {"result": 1}
    for key, value in zip(_RECORD_FIELDS, values):
        if isinstance(value, bytes):
            answer[key] = value.hex()
        elif value is not None:
            answer[key] = value
    return answer


# Each kind of entry: how the library answers it and the keys that hold the
# answer (a key absent from the answer must be absent from the entry).
_KINDS: _List = [
    ("commkey", _commkey, ("key",)),
    ("signature", _signature_of, ("signature",)),
    ("encrypt", _encryption, ("ciphertext",)),
    ("decrypt", _decryption, ("result", "plaintext_hex")),
    ("device_info", _device_info, ("result",) + _RECORD_FIELDS),
]


def _shown(value: _Any) -> str:
    return "absent" if value is _ABSENT else _json.dumps(value, ensure_ascii=False)


def _same(expected: _Any, got: _Any) -> bool:
    # JSON has one kind of number: 20 and 20.0 are the same answer; true is not 1.
    if isinstance(expected, bool) or isinstance(got, bool):
        return type(expected) is type(got) and expected == got
    if isinstance(expected, (int, float)) and isinstance(got, (int, float)):
        return expected == got
    return type(expected) is type(got) and expected == got


def _differences(entry: _Entry, run: _Callable[[_Entry], _Entry], keys) -> _List[str]:
    try:
        answer = run(entry)
    except _BadEntry as error:
        return [f"not an entry of {SCHEMA}: {error}"]
    except (ValueError, _VorelinError) as error:
        return [f"error: {error}"]
    found = []
    for key in keys:
        expected, got = entry.get(key, _ABSENT), answer.get(key, _ABSENT)
        if not _same(expected, got):
            found.append(f"{key}: expected {_shown(expected)}, got {_shown(got)}")
    return found


# ---- The table of cases: what the module's own functions answer.

_RUNNER = "python"
_CASE_KEYS = ("result", "result_hex", "error", "parameter", "message")
_TEXT_ARGS = ("text", "part1", "part2", "part3", "signature", "password", "hex_text", "record", "nonce")


def _snake(name: str) -> str:
    return "".join("_" + c.lower() if c.isupper() else c for c in name)


def _case_args(row: _Entry) -> _Dict[str, _Any]:
    """The row's arguments as the module takes them: texts as str (from their
    UTF-8 bytes, or from UTF-16 code units), the payload as bytes."""
    given = row.get("args")
    if not isinstance(given, dict):
        raise _BadEntry("args is not an object")
    args: _Dict[str, _Any] = {}
    for key, value in given.items():
        if key == "strict":
            if not isinstance(value, bool):
                raise _BadEntry("args.strict is not true or false")
            args["strict"] = value
        elif key.endswith("_utf16"):
            if not isinstance(value, list) or not all(isinstance(unit, int) and 0 <= unit < 0x10000
                                                      for unit in value):
                raise _BadEntry(f"args.{key} is not a list of UTF-16 code units")
            units = b"".join(unit.to_bytes(2, "little") for unit in value)
            args[key[:-len("_utf16")]] = units.decode("utf-16-le", "surrogatepass")
        elif key.endswith("_hex"):
            name = key[:-len("_hex")]
            data = _bytes(given, key)
            # A payload to encrypt is bytes; a record's payload is a text.
            args[name] = data if name == "payload" and row.get("operation") == "encrypt" else data.decode("utf-8")
        else:
            raise _BadEntry(f"args.{key} is not an argument of the table")
    return args


def _record_answer(info) -> _Entry:
    values = (info.payload, info.nonce, info.mac, info.ip, info.ssh, info.brd, info.tsw, info.ccp)
    return {key: value.hex() if isinstance(value, bytes) else value
            for key, value in zip(_RECORD_FIELDS, values) if value is not None}


def _case_answer(row: _Entry) -> _Entry:
    args = _case_args(row)
    operation = row.get("operation")

    def arg(name):
        if name not in args:
            raise _BadEntry(f"args has no {name}")
        return args[name]

    calls = {
        "comm_key": lambda: {"result": _vorelin.comm_key(arg("text"))},
        "signature": lambda: {"result": _vorelin.signature(arg("part1"), arg("part2"), arg("part3"))},
        "verify_signature": lambda: {"result": _vorelin.verify_signature(
            arg("part1"), arg("part2"), arg("part3"), arg("signature"))},
        "encrypt": lambda: {"result": _vorelin.encrypt(arg("password"), arg("payload"))},
        "decrypt": lambda: {"result_hex": _vorelin.decrypt(
            arg("password"), arg("hex_text"), strict=args.get("strict", True)).hex()},
        "open_device_info": lambda: {"result": _record_answer(_vorelin.open_device_info(arg("record")))},
        "seal_record": lambda: {"result": _vorelin.seal_record(arg("nonce"), arg("payload"))},
        "development_constants": lambda: {"result": _vorelin.development_constants()},
    }
    if operation not in calls:
        raise _BadEntry(f"operation {_shown(operation)} is not one of the table's")
    try:
        return calls[operation]()
    except _HexError as error:
        return {"error": "hex", "message": str(error)}
    except _VorelinError as error:
        return {"error": "refused", "message": str(error)}
    except (ValueError, TypeError) as error:
        # The argument errors name their parameter first.
        named = next((name for name in sorted(_TEXT_ARGS + ("payload",), key=len, reverse=True)
                      if str(error).startswith(name)), None)
        return {"error": "argument", "parameter": named, "message": str(error)}


def _case_differences(row: _Entry) -> _List[str]:
    expect = row.get("expect")
    if not isinstance(expect, dict):
        return [f"not an entry of {SCHEMA}: expect is not an object"]
    try:
        answer = _case_answer(row)
    except _BadEntry as error:
        return [f"not an entry of {SCHEMA}: {error}"]
    found = []
    for key in _CASE_KEYS:
        expected, got = expect.get(key, _ABSENT), answer.get(key, _ABSENT)
        if key == "parameter" and isinstance(expected, str):
            expected = _snake(expected)
        if key == "message" and isinstance(expected, str) and isinstance(got, str):
            # The message ends with the table's text; the parameter's name comes first.
            same = got.endswith(expected)
        elif key == "message" and expected is _ABSENT:
            same = True  # argument errors have each language's own wording
        else:
            same = _same(expected, got)
        if not same:
            found.append(f"{key}: expected {_shown(expected)}, got {_shown(got)}")
    return found


def _runs_here(row: _Entry) -> bool:
    not_on = row.get("not_on")
    return not isinstance(not_on, dict) or _RUNNER not in not_on


def check(vectors: _Dict[str, _Any], out=None) -> "tuple[int, int]":
    """Runs every entry of a parsed vectors file; writes a line per mismatch to
    out (standard output by default) and returns (passed, failed). ValueError
    when it is not such a file."""
    out = _sys.stdout if out is None else out
    if not isinstance(vectors, dict) or vectors.get("schema") != SCHEMA:
        raise ValueError(f"not a {SCHEMA} file")
    for kind in [kind for kind, _, _ in _KINDS] + ["cases"]:
        if not isinstance(vectors.get(kind, []), list):
            raise ValueError(f"{kind} is not a list")
    passed = failed = 0
    for kind, run, keys in _KINDS:
        entries = vectors.get(kind, [])
        for index, entry in enumerate(entries):
            where = f"{kind}[{index}]"
            if not isinstance(entry, dict):
                differences = [f"not an entry of {SCHEMA}: not an object"]
            else:
                if isinstance(entry.get("name"), str):
                    where += " " + _shown(entry["name"])
                differences = _differences(entry, run, keys)
            if differences:
                failed += 1
                print(f"{where}: " + "; ".join(differences), file=out)
            else:
                passed += 1
    # The rows this module runs; the others say in not_on why it cannot.
    for index, row in enumerate(vectors.get("cases", [])):
        where = f"cases[{index}]"
        if not isinstance(row, dict):
            differences = [f"not an entry of {SCHEMA}: not an object"]
        elif not _runs_here(row):
            continue
        else:
            if isinstance(row.get("name"), str):
                where += " " + _shown(row["name"])
            differences = _case_differences(row)
        if differences:
            failed += 1
            print(f"{where}: " + "; ".join(differences), file=out)
        else:
            passed += 1
    return passed, failed


def main(argv=None) -> int:
    arguments = _sys.argv[1:] if argv is None else argv
    if len(arguments) != 1 or arguments[0].startswith("-") and arguments[0] != "-":
        print("usage: python3 -m vorelin.vectors FILE (a vorelin-vectors/1 file; - for standard input)",
              file=_sys.stderr)
        return 0 if arguments in (["-h"], ["--help"]) else 2
    name = arguments[0]
    try:
        if name == "-":
            vectors = _json.load(_sys.stdin)
        else:
            with open(name, encoding="utf-8") as source:
                vectors = _json.load(source)
        _load()
        passed, failed = check(vectors)
    except (OSError, ValueError, _VorelinError) as error:
        print(f"vorelin.vectors: {name}: {error}", file=_sys.stderr)
        return 1
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    _sys.exit(main())
