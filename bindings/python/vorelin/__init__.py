# SPDX-License-Identifier: MIT
"""Communication keys, request signatures and payload encryption for device hosts.

The functions of libvorelin, loaded through ctypes from the system's
``libvorelin.so.1`` or from the file named by the environment variable
``VORELIN_LIBRARY``. Texts go in as ``str`` (encoded as UTF-8) or ``bytes``
and may not hold a zero byte, since the library reads a text up to its first
one; binary payloads are any bytes-like object.
"""

import ctypes as _ctypes
import struct as _struct
import hmac as _hmac
import os as _os
import re as _re
import sys as _sys
import threading as _threading
from dataclasses import dataclass as _dataclass
from typing import Optional as _Optional, Union as _Union

__all__ = [
    "COMM_KEY_SIZE",
    "SIGNATURE_SIZE",
    "DeviceInfo",
    "HexError",
    "VorelinError",
    "VorelinLoadError",
    "MAX_PAYLOAD_SIZE",
    "MAX_TEXT_SIZE",
    "aes_hex_length",
    "comm_key",
    "decrypt",
    "deployment_fingerprint",
    "expect_fingerprint",
    "expected_fingerprint",
    "development_constants",
    "encrypt",
    "library_path",
    "library_version",
    "open_device_info",
    "seal_record",
    "signature",
    "verify_signature",
]
__version__ = "1.0.0"

COMM_KEY_SIZE = 25  # VORELIN_COMM_KEY_SIZE: 24 Base64 characters and a zero byte
SIGNATURE_SIZE = 65  # VORELIN_SIGNATURE_SIZE: 64 hex digits and a zero byte

_Text = _Union[str, bytes, bytearray, memoryview]

# The largest payload encrypt takes: its hex ciphertext, aes_hex_length(n)
# characters, still fits the library's int32_t result. Python holds more.
MAX_PAYLOAD_SIZE = 1_073_741_807
# The largest hex text or record decrypt and open_device_info take: the
# ciphertext of the largest payload and 1 MiB for a record's other fields.
# Passwords and the other texts have no limit.
MAX_TEXT_SIZE = 32 * (MAX_PAYLOAD_SIZE // 16 + 1) + (1 << 20)


class VorelinError(Exception):
    """The library refused the input."""


class VorelinLoadError(OSError):
    """The library could not be loaded (with the loader's own reason). Not a
    VorelinError: a handler of refused inputs does not take a missing library
    for a bad record."""


class HexError(VorelinError, ValueError):
    """A text given to decrypt is not hex: a character that is neither a hex
    digit nor white space (named with its byte offset), no digits, an odd
    number of them, or not whole 16-byte blocks."""


@_dataclass(frozen=True)
class DeviceInfo:
    """What an opened device information record holds.

    ``payload`` is the decrypted inner record and ``nonce`` the password it was
    encrypted under. The other fields are None when the inner record does not
    name them; texts are bytes, since the library assumes no encoding.
    """

    payload: bytes
    nonce: bytes
    mac: _Optional[bytes] = None
    ip: _Optional[bytes] = None
    ssh: _Optional[int] = None
    brd: _Optional[int] = None
    tsw: _Optional[int] = None
    ccp: _Optional[int] = None


_lock = _threading.Lock()
_library: _Optional[_ctypes.CDLL] = None
_expected_by_host: _Optional[str] = None

# A wheel built for a deployment carries its library here, with that
# library's fingerprint beside it.
_NATIVE_DIR = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "_native")
_FINGERPRINT = _re.compile(r"[0-9a-f]{16}-[0-9a-f]{16}")


def _default_name() -> str:
    if _sys.platform == "win32":
        return "vorelin.dll"
    if _sys.platform == "darwin":
        return "libvorelin.1.dylib"
    return "libvorelin.so.1"


def _candidates() -> "list[str]":
    """The files to try, in order: VORELIN_LIBRARY alone when it is set (so
    that no other deployment's library stands in for the one named), else
    the package's own library and then the system's."""
    named = _os.environ.get("VORELIN_LIBRARY")
    if named:
        return [named]
    own = _os.path.join(_NATIVE_DIR, _default_name())
    return ([own] if _os.path.exists(own) else []) + [_default_name()]


def _recorded_fingerprint() -> _Optional[str]:
    try:
        with open(_os.path.join(_NATIVE_DIR, "fingerprint"), encoding="ascii") as source:
            return source.read().strip()
    except FileNotFoundError:
        return None


