# SPDX-License-Identifier: MIT
"""Communication keys, request signatures and payload encryption for device hosts.

The functions of libvorelin, loaded through ctypes from the system's
``libvorelin.so.1`` or from the file named by the environment variable
``VORELIN_LIBRARY``. Texts go in as ``str`` (encoded as UTF-8) or ``bytes``
and may not hold a zero byte, since the library reads a text up to its first
one; binary payloads are any bytes-like object.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from dataclasses import dataclass
from typing import Optional, Union

__all__ = [
    "COMM_KEY_SIZE",
    "aes_hex_length",
    "SIGNATURE_SIZE",
    "DeviceInfo",
    "HexError",
    "VorelinError",
    "comm_key",
    "decrypt",
    "encrypt",
    "open_device_info",
    "signature",
]
__version__ = "1.0.0"

COMM_KEY_SIZE = 25  # VORELIN_COMM_KEY_SIZE: 24 Base64 characters and a zero byte
SIGNATURE_SIZE = 65  # VORELIN_SIGNATURE_SIZE: 64 hex digits and a zero byte

Text = Union[str, bytes]
_INT32_MAX = 2**31 - 1
_UINT32_MAX = 2**32 - 1


class VorelinError(Exception):
    """The library refused the input, or could not be loaded."""


class HexError(VorelinError, ValueError):
    """A text given to decrypt is not hex: a character that is neither a hex
    digit nor white space (named with its byte offset), no digits, an odd
    number of them, or not whole 16-byte blocks."""


@dataclass(frozen=True)
class DeviceInfo:
    """What an opened device information record holds.

    ``payload`` is the decrypted inner record and ``nonce`` the password it was
    encrypted under. The other fields are None when the inner record does not
    name them; texts are bytes, since the library assumes no encoding.
    """

    payload: bytes
    nonce: bytes
    mac: Optional[bytes] = None
    ip: Optional[bytes] = None
    ssh: Optional[int] = None
    brd: Optional[int] = None
    tsw: Optional[int] = None
    ccp: Optional[int] = None


_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def _default_name() -> str:
    if sys.platform == "win32":
        return "vorelin.dll"
    if sys.platform == "darwin":
        return "libvorelin.1.dylib"
    return "libvorelin.so.1"


def _load() -> ctypes.CDLL:
    global _library
    with _lock:
        if _library is not None:
            return _library
        path = os.environ.get("VORELIN_LIBRARY") or _default_name()
        # 32-bit Windows builds use the standard-call convention.
        loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL  # type: ignore[attr-defined]
        try:
            lib = loader(path)
        except OSError as error:
            raise VorelinError(f"cannot load {path!r}: {error} (set VORELIN_LIBRARY to the path of "
                               "the library file to load another)") from error
        i32, u32, text = ctypes.c_int32, ctypes.c_uint32, ctypes.c_char_p
        out = ctypes.c_void_p
        p_i32 = ctypes.POINTER(ctypes.c_int32)
        signatures = {
            "Vorelin_AESDecrypt": [text, i32, i32, out, i32],
            "Vorelin_AESEncrypt": [text, ctypes.c_void_p, i32, out, u32],
            "Vorelin_DecryptDeviceInfo": [text, out, out, out, p_i32, p_i32, p_i32, p_i32, out],
            "Vorelin_MakeCommKey": [text, out],
            "Vorelin_MakeSignature": [text, text, text, out],
        }
        for name, argtypes in signatures.items():
            try:
                function = getattr(lib, name)
            except AttributeError as error:
                raise VorelinError(f"{path!r} does not export {name}") from error
            function.argtypes = argtypes
            function.restype = i32
        _library = lib
        return lib


def _text(value: Text, what: str) -> bytes:
    if isinstance(value, str):
        data = value.encode("utf-8")
    elif isinstance(value, bytes):
        data = value
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a zero byte")
    return data


def comm_key(text: Text) -> str:
    """The communication key of text: Base64 of its MD5 digest, 24 characters."""
    data = _text(text, "text")
    key = ctypes.create_string_buffer(COMM_KEY_SIZE)
    if _load().Vorelin_MakeCommKey(data, key) != COMM_KEY_SIZE - 1:
        raise VorelinError("Vorelin_MakeCommKey failed")
    return key.value.decode("ascii")


def signature(part1: Text, part2: Text, part3: Text) -> str:
    """HMAC-SHA256 under the library's signing key of part1 + part3 + part2, as hex."""
    parts = [_text(part, name) for part, name in ((part1, "part1"), (part2, "part2"), (part3, "part3"))]
    sig = ctypes.create_string_buffer(SIGNATURE_SIZE)
    if _load().Vorelin_MakeSignature(parts[0], parts[1], parts[2], sig) != SIGNATURE_SIZE - 1:
        raise VorelinError("Vorelin_MakeSignature failed")
    return sig.value.decode("ascii")


