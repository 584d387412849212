# SPDX-License-Identifier: MIT
"""The module against independent oracles: hashlib, hmac and cryptography.

The library under test is the one the module loads (VORELIN_LIBRARY or the
system's). Its deployment constants come from the generated header named by
VORELIN_TEST_CONSTANTS, or are the development ones.
"""

import base64
import hashlib
import hmac
import os
import random
import re
import subprocess
import sys

import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import vorelin


def _constants():
    path = os.environ.get("VORELIN_TEST_CONSTANTS")
    if not path:
        return b"devkeysaltdevkeysaltdevkey", b"123456789", b"dev-signing-key"
    with open(path, encoding="ascii") as header:
        text = header.read()
    values = {}
    for name in ("keySalt", "ivSalt", "signingKey"):
        match = re.search(name + r"\{([^}]*)\}", text)
        assert match, f"{name} not in {path}"
        values[name] = bytes(int(item, 16) for item in re.findall(r"0x([0-9a-fA-F]{2})", match.group(1)))
    return values["keySalt"], values["ivSalt"], values["signingKey"]


KEY_SALT, IV_SALT, SIGNING_KEY = _constants()
rng = random.Random(20261223)


def random_text(length):
    return bytes(rng.randrange(1, 256) for _ in range(length))


def oracle_cipher(password: bytes):
    key = hashlib.sha256(password + KEY_SALT).digest()
    iv = hashlib.md5(password + IV_SALT).digest()
    return Cipher(algorithms.AES(key), modes.CBC(iv))


def raw_encrypt(password: bytes, blocks: bytes) -> str:
    """Whole blocks encrypted without padding, as hex."""
    encryptor = oracle_cipher(password).encryptor()
    return (encryptor.update(blocks) + encryptor.finalize()).hex()


def oracle_encrypt(password: bytes, payload: bytes) -> str:
    padder = padding.PKCS7(128).padder()
    encryptor = oracle_cipher(password).encryptor()
    padded = padder.update(payload) + padder.finalize()
    return (encryptor.update(padded) + encryptor.finalize()).hex()


class TestDigests:
    @pytest.mark.parametrize("length", [0, 1, 55, 56, 63, 64, 65, 1000])
    def test_comm_key_is_base64_of_md5(self, length):
        text = random_text(length)
        assert vorelin.comm_key(text) == base64.b64encode(hashlib.md5(text).digest()).decode()

    def test_comm_key_of_str_is_of_its_utf8(self):
        assert vorelin.comm_key("grüße") == vorelin.comm_key("grüße".encode())
        assert vorelin.comm_key("abc") == "kAFQmDzST7DWlj99KOF/cg=="

    @pytest.mark.parametrize("lengths", [(0, 0, 0), (1, 2, 3), (64, 0, 1), (100, 200, 300)])
    def test_signature_is_hmac_of_part1_part3_part2(self, lengths):
        part1, part2, part3 = (random_text(n) for n in lengths)
        expected = hmac.new(SIGNING_KEY, part1 + part3 + part2, hashlib.sha256).hexdigest()
        assert vorelin.signature(part1, part2, part3) == expected


class TestCipher:
    @pytest.mark.parametrize("length", [0, 1, 15, 16, 17, 255, 4096])
    def test_encrypt_matches_cryptography(self, length):
        password, payload = random_text(rng.randrange(0, 40)), os.urandom(length)
        hex_text = vorelin.encrypt(password, payload)
        assert hex_text == oracle_encrypt(password, payload)
        assert vorelin.decrypt(password, hex_text) == payload

    def test_decrypt_reads_cryptography_text_in_either_case(self):
        payload = b"\0zero bytes\0inside\0"
        hex_text = oracle_encrypt(b"pw", payload)
        assert vorelin.decrypt("pw", hex_text.upper()) == payload

    @pytest.mark.parametrize("hex_text", [
        "",                      # empty
        "00" * 15,               # not a whole block
        oracle_encrypt(b"pw", b"x")[:-2],
    ])
    def test_decrypt_refuses_damaged_text(self, hex_text):
        with pytest.raises(vorelin.VorelinError):
            vorelin.decrypt("pw", hex_text)

    @pytest.mark.parametrize("last_block", [
        b"\x41" * 15 + b"\x11",   # pad value above 16
        b"\x41" * 14 + b"\x01\x02",  # pad bytes that disagree
    ])
    def test_decrypt_refuses_bad_padding(self, last_block):
        with pytest.raises(vorelin.VorelinError):
            vorelin.decrypt("pw", raw_encrypt(b"pw", b"\x10" * 16 + last_block))

    def test_decrypt_reads_text_as_the_tool_writes_it(self):
        payload = os.urandom(100)
        hex_text = vorelin.encrypt("pw", payload)
        wrapped = "\r\n".join(hex_text[i:i + 64] for i in range(0, len(hex_text), 64))
        for text in [hex_text + "\n", wrapped + "\r\n", " \t" + hex_text.upper() + "\n",
                     (hex_text + "\n").encode()]:
            assert vorelin.decrypt("pw", text) == payload

    @pytest.mark.parametrize("hex_text, message", [
        ("00zz", "'z' at byte offset 2 is not a hex digit"),
        ("0x" + "00" * 16, "'x' at byte offset 1 is not a hex digit"),
        ("00" * 16 + "\u00e9", "byte 0xc3 at byte offset 32 is not a hex digit"),
        (b"00\xff", "byte 0xff at byte offset 2 is not a hex digit"),
        ("00-00", "'-' at byte offset 2 is not a hex digit"),
        (" \n", "no hex digits"),
        ("0" * 33, "an odd number of hex digits (33)"),
        ("00" * 15, "15 bytes, not whole 16-byte blocks"),
    ])
    def test_text_that_is_not_hex_names_the_fault(self, hex_text, message):
        with pytest.raises(vorelin.HexError) as raised:
            vorelin.decrypt("pw", hex_text)
        assert str(raised.value) == "hex_text: " + message
        # Both kinds, so that callers of either keep catching it.
        assert isinstance(raised.value, vorelin.VorelinError)
        assert isinstance(raised.value, ValueError)

    def test_lenient_decoding_on_request(self):
        payload = b"lenient"
        hex_text = vorelin.encrypt("pw", payload)
        # The library reads pieces of two characters; a final newline makes a
        # piece of its own, so the text no longer decodes to whole blocks.
        with pytest.raises(vorelin.VorelinError) as raised:
            vorelin.decrypt("pw", hex_text + "\n", strict=False)
        assert not isinstance(raised.value, vorelin.HexError)
        assert vorelin.decrypt("pw", hex_text, strict=False) == payload

    def test_zero_last_byte_is_not_padding(self):
        # The library's one lenient case: a last byte of zero removes nothing.
        blocks = b"A" * 15 + b"\0"
        assert vorelin.decrypt("pw", raw_encrypt(b"pw", blocks)) == blocks

    def test_bytes_like_payloads(self):
        payload = bytes(range(40))
        for form in (bytearray(payload), memoryview(payload)):
            assert vorelin.encrypt("pw", form) == oracle_encrypt(b"pw", payload)