def _expectation() -> "tuple[_Optional[str], str]":
    """The fingerprint the host expects and who says so."""
    if _expected_by_host is not None:
        return _expected_by_host, "vorelin.expect_fingerprint()"
    stated = _os.environ.get("VORELIN_EXPECTED_FINGERPRINT")
    if stated:
        return stated, "VORELIN_EXPECTED_FINGERPRINT"
    return _recorded_fingerprint(), "this package, for the library it carries,"


def _fingerprint_of(lib: _ctypes.CDLL) -> str:
    label = _FINGERPRINT_TEXT.encode()
    sig = _ctypes.create_string_buffer(SIGNATURE_SIZE)
    hex_size = aes_hex_length(len(label))
    cipher = _ctypes.create_string_buffer(hex_size + 1)
    if (lib.Vorelin_MakeSignature(label, b"", b"", sig) != SIGNATURE_SIZE - 1
            or lib.Vorelin_AESEncrypt(label, label, len(label), cipher, hex_size) != hex_size):
        raise VorelinError("the library did not compute its deployment fingerprint")
    return sig.value[:16].decode("ascii") + "-" + cipher.value[:16].decode("ascii")


def _open_library() -> "tuple[_ctypes.CDLL, str]":
    # 32-bit Windows builds use the standard-call convention.
    loader = _ctypes.WinDLL if _sys.platform == "win32" else _ctypes.CDLL  # type: ignore[attr-defined]
    failures = []
    for path in _candidates():
        try:
            return loader(path), path
        except OSError as error:
            failures.append(f"{path!r}: {error}")
    hint = ("VORELIN_LIBRARY names it" if _os.environ.get("VORELIN_LIBRARY")
            else "set VORELIN_LIBRARY to the path of the library file to load another")
    raise VorelinLoadError(f"cannot load {'; nor '.join(failures)} ({hint})")


def _load() -> _ctypes.CDLL:
    global _library
    lib = _library
    if lib is not None:  # loaded and checked: no lock on a call's path
        return lib
    with _lock:
        if _library is not None:
            return _library
        lib, path = _open_library()
        i32, u32, text = _ctypes.c_int32, _ctypes.c_uint32, _ctypes.c_char_p
        out = _ctypes.c_void_p
        signatures = {
            "Vorelin_AESDecrypt": [text, i32, i32, out, i32],
            "Vorelin_AESEncrypt": [text, _ctypes.c_void_p, i32, out, u32],
            "Vorelin_DecryptDeviceInfo": [text, out, out, out, out, out, out, out, out],
            "Vorelin_MakeCommKey": [text, out],
            "Vorelin_MakeSignature": [text, text, text, out],
        }
        for name, argtypes in signatures.items():
            try:
                function = getattr(lib, name)
            except AttributeError as error:
                raise VorelinLoadError(f"cannot load {path!r}: it does not export {name}") from error
            function.argtypes = argtypes
            function.restype = i32
        # The record path's own prototype of the same function, without
        # argument types: it passes only bytes and ctypes arrays it made, and
        # skips nine conversions a call.
        lib._open_record = lib._FuncPtr(("Vorelin_DecryptDeviceInfo", lib))
        lib._open_record.restype = i32
        expected, source = _expectation()
        if expected is not None:
            loaded = _fingerprint_of(lib)
            if loaded != expected:
                raise VorelinLoadError(
                    f"cannot use {path!r}: its deployment fingerprint is {loaded}, but {source} expects "
                    f"{expected} (set VORELIN_EXPECTED_FINGERPRINT={loaded}, or call "
                    f"vorelin.expect_fingerprint({loaded!r}), to use this library)")
        _library = lib
        return lib


def expect_fingerprint(fingerprint: str) -> None:
    """States the deployment fingerprint the host expects of the library, as
    ``vorelin info`` shows it; it takes the place of VORELIN_EXPECTED_FINGERPRINT
    and of the fingerprint a wheel records for its own library. When the
    library in use, or the one first loaded later, has another, every call
    raises VorelinLoadError naming both. ValueError for a text that is not a
    fingerprint."""
    global _expected_by_host, _library
    if not isinstance(fingerprint, str) or not _FINGERPRINT.fullmatch(fingerprint):
        raise ValueError(f"fingerprint must be 16 and 16 lowercase hex digits joined by '-', not {fingerprint!r}")
    with _lock:
        _expected_by_host = fingerprint
        # Loaded already: checked again at the next call.
        _library = None