def aes_hex_length(plain_length: int) -> int:
    """Length of the hex ciphertext of plain_length bytes (VORELIN_AES_HEX_LENGTH in vorelin.h).

    Raises ValueError for a negative length.
    """
    if plain_length < 0:
        raise ValueError(f"plain_length must not be negative (got {plain_length})")
    return 32 * (plain_length // 16 + 1)


def encrypt(password: Text, payload: Union[bytes, bytearray, memoryview]) -> str:
    """payload encrypted under password (AES-256-CBC, PKCS#7) as lowercase hex."""
    key = _text(password, "password")
    if not isinstance(payload, (bytes, bytearray, memoryview)):
        raise TypeError(f"payload must be bytes-like, not {type(payload).__name__}")
    plain = bytes(payload)
    hex_size = aes_hex_length(len(plain))
    if len(plain) > _INT32_MAX or hex_size > _UINT32_MAX:
        raise ValueError("payload too long")
    out = ctypes.create_string_buffer(hex_size + 1)
    written = _load().Vorelin_AESEncrypt(key, plain, len(plain), out, hex_size)
    if written != hex_size:
        raise VorelinError("encryption refused")
    return out.raw[:written].decode("ascii")


_HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")
_HEX_SPACE = frozenset(b" \t\n\r\v\f")


def _shown_byte(byte: int) -> str:
    return f"'{chr(byte)}'" if 0x20 <= byte < 0x7F else f"byte 0x{byte:02x}"


def _strict_hex(data: bytes) -> bytes:
    """The hex digits of data, white space and line breaks left out, as the
    vorelin tool reads a ciphertext; HexError for anything else."""
    for offset, byte in enumerate(data):
        if byte not in _HEX_DIGITS and byte not in _HEX_SPACE:
            raise HexError(f"hex_text: {_shown_byte(byte)} at byte offset {offset} is not a hex digit")
    digits = bytes(byte for byte in data if byte in _HEX_DIGITS)
    if not digits:
        raise HexError("hex_text: no hex digits")
    if len(digits) % 2:
        raise HexError(f"hex_text: an odd number of hex digits ({len(digits)})")
    if len(digits) % 32:
        raise HexError(f"hex_text: {len(digits) // 2} bytes, not whole 16-byte blocks")
    return digits


def decrypt(password: Text, hex_text: Text, *, strict: bool = True) -> bytes:
    """The payload of hex_text (as made by encrypt or by ``vorelin encrypt``) under password.

    hex_text is read as the vorelin tool reads it: hex digits in either case,
    white space and line breaks (a final newline, wrapped lines) ignored. Any
    other character raises HexError, which is both a VorelinError and a
    ValueError, naming the character and its byte offset; so do no digits, an
    odd number of them and partial blocks. With strict=False the text goes to
    the library as it is, for its lenient decoding.

    Raises VorelinError for a wrong password or a damaged text (one that does
    not decode to whole blocks or fails the padding check). About 1 wrong
    password in 128 passes the padding check and gives meaningless bytes.
    """
    key = _text(password, "password")
    data = _text(hex_text, "hex_text")
    if strict:
        data = _strict_hex(data)
    buffer = ctypes.create_string_buffer(data)  # adds the zero byte; decrypted in place
    length = _load().Vorelin_AESDecrypt(key, 0, 0, buffer, 0)
    if length < 0:
        raise VorelinError("decryption refused: wrong password or damaged text")
    return buffer.raw[:length]


def open_device_info(record: Text) -> DeviceInfo:
    """Opens a device information record; VorelinError when it does not open."""
    data = _text(record, "record")
    size = len(data) + 1  # each text output holds strlen(record) + 1 bytes
    lib = _load()

    def run(int_fill: int):
        # Texts start out without a zero byte, so any zero byte found after
        # the call was written by it; an untouched buffer has none.
        texts = [ctypes.create_string_buffer(b"\x01" * size, size) for _ in range(4)]
        ints = [ctypes.c_int32(int_fill) for _ in range(4)]
        plain, mac, nonce, ip = texts
        opened = lib.Vorelin_DecryptDeviceInfo(data, plain, mac, nonce,
                                               *(ctypes.byref(i) for i in ints), ip)
        if opened != 1:
            raise VorelinError("the device record does not open")
        values = [buffer.raw.split(b"\0", 1)[0] if b"\0" in buffer.raw else None
                  for buffer in texts]
        return values, [i.value for i in ints]

    # The integers have no spare value, so two calls with different starting
    # values tell a written integer (the same both times) from an untouched one.
    (plain, mac, nonce, ip), first = run(0)
    _, second = run(1)
    ssh, brd, tsw, ccp = (a if a == b else None for a, b in zip(first, second))
    if plain is None or nonce is None:
        raise VorelinError("the device record opened without payload or nonce")
    return DeviceInfo(payload=plain, nonce=nonce, mac=mac, ip=ip, ssh=ssh, brd=brd, tsw=tsw, ccp=ccp)