class TestDeviceInfo:
    def record(self, inner: bytes, nonce: bytes = b"n0nce", extra: bytes = b"") -> bytes:
        return b"data=" + oracle_encrypt(nonce, inner).encode() + b",nonce=" + nonce + extra

    def test_all_fields(self):
        inner = b"MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4"
        info = vorelin.open_device_info(self.record(inner))
        assert info == vorelin.DeviceInfo(payload=inner, nonce=b"n0nce", mac=b"00:11:22:33:44:55",
                                          ip=b"192.0.2.7", ssh=1, brd=2, tsw=3, ccp=-4)

    def test_absent_fields_are_none_and_empty_ones_empty(self):
        inner = b"IP=,ccp=0,other=1"
        info = vorelin.open_device_info(self.record(inner, b"\x01nonce"))
        assert info == vorelin.DeviceInfo(payload=inner, nonce=b"\x01nonce", ip=b"", ccp=0)

    def test_later_field_wins(self):
        info = vorelin.open_device_info(self.record(b"ssh=1,ssh=7,MAC=a,MAC=b"))
        assert (info.ssh, info.mac) == (7, b"b")

    @pytest.mark.parametrize("record", [
        b"",
        b"data=00",                                    # no nonce
        b"data=00,nonce=",                             # empty nonce
        b"data=" + raw_encrypt(b"n", b"MAC=x" + b"\x11" * 11).encode() + b",nonce=n",  # bad padding
        b"data=" + oracle_encrypt(b"n", b"MAC=x").encode()[:-2] + b",nonce=n",  # not whole blocks
    ])
    def test_records_that_do_not_open(self, record):
        with pytest.raises(vorelin.VorelinError):
            vorelin.open_device_info(record)


class TestInputs:
    @pytest.mark.parametrize("call", [
        lambda: vorelin.comm_key(b"a\0b"),
        lambda: vorelin.signature("a", "b\0", "c"),
        lambda: vorelin.encrypt("p\0w", b""),
        lambda: vorelin.decrypt("pw", "00\0"),
        lambda: vorelin.open_device_info(b"nonce=x\0"),
    ])
    def test_zero_byte_in_a_text_is_refused(self, call):
        with pytest.raises(ValueError):
            call()

    @pytest.mark.parametrize("call", [
        lambda: vorelin.comm_key(None),
        lambda: vorelin.comm_key(42),
        lambda: vorelin.encrypt("pw", "a str payload"),
        lambda: vorelin.decrypt("pw", bytearray(b"00")),
    ])
    def test_wrong_types_are_refused(self, call):
        with pytest.raises(TypeError):
            call()


@pytest.mark.parametrize("length, expected", [(0, 32), (15, 32), (16, 64), (17, 64)])
def test_aes_hex_length(length, expected):
    assert vorelin.aes_hex_length(length) == expected


def test_aes_hex_length_refuses_a_negative_length():
    with pytest.raises(ValueError):
        vorelin.aes_hex_length(-1)


def test_missing_library_raises_vorelin_error(tmp_path):
    code = "import vorelin\ntry:\n    vorelin.comm_key('a')\nexcept vorelin.VorelinError as e:\n    print('refused', e)\n"
    env = dict(os.environ, VORELIN_LIBRARY=str(tmp_path / "no-such-library.so"))
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                            check=True)
    assert result.stdout.startswith("refused cannot load")
    assert "VORELIN_LIBRARY" in result.stdout  # what to set
