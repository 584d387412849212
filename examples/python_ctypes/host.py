#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A Python host of libvorelin through ctypes (standard library only).

    python3 host.py [path to libvorelin.so.1]

Without a path, the library is looked up as the system would (ldconfig,
LD_LIBRARY_PATH). Exits 1 if any result is not as expected. The module in
bindings/python/ (import vorelin) wraps the same calls with types and exceptions.
"""

import ctypes
import ctypes.util
import os
import sys

COMM_KEY_SIZE = 25  # VORELIN_COMM_KEY_SIZE
SIGNATURE_SIZE = 65  # VORELIN_SIGNATURE_SIZE


def aes_hex_length(plain_len):
    """VORELIN_AES_HEX_LENGTH: the hex length of the ciphertext of plain_len bytes."""
    return 32 * (plain_len // 16 + 1)


def device_text_size(record_len):
    """VORELIN_DEVICE_TEXT_SIZE: the size of each text output for a record of record_len bytes."""
    return record_len + 1


class Vorelin:
    """The five functions, with buffers sized as vorelin.h asks."""

    def __init__(self, path):
        # 32-bit Windows builds use the standard-call convention.
        loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
        lib = loader(path)
        i32, u32, text, buf = ctypes.c_int32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_char_p
        p_i32 = ctypes.POINTER(ctypes.c_int32)
        lib.Vorelin_AESDecrypt.argtypes = [text, i32, i32, buf, i32]
        lib.Vorelin_AESEncrypt.argtypes = [text, ctypes.c_void_p, i32, buf, u32]
        lib.Vorelin_DecryptDeviceInfo.argtypes = [text, buf, buf, buf, p_i32, p_i32, p_i32, p_i32,
                                                  buf]
        lib.Vorelin_MakeCommKey.argtypes = [text, buf]
        lib.Vorelin_MakeSignature.argtypes = [text, text, text, buf]
        for function in (lib.Vorelin_AESDecrypt, lib.Vorelin_AESEncrypt,
                         lib.Vorelin_DecryptDeviceInfo, lib.Vorelin_MakeCommKey,
                         lib.Vorelin_MakeSignature):
            function.restype = i32
        self.lib = lib

    def comm_key(self, text: bytes) -> bytes:
        key = ctypes.create_string_buffer(COMM_KEY_SIZE)
        self.lib.Vorelin_MakeCommKey(text, key)
        return key.value

    def signature(self, part1: bytes, part2: bytes, part3: bytes) -> bytes:
        sig = ctypes.create_string_buffer(SIGNATURE_SIZE)
        self.lib.Vorelin_MakeSignature(part1, part2, part3, sig)
        return sig.value

    def encrypt(self, password: bytes, payload: bytes) -> bytes:
        hex_size = aes_hex_length(len(payload))
        out = ctypes.create_string_buffer(hex_size + 1)
        written = self.lib.Vorelin_AESEncrypt(password, payload, len(payload), out, hex_size)
        if written < 0:
            raise ValueError("encryption refused")
        return out.raw[:written]

    def decrypt(self, password: bytes, hex_text: bytes):
        """The payload, or None for a wrong password or damaged text."""
        buffer = ctypes.create_string_buffer(hex_text)  # adds the zero byte
        length = self.lib.Vorelin_AESDecrypt(password, 0, 0, buffer, 0)
        return None if length < 0 else buffer.raw[:length]

    def open_record(self, record: bytes):
        """A dict of what the record holds (absent fields left out), or None."""
        # Two calls with different starting values tell written outputs from
        # untouched ones: the library writes the same values both times, and
        # a written text, even an empty one, starts alike in both.
        first = self._open(record, b"\x01", 0)
        second = self._open(record, b"\x02", 1)
        if first is None or second is None:
            return None
        result = {"payload": first["payload"], "nonce": first["nonce"]}
        for name in ("MAC", "IP"):
            (start, value), (other_start, _) = first[name], second[name]
            if start == other_start:
                result[name] = value
        for name in ("ssh", "brd", "tsw", "ccp"):
            if first[name] == second[name]:
                result[name] = first[name]
        return result

    def _open(self, record, text_fill, int_fill):
        size = device_text_size(len(record))
        plain, nonce = ctypes.create_string_buffer(size), ctypes.create_string_buffer(size)
        mac = ctypes.create_string_buffer(text_fill * size, size)
        ip = ctypes.create_string_buffer(text_fill * size, size)
        ints = [ctypes.c_int32(int_fill) for _ in range(4)]
        opened = self.lib.Vorelin_DecryptDeviceInfo(record, plain, mac, nonce,
                                                    *(ctypes.byref(i) for i in ints), ip)
        if opened != 1:
            return None
        values = {"payload": plain.value, "nonce": nonce.value,
                  "MAC": (mac.raw[0], mac.value), "IP": (ip.raw[0], ip.value)}
        values.update(zip(("ssh", "brd", "tsw", "ccp"), (i.value for i in ints)))
        return values


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else ctypes.util.find_library("vorelin")
    if path is None:
        sys.exit("python_ctypes: libvorelin not found; give its path")
    vorelin = Vorelin(path)
    failures = []

    def expect(passed, what):
        if not passed:
            failures.append(what)

    expect(vorelin.comm_key(b"abc") == b"kAFQmDzST7DWlj99KOF/cg==", "communication key of abc")
    sig = vorelin.signature(b"ab", b"c", b"")
    expect(len(sig) == 64 and sig == vorelin.signature(b"a", b"", b"bc"),
           "signatures of part1 + part3 + part2")

    payload = bytes(range(256)) * 3 + b"\0"
    hex_text = vorelin.encrypt(b"python password", payload)
    expect(len(hex_text) == aes_hex_length(len(payload)), "hex length")
    expect(vorelin.decrypt(b"python password", hex_text) == payload, "decryption round trip")
    expect(vorelin.decrypt(b"python password", hex_text[:-2]) is None, "damaged text refused")

    inner = b"MAC=00:11:22:33:44:55,IP=,ssh=0,ccp=1"
    record = b"data=" + vorelin.encrypt(b"py-nonce", inner) + b",nonce=py-nonce"
    opened = vorelin.open_record(record)
    expect(opened == {"payload": inner, "nonce": b"py-nonce", "MAC": b"00:11:22:33:44:55",
                      "IP": b"", "ssh": 0, "ccp": 1}, f"opened record: {opened}")
    expect(vorelin.open_record(b"data=00,nonce=") is None, "a record with an empty nonce")

    if failures:
        for what in failures:
            print(f"python_ctypes: FAILED: {what}", file=sys.stderr)
        sys.exit(1)
    print(f"python_ctypes: all results as expected from {path}")


if __name__ == "__main__":
    main()
