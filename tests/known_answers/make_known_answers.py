#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes known_answers.inc: expected results of the five exports for the
development deployment constants, computed without the library.

Digests and the HMAC come from Python's hashlib and hmac, AES-256-CBC from the
openssl command-line tool; the padding rule for decryption is applied here.
The table is checked in; run with --check to confirm that it is current.

    make_known_answers.py [--check] [--constants cmake/DeploymentConstants.cmake]
"""

import argparse
import base64
import hashlib
import hmac
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUTPUT = HERE / "known_answers.inc"
INT32_MAX = 2**31 - 1
INT32_MIN = -(2**31)
ABSENT = None


def read_constants(path):
    text = path.read_text(encoding="utf-8")
    values = {}
    for name in ("KeySalt", "IvSalt", "SigningKey"):
        match = re.search(r'set\(_vorelinDefault%s "([^"\\]*)"\)' % name, text)
        if not match:
            sys.exit("cannot read the default %s from %s" % (name, path))
        values[name] = match.group(1).encode("ascii")
    return values


class Oracle:
    def __init__(self, constants):
        self.key_salt = constants["KeySalt"]
        self.iv_salt = constants["IvSalt"]
        self.signing_key = constants["SigningKey"]

    def comm_key(self, text):
        return base64.b64encode(hashlib.md5(text).digest()).decode("ascii")

    def signature(self, part1, part2, part3):
        return hmac.new(self.signing_key, part1 + part3 + part2, hashlib.sha256).hexdigest()

    def _openssl(self, password, data, decrypt, pad):
        key = hashlib.sha256(password + self.key_salt).hexdigest()
        iv = hashlib.md5(password + self.iv_salt).hexdigest()
        command = ["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv]
        if decrypt:
            command.append("-d")
        if not pad:
            command.append("-nopad")
        result = subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True)
        return result.stdout

    def encrypt(self, password, plain):
        return self._openssl(password, plain, decrypt=False, pad=True).hex()

    def encrypt_blocks(self, password, blocks):
        assert len(blocks) % 16 == 0
        return self._openssl(password, blocks, decrypt=False, pad=False).hex()

    def decrypt(self, password, hex_text):
        """The plaintext, or None where decryption must fail."""
        try:
            data = bytes.fromhex(hex_text)
        except ValueError:
            return None
        if not data or len(data) % 16:
            return None
        blocks = self._openssl(password, data, decrypt=True, pad=False)
        last = blocks[-1]
        if last == 0:
            return blocks
        if last > 16 or blocks[-last:] != bytes([last]) * last:
            return None
        return blocks[:-last]


def c_string(data):
    """A C string literal for bytes: octal escapes never swallow what follows."""
    out = []
    for byte in data:
        char = chr(byte)
        if 0x20 <= byte < 0x7F and char not in '"\\?':
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def c_opt_string(data):
    return "NULL" if data is ABSENT else c_string(data)


def c_int(value):
    if value is ABSENT:
        return "KA_ABSENT"
    if value == INT32_MIN:
        return "(-2147483647 - 1)"
    return str(value)


def wrong_password(oracle, password, hex_text):
    """A password other than the right one under which the text fails the padding check."""
    for attempt in range(1000):
        candidate = password + b"x" + str(attempt).encode("ascii")
        if oracle.decrypt(candidate, hex_text) is None:
            return candidate
    raise RuntimeError("no failing password found")


def build(oracle):
    lines = []

    def emit(line):
        lines.append(line)

    lorem = (b"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
             b"incididunt ut labore et dolore magna aliqua. ")
    all_bytes = bytes(range(1, 256)) + b"\x00"
    long_text = (lorem * 9)[:1000]

    emit("/* KA_COMM_KEY(name, text, key) */")
    comm_texts = [
        ("empty", b""),
        ("one-letter", b"a"),
        ("abc", b"abc"),
        ("message-digest", b"message digest"),
        ("sentence", b"The quick brown fox jumps over the lazy dog"),
        ("one-block", b"x" * 64),
        ("block-minus-pad", b"y" * 55),
        ("block-plus-one", b"z" * 56),
        ("long", long_text),
        ("high-bytes", bytes(range(0x80, 0x100))),
        ("device-id", b"SN-0042:2024-01-01T00:00:00Z"),
    ]
    for name, text in comm_texts:
        emit("KA_COMM_KEY(%s, %s, %s)" % (c_string(b"comm-key/" + name.encode()), c_string(text),
                                          c_string(oracle.comm_key(text).encode())))

    emit("")
    emit("/* KA_SIGNATURE(name, part1, part2, part3, signature): HMAC of part1 + part3 + part2 */")
    signature_parts = [
        ("all-empty", b"", b"", b""),
        ("order-abc", b"a", b"b", b"c"),
        ("order-acb", b"a", b"c", b"b"),
        ("request", b"GET", b"/api/v1/status", b"1700000000"),
        ("only-part1", b"part-one", b"", b""),
        ("only-part2", b"", b"part-two", b""),
        ("only-part3", b"", b"", b"part-three"),
        ("long-parts", long_text, lorem * 3, b"k" * 130),
        ("high-bytes", bytes(range(0x80, 0xC0)), bytes(range(0xC0, 0x100)), b"\x01\x7f"),
    ]
    for name, part1, part2, part3 in signature_parts:
        emit("KA_SIGNATURE(%s, %s, %s, %s, %s)" % (
            c_string(b"signature/" + name.encode()), c_string(part1), c_string(part2),
            c_string(part3), c_string(oracle.signature(part1, part2, part3).encode())))

    emit("")
    emit("/* KA_CIPHER(name, password, plain, plainLen, hex): encrypts to hex, decrypts back */")
    cipher_cases = [
        ("empty-plain", b"pw", b""),
        ("one-byte", b"pw", b"a"),
        ("fifteen", b"pw", b"0123456789abcde"),
        ("sixteen", b"pw", b"0123456789abcdef"),
        ("seventeen", b"pw", b"0123456789abcdefg"),
        ("thirty-two", b"pw", b"0123456789abcdef0123456789ABCDEF"),
        ("hundred", b"password", lorem[:100]),
        ("zero-bytes-inside", b"pw", b"ab\x00cd\x00"),
        ("every-byte", b"pw", all_bytes),
        ("empty-password", b"", b"secret payload"),
        ("long-password", b"p" * 200, b"secret payload"),
        ("high-byte-password", "\u00e9t\u00e9-\u00fc".encode("utf-8"), b"secret payload"),
        ("device-payload", b"n0nce-1234", b"MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4"),
    ]
    for name, password, plain in cipher_cases:
        hex_text = oracle.encrypt(password, plain)
        assert oracle.decrypt(password, hex_text) == plain
        emit("KA_CIPHER(%s, %s, %s, %d, %s)" % (
            c_string(b"cipher/" + name.encode()), c_string(password), c_string(plain), len(plain),
            c_string(hex_text.encode())))

    emit("")
    emit("/* KA_DECRYPT(name, password, hex, result, plain): result -1 leaves the text as it was */")
    valid = oracle.encrypt(b"pw", b"0123456789abcdef0123")
    zero_last = oracle.encrypt_blocks(b"pw", b"fifteen bytes..\x00")
    seventeen_last = oracle.encrypt_blocks(b"pw", b"fifteen bytes..\x11")
    uneven_pad = oracle.encrypt_blocks(b"pw", b"0123456789abc\x01\x02\x03")
    full_pad_block = oracle.encrypt_blocks(b"pw", b"0123456789abcdef" + b"\x10" * 16)
    bad_password = wrong_password(oracle, b"pw", valid)
    decrypt_cases = [
        ("valid", b"pw", valid),
        ("uppercase-hex", b"pw", valid.upper()),
        ("mixed-case-hex", b"pw", valid[:20].upper() + valid[20:]),
        ("last-byte-zero-keeps-block", b"pw", zero_last),
        ("full-padding-block", b"pw", full_pad_block),
        ("padding-byte-above-16", b"pw", seventeen_last),
        ("padding-bytes-differ", b"pw", uneven_pad),
        ("wrong-password", bad_password, valid),
        ("partial-block", b"pw", valid[:30]),
        ("one-block-and-a-half", b"pw", valid[:48]),
        ("empty-text", b"pw", ""),
    ]
    for name, password, hex_text in decrypt_cases:
        plain = oracle.decrypt(password, hex_text)
        result = -1 if plain is None else len(plain)
        emit("KA_DECRYPT(%s, %s, %s, %d, %s)" % (
            c_string(b"decrypt/" + name.encode()), c_string(password), c_string(hex_text.encode()),
            result, c_string(plain or b"")))

    emit("")
    emit("/* KA_DEVICE(name, record, result, plain, mac, nonce, ip, ssh, brd, tsw, ccp):")
    emit("   NULL and KA_ABSENT mark outputs that must stay untouched */")
    nonce = b"n0nce-1234"
    inner = b"MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4"
    data = oracle.encrypt(nonce, inner).encode()
    fields = dict(mac=b"00:11:22:33:44:55", ip=b"10.0.0.7", ssh=1, brd=2, tsw=3, ccp=-4)
    none = dict(mac=ABSENT, ip=ABSENT, ssh=ABSENT, brd=ABSENT, tsw=ABSENT, ccp=ABSENT)

    def device(name, record, result, plain=b"", record_nonce=b"", **values):
        outputs = dict(none)
        outputs.update(values)
        if result == 0:
            plain, record_nonce, outputs = b"", b"", dict(none)
        emit("KA_DEVICE(%s, %s, %d, %s, %s, %s, %s, %s, %s, %s, %s)" % (
            c_string(b"device/" + name.encode()), c_string(record), result, c_string(plain),
            c_opt_string(outputs["mac"]), c_string(record_nonce), c_opt_string(outputs["ip"]),
            c_int(outputs["ssh"]), c_int(outputs["brd"]), c_int(outputs["tsw"]),
            c_int(outputs["ccp"])))

    def sealed(password, text):
        return oracle.encrypt(password, text).encode()

    device("all-fields", b"data=" + data + b",nonce=" + nonce, 1, inner, nonce, **fields)
    device("nonce-first", b"nonce=" + nonce + b",data=" + data, 1, inner, nonce, **fields)
    device("uppercase-data", b"data=" + data.upper() + b",nonce=" + nonce, 1, inner, nonce,
           **fields)
    partial = b"MAC=aa:bb:cc:dd:ee:ff,ssh=22"
    device("some-fields", b"data=" + sealed(nonce, partial) + b",nonce=" + nonce, 1, partial,
           nonce, mac=b"aa:bb:cc:dd:ee:ff", ssh=22)
    repeated = b"ssh=1,IP=1.1.1.1,ssh=2,IP=2.2.2.2"
    device("later-field-wins", b"data=" + sealed(nonce, repeated) + b",nonce=" + nonce, 1,
           repeated, nonce, ip=b"2.2.2.2", ssh=2)
    huge = b"brd=2147483647,tsw=99999999999,ccp=-99999999999,ssh=-2147483648"
    device("integers-saturate", b"data=" + sealed(nonce, huge) + b",nonce=" + nonce, 1, huge,
           nonce, brd=INT32_MAX, tsw=INT32_MAX, ccp=INT32_MIN, ssh=INT32_MIN)
    filler = b",".join(b"f%d=%d" % (i, i) for i in range(20))
    late = filler + b",MAC=00:11:22:33:44:55"
    device("inner-field-past-twenty", b"data=" + sealed(nonce, late) + b",nonce=" + nonce, 1,
           late, nonce)
    device("no-nonce", b"data=" + data, 0)
    device("empty-nonce", b"data=" + data + b",nonce=", 0)
    wrong = wrong_password(oracle, nonce, data.decode())
    device("wrong-nonce", b"data=" + data + b",nonce=" + wrong, 0)
    device("data-not-blocks", b"data=" + data[:30] + b",nonce=" + nonce, 0)
    device("nonce-past-twenty", filler + b",data=" + data + b",nonce=" + nonce, 0)
    device("empty-record", b"", 0)

    header = [
        "/* SPDX-License-Identifier: MIT */",
        "/* Generated by make_known_answers.py for the development deployment constants. */",
        "/* Do not edit: regenerate and check the table in. */",
        "",
    ]
    return "\n".join(header + lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail unless the table is current")
    parser.add_argument("--constants", type=pathlib.Path,
                        default=ROOT / "cmake" / "DeploymentConstants.cmake")
    args = parser.parse_args()
    text = build(Oracle(read_constants(args.constants)))
    if args.check:
        current = OUTPUT.read_text(encoding="ascii") if OUTPUT.exists() else ""
        if current != text:
            sys.exit("%s is out of date: run %s" % (OUTPUT, pathlib.Path(__file__).name))
        print("known answers table is current")
        return
    OUTPUT.write_text(text, encoding="ascii")
    print("wrote %s" % OUTPUT)


if __name__ == "__main__":
    main()