def expected_fingerprint() -> _Optional[str]:
    """The fingerprint the library must have, or None when nothing states one:
    expect_fingerprint's, else VORELIN_EXPECTED_FINGERPRINT, else what a
    wheel records for the library it carries."""
    with _lock:
        return _expectation()[0]


class _DlInfo(_ctypes.Structure):
    _fields_ = [("dli_fname", _ctypes.c_char_p), ("dli_fbase", _ctypes.c_void_p),
                ("dli_sname", _ctypes.c_char_p), ("dli_saddr", _ctypes.c_void_p)]


def _file_of(lib: _ctypes.CDLL) -> _Optional[str]:
    """The file lib was loaded from, as the system's loader found it."""
    if _sys.platform == "win32":
        kernel32 = _ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        name = _ctypes.create_unicode_buffer(32768)
        length = kernel32.GetModuleFileNameW(_ctypes.c_void_p(lib._handle), name, len(name))
        return name.value if length else None
    try:
        dladdr = _ctypes.CDLL(None).dladdr
    except AttributeError:
        return None
    dladdr.argtypes = [_ctypes.c_void_p, _ctypes.POINTER(_DlInfo)]
    info = _DlInfo()
    address = _ctypes.cast(lib.Vorelin_MakeCommKey, _ctypes.c_void_p)
    if not dladdr(address, _ctypes.byref(info)) or not info.dli_fname:
        return None
    return _os.fsdecode(info.dli_fname)


def library_path() -> str:
    """The absolute path of the library file in use, loading it first if need be.

    As ``vorelin info`` gives it: found through one of the library's own
    functions, symbolic links resolved.
    """
    lib = _load()
    return _os.path.realpath(_file_of(lib) or lib._name)


def _utf8(value: str, what: str) -> bytes:
    """value as UTF-8; ValueError naming what for a str that is not Unicode (a
    lone surrogate), which no encoding may replace: two texts would share one
    key, ciphertext or signature."""
    try:
        return value.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"{what} is not valid Unicode: a lone surrogate "
                         f"U+{ord(value[error.start]):04X} at index {error.start}") from None


def library_version() -> _Optional[str]:
    """The version of the library file in use, as ``vorelin info`` gives it:
    ``"1.0.0"`` of ``libvorelin.so.1.0.0``, or on Windows the file version of
    the DLL's version resource; None when the file does not say."""
    path = library_path()
    if _sys.platform == "win32":
        return _windows_file_version(path)
    name = _os.path.basename(path)
    _, so, version = name.rpartition(".so.")
    return version if so and version and not version.strip("0123456789.") else None


def _windows_file_version(path: str) -> _Optional[str]:
    version = _ctypes.WinDLL("version")  # type: ignore[attr-defined]
    size = version.GetFileVersionInfoSizeW(path, None)
    if not size:
        return None
    data = _ctypes.create_string_buffer(size)
    if not version.GetFileVersionInfoW(path, 0, size, data):
        return None
    fixed, length = _ctypes.c_void_p(), _ctypes.c_uint()
    if not version.VerQueryValueW(data, "\\", _ctypes.byref(fixed), _ctypes.byref(length)) or length.value < 52:
        return None
    words = _ctypes.cast(fixed, _ctypes.POINTER(_ctypes.c_uint32 * 13)).contents
    ms, ls = words[2], words[3]  # dwFileVersionMS, dwFileVersionLS
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}"


def _text(value: _Text, what: str, limit: _Optional[int] = None) -> bytes:
    kind = type(value)
    if kind is bytes:  # the common types first: a test of type is cheaper than isinstance
        data = value
    elif kind is str:
        try:
            data = value.encode()
        except UnicodeEncodeError:
            data = _utf8(value, what)
    elif isinstance(value, str):
        data = _utf8(value, what)
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or a bytes-like object, not {type(value).__name__}")
    if data.find(b"\0") >= 0:
        raise ValueError(f"{what} holds a zero byte")
    if limit is not None and len(data) > limit:
        raise ValueError(f"{what} is {len(data)} bytes, more than MAX_TEXT_SIZE ({limit})")
    return data


def _without_line_end(data: bytes) -> bytes:
    """data without one final "\\n" or "\\r\\n", as the tool reads a text from a file."""
    if data.endswith(b"\r\n"):
        return data[:-2]
    if data.endswith(b"\n"):
        return data[:-1]
    return data


def comm_key(text: _Text) -> str:
    """The communication key of text: Base64 of its MD5 digest, 24 characters."""
    data = _text(text, "text")
    key = _ctypes.create_string_buffer(COMM_KEY_SIZE)
    if _load().Vorelin_MakeCommKey(data, key) != COMM_KEY_SIZE - 1:
        raise VorelinError("Vorelin_MakeCommKey failed")
    return key.value.decode("ascii")


def signature(part1: _Text, part2: _Text, part3: _Text) -> str:
    """HMAC-SHA256 under the library's signing key of part1 + part3 + part2, as hex."""
    return _sign(part1, part2, part3)


def _sign(part1: _Text, part2: _Text, part3: _Text) -> str:
    parts = [_text(part, name) for part, name in ((part1, "part1"), (part2, "part2"), (part3, "part3"))]
    sig = _ctypes.create_string_buffer(SIGNATURE_SIZE)
    if _load().Vorelin_MakeSignature(parts[0], parts[1], parts[2], sig) != SIGNATURE_SIZE - 1:
        raise VorelinError("Vorelin_MakeSignature failed")
    return sig.value.decode("ascii")


def verify_signature(part1: _Text, part2: _Text, part3: _Text, signature: _Text) -> bool:
    """True when signature is that of the parts, compared in constant time.

    The hex digits may be in either case; one final line end ("\\n" or
    "\\r\\n") is ignored, as the tool ignores it in a file. Anything else
    that is not the signature, 64 hex digits, gives False, never an error.
    """
    expected = _sign(part1, part2, part3).encode("ascii")
    if isinstance(signature, str):
        # Not Unicode, so not 64 hex digits: a mismatch, like any other text.
        signature = signature.encode("utf-8", "surrogatepass")
    given = _without_line_end(_text(signature, "signature")).lower()
    return _hmac.compare_digest(expected, given)


def aes_hex_length(plain_length: int) -> int:
    """Length of the hex ciphertext of plain_length bytes (VORELIN_AES_HEX_LENGTH in vorelin.h).

    Raises ValueError for a negative length.
    """
    if plain_length < 0:
        raise ValueError(f"plain_length must not be negative (got {plain_length})")
    return 32 * (plain_length // 16 + 1)


def encrypt(password: _Text, payload: _Union[str, bytes, bytearray, memoryview]) -> str:
    """payload encrypted under password (AES-256-CBC, PKCS#7) as lowercase hex.

    A str payload is encrypted as its UTF-8 bytes; any bytes-like payload as
    it is, zero bytes included.
    """
    key = _text(password, "password")
    if type(payload) is bytes:
        plain = payload
    elif isinstance(payload, str):
        plain = payload.encode("utf-8")
    elif isinstance(payload, (bytes, bytearray, memoryview)):
        plain = bytes(payload)
    else:
        raise TypeError(f"payload must be str or bytes-like, not {type(payload).__name__}")
    size = len(plain)
    if size > MAX_PAYLOAD_SIZE:
        raise ValueError(f"payload is {size} bytes, more than MAX_PAYLOAD_SIZE ({MAX_PAYLOAD_SIZE})")
    hex_size = 32 * (size // 16 + 1)  # aes_hex_length
    out = (_ctypes.c_char * (hex_size + 1))()  # create_string_buffer's work, without its checks
    written = (_library or _load()).Vorelin_AESEncrypt(key, plain, size, out, hex_size)
    if written != hex_size:
        raise VorelinError("encryption refused")
    return out.raw[:written].decode("ascii")


_HEX_DIGITS = b"0123456789abcdefABCDEF"
_HEX_SPACE = b" \t\n\r\v\f"
_NOT_HEX = _re.compile(rb"[^0-9A-Fa-f \t\n\r\v\f]")


def _shown_byte(byte: int) -> str:
    return f"'{chr(byte)}'" if 0x20 <= byte < 0x7F else f"byte 0x{byte:02x}"


def _strict_hex(data: bytes) -> bytes:
    """The hex digits of data, white space and line breaks left out, as the
    vorelin tool reads a ciphertext; HexError for anything else. At C speed:
    a text of digits alone is one translation; the search for the first bad
    byte runs only when there is one."""
    others = data.translate(None, _HEX_DIGITS)
    if others.translate(None, _HEX_SPACE):
        offset = _NOT_HEX.search(data).start()  # type: ignore[union-attr]
        raise HexError(f"hex_text: {_shown_byte(data[offset])} at byte offset {offset} is not a hex digit")
    digits = data.translate(None, _HEX_SPACE) if others else data
    if not digits:
        raise HexError("hex_text: no hex digits")
    if len(digits) % 2:
        raise HexError(f"hex_text: an odd number of hex digits ({len(digits)})")
    if len(digits) % 32:
        raise HexError(f"hex_text: {len(digits) // 2} bytes, not whole 16-byte blocks")
    return digits


def _decrypt_native(key: bytes, data: bytes) -> _Optional[bytes]:
    """What Vorelin_AESDecrypt makes of exactly data: the plaintext, or None."""
    buffer = _ctypes.create_string_buffer(data)  # adds the zero byte; decrypted in place
    length = _load().Vorelin_AESDecrypt(key, 0, 0, buffer, 0)
    return None if length < 0 else buffer.raw[:length]


def decrypt(password: _Text, hex_text: _Text, *, strict: bool = True) -> bytes:
    """The payload of hex_text (as made by encrypt or by ``vorelin encrypt``) under password.

    One final line end ("\\n" or "\\r\\n") is removed first, as the tool
    removes it from a file, so a ``.hex`` file decrypts as read in either mode.
    hex_text is then read as the vorelin tool reads it: hex digits in either
    case, white space and line breaks (wrapped lines) ignored. Any other
    character raises HexError, which is both a VorelinError and a ValueError,
    naming the character and its byte offset; so do no digits, an odd number
    of them and partial blocks. With strict=False the text goes to the library
    as it is, for its lenient decoding.

    Raises VorelinError for a wrong password or a damaged text (one that does
    not decode to whole blocks or fails the padding check). About 1 wrong
    password in 128 passes the padding check and gives meaningless bytes.
    """
    key = _text(password, "password")
    data = _without_line_end(_text(hex_text, "hex_text", MAX_TEXT_SIZE))
    if strict:
        data = _strict_hex(data)
    plain = _decrypt_native(key, data)
    if plain is None:
        raise VorelinError("decryption failed: wrong password or damaged ciphertext")
    return plain


# The integer outputs start at a value a record is unlikely to hold, so that
# one call tells a written field from an absent one; only a field that reads
# back as this value, and whose name the payload holds, takes a second call
# with another start value.
_UNWRITTEN = -2_042_626_381


# Records shorter than 4 KiB open in a scratch buffer kept per thread: the
# four integer outputs, then four text outputs of one size class (256, 512,
# ... 4096 bytes, the smallest that holds the record's texts) at fixed
# places, each read through a ctypes array made once. A longer record gets
# buffers of its own, so that no thread keeps what its largest record once
# needed.
_SCRATCH_CLASSES = (256, 512, 1024, 2048, 4096)
_INTS = _struct.Struct("=4i")
_UNWRITTEN_INTS = _INTS.pack(*[_UNWRITTEN] * 4)
_COMMA = ord(",")


def _start_of(region: int) -> bytes:
    """A record buffer's start: the integers unwritten, every text output
    filled with ',', which starts no value the library writes, so a MAC or IP
    output that still starts with it was not written."""
    return _UNWRITTEN_INTS + b"," * (4 * region)


_SCRATCH_STARTS = tuple(_start_of(region) for region in _SCRATCH_CLASSES)
# The class of a size by its 256-byte step, (size - 1) >> 8.
_CLASS_OF = tuple(next(i for i, region in enumerate(_SCRATCH_CLASSES) if region >= 256 * (step + 1))
                  for step in range(_SCRATCH_CLASSES[-1] // 256))


class _Scratch(_threading.local):
    def __init__(self) -> None:
        self.kept: "list[_Optional[tuple]]" = [None] * len(_SCRATCH_CLASSES)


_scratch = _Scratch()


def _record_buffer(region: int) -> tuple:
    """A buffer at its start with four text outputs of region bytes: the
    buffer, its view, and the arguments after the record, in the export's
    order (plain, MAC, nonce, the four integers, IP) as ctypes arrays, which
    a call without argument types passes as their addresses."""
    buffer = bytearray(_start_of(region))
    texts = [(_ctypes.c_char * region).from_buffer(buffer, 16 + i * region) for i in range(4)]
    ints = [(_ctypes.c_int32 * 1).from_buffer(buffer, 4 * i) for i in range(4)]
    return buffer, memoryview(buffer), (texts[0], texts[1], texts[2], *ints, texts[3])


def _scratch_for(size: int) -> "tuple[bytearray, memoryview, tuple, _Optional[bytes]]":
    """The buffer for a record whose texts take size bytes each, at its start,
    and the start to set it back to after the call (None for a buffer of the
    call's own)."""
    quarter = (size - 1) >> 8  # size classes by 256-byte steps
    if quarter >= len(_CLASS_OF):
        return (*_record_buffer(size), None)
    index = _CLASS_OF[quarter]
    kept = _scratch.kept
    buffer = kept[index]
    if buffer is None:
        buffer = kept[index] = (*_record_buffer(_SCRATCH_CLASSES[index]), _SCRATCH_STARTS[index])
    return buffer  # left at its start by the call before


def _open_native(data: bytes) -> _Optional[DeviceInfo]:
    """What Vorelin_DecryptDeviceInfo makes of exactly data, or None when it does not open."""
    lib = _library or _load()
    size = len(data) + 1  # each text output holds strlen(record) + 1 bytes
    if size <= _SCRATCH_CLASSES[0]:  # _scratch_for's common case, written out
        buffer, view, outputs, start = _scratch.kept[0] or _scratch_for(size)
    else:
        buffer, view, outputs, start = _scratch_for(size)
    try:
        if lib._open_record(data, *outputs) != 1:
            return None
        plain, mac, nonce, ip = outputs[0], outputs[1], outputs[2], outputs[7]
        # Each text is read up to its zero byte, which the library writes
        # within size bytes; one longer than that was not written.
        payload, nonce_text = plain.value, nonce.value
        if len(payload) >= size or len(nonce_text) >= size:
            raise VorelinError("the device record opened without payload or nonce")
        region = len(plain)
        mac_text = None if buffer[16 + region] == _COMMA else mac.value
        ip_text = None if buffer[16 + 3 * region] == _COMMA else ip.value
        # An integer whose name is nowhere in the payload was not written.
        ssh, brd, tsw, ccp = integers = _INTS.unpack_from(buffer)
        if _UNWRITTEN in integers:
            if ssh == _UNWRITTEN and payload.find(b"ssh") < 0:
                ssh = None
            if brd == _UNWRITTEN and payload.find(b"brd") < 0:
                brd = None
            if tsw == _UNWRITTEN and payload.find(b"tsw") < 0:
                tsw = None
            if ccp == _UNWRITTEN and payload.find(b"ccp") < 0:
                ccp = None
            if _UNWRITTEN in (ssh, brd, tsw, ccp):
                ssh, brd, tsw, ccp = _written_integers(lib, data, (ssh, brd, tsw, ccp))
    finally:
        # What the call wrote (the decrypted record, its nonce, MAC and IP)
        # is set back to the start, which wipes it and readies the next call.
        if start is None:
            view[:] = _start_of(len(view) // 4 - 4)
        else:
            view[:] = start
    # The frozen dataclass's own __init__ sets each field through
    # object.__setattr__, which costs more than the call into the library.
    info = _new(DeviceInfo)
    fields = info.__dict__
    fields["payload"] = payload
    fields["nonce"] = nonce_text
    fields["mac"] = mac_text
    fields["ip"] = ip_text
    fields["ssh"] = ssh
    fields["brd"] = brd
    fields["tsw"] = tsw
    fields["ccp"] = ccp
    return info


_new = object.__new__


def _written_integers(lib: _ctypes.CDLL, data: bytes, values: tuple) -> "list":
    """values, None for each that reads back as the start value and that a
    second call, with another start value, does not write either."""
    again = (_ctypes.c_int32 * 4)(*[_UNWRITTEN + 1] * 4)
    at = _ctypes.addressof(again)
    if lib.Vorelin_DecryptDeviceInfo(data, None, None, None, at, at + 4, at + 8, at + 12, None) != 1:
        raise VorelinError("the device record opened once but not a second time")
    return [None if value == _UNWRITTEN and second == _UNWRITTEN + 1 else value
            for value, second in zip(values, again)]


def open_device_info(record: _Text) -> DeviceInfo:
    """Opens a device information record; VorelinError when it does not open.

    One final line end ("\\n" or "\\r\\n") is removed first, as the tool
    removes it, so the output of ``vorelin seal-record`` opens as read.
    """
    # _text and _without_line_end, written out for the two common types.
    kind = type(record)
    if kind is str:
        try:
            data = record.encode()
        except UnicodeEncodeError:
            data = _utf8(record, "record")
    elif kind is bytes:
        data = record
    else:
        data = _text(record, "record", MAX_TEXT_SIZE)
    if data.find(b"\0") >= 0:
        raise ValueError("record holds a zero byte")
    if len(data) > MAX_TEXT_SIZE:
        raise ValueError(f"record is {len(data)} bytes, more than MAX_TEXT_SIZE ({MAX_TEXT_SIZE})")
    if data.endswith(b"\n"):
        data = data[:-2] if data.endswith(b"\r\n") else data[:-1]
    info = _open_native(data)
    if info is None:
        raise VorelinError("the record did not open: it has no non-empty nonce or its data does not decrypt under it")
    return info


def seal_record(nonce: _Text, payload: _Text) -> _Union[str, bytes]:
    """A device information record, ``data=<hex>,nonce=<nonce>``, whose data is
    payload (an inner record such as ``"MAC=00:11:22:33:44:55,ssh=1"``)
    encrypted under nonce: the bytes ``vorelin seal-record`` writes, without
    its final line end, for the same nonce and payload. A str for a str
    nonce, else bytes (a nonce of bytes need not be UTF-8).

    ValueError when the nonce is empty or holds ',' or '=' (it could not be
    read back from the record), or when either holds a zero byte.
    """
    key = _text(nonce, "nonce")
    if not key:
        raise ValueError("nonce must not be empty")
    if b"," in key or b"=" in key:
        raise ValueError("nonce must not contain ',' or '='")
    record = b"data=" + encrypt(key, _text(payload, "payload")).encode("ascii") + b",nonce=" + key
    return record.decode("utf-8") if isinstance(nonce, str) else record


_FINGERPRINT_TEXT = "vorelin deployment fingerprint"


# What the fingerprint probes give under the development defaults, as the
# tool has them (tools/dev_fingerprint.h; the tests compare the two).
_DEVELOPMENT_SIGNATURE_HALF = "5372c28cf1f3547e"
_DEVELOPMENT_CIPHERTEXT = "91d6d773bdf474b1d41c976803345ec3495faddeadf5b887a04a4676db0218dd"
_DEVELOPMENT_IV = "38727b220de60377249fdfb6e5130c83"


def development_constants() -> "list[str]":
    """The deployment constants that still have their development defaults in
    the library in use, as ``vorelin info`` names them (``VORELIN_KEY_SALT``,
    ``VORELIN_IV_SALT``, ``VORELIN_SIGNING_KEY``): empty for a deployment's
    library. A library with any of them is not for use with real devices:
    its defaults are public.

    Each is probed on its own through the exports: the signature of the
    fingerprint text depends on the signing key only; in CBC a block after
    the first depends on the key, not the IV; a zero block put first reads
    back the IV.
    """
    found = []
    plain = _decrypt_native(_FINGERPRINT_TEXT.encode(), _DEVELOPMENT_CIPHERTEXT.encode())
    if plain is not None and len(plain) == len(_FINGERPRINT_TEXT) and plain[16:] == _FINGERPRINT_TEXT.encode()[16:]:
        found.append("VORELIN_KEY_SALT")
    block = _FINGERPRINT_TEXT.encode()[:16]
    text = "0" * 32 + encrypt(_FINGERPRINT_TEXT, block)
    plain = _decrypt_native(_FINGERPRINT_TEXT.encode(), text.encode())
    if plain is not None and len(plain) == 32 and bytes(a ^ b for a, b in zip(plain[16:], block)).hex() == _DEVELOPMENT_IV:
        found.append("VORELIN_IV_SALT")
    if signature(_FINGERPRINT_TEXT, "", "")[:16] == _DEVELOPMENT_SIGNATURE_HALF:
        found.append("VORELIN_SIGNING_KEY")
    return found


def deployment_fingerprint() -> str:
    """The loaded library's deployment fingerprint, as ``vorelin info`` shows it.

    Two values that depend on the deployment constants and reveal none of
    them: the first 16 hex digits of the signature of "vorelin deployment
    fingerprint" (as part1, the other parts empty) and of the encryption of
    that text under itself as the password, joined by "-".
    """
    return _fingerprint_of(_load())
