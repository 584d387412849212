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
import types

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
        assert vorelin.decrypt("pw", hex_text, strict=False) == payload
        # The library reads pieces of two characters: a line break inside the
        # text makes a piece of its own, so the text no longer decodes to
        # whole blocks.
        for text in (hex_text[:16] + "\n" + hex_text[16:], hex_text + "\n\n"):
            with pytest.raises(vorelin.VorelinError) as raised:
                vorelin.decrypt("pw", text, strict=False)
            assert not isinstance(raised.value, vorelin.HexError)

    def test_zero_last_byte_is_not_padding(self):
        # The library's one lenient case: a last byte of zero removes nothing.
        blocks = b"A" * 15 + b"\0"
        assert vorelin.decrypt("pw", raw_encrypt(b"pw", blocks)) == blocks

    def test_bytes_like_and_str_payloads(self):
        payload = bytes(range(40))
        for form in (bytearray(payload), memoryview(payload)):
            assert vorelin.encrypt("pw", form) == oracle_encrypt(b"pw", payload)
        text = "grüße\0 aus dem Süden"
        assert vorelin.encrypt("pw", text) == oracle_encrypt(b"pw", text.encode())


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


    @pytest.mark.parametrize("inner, calls", [
        (b"MAC=a,IP=b,ssh=1,brd=2,tsw=3,ccp=-4", 1),    # every integer written: the common case
        (b"ssh=%d,brd=0,tsw=-1,ccp=7" % (vorelin._UNWRITTEN + 1), 1),
        (b"ssh=%d,brd=0,tsw=5,ccp=1" % vorelin._UNWRITTEN, 2),  # the sentinel itself, written
        (b"MAC=a,tsw=5", 1),                            # absent integers whose names the payload lacks
        (b"MAC=a", 1),
        (b"MAC=ssh,tsw=5", 2),                          # an absent integer's name in the payload
        (b"xssh=1,brd=2", 2),
    ])
    def test_one_native_call_unless_a_field_reads_as_the_sentinel(self, monkeypatch, inner, calls):
        lib = vorelin._load()
        made = []
        # Both prototypes of the export: the record path's and the declared one.
        for name in ("_open_record", "Vorelin_DecryptDeviceInfo"):
            def counted(*arguments, native=getattr(lib, name)):
                made.append(arguments)
                return native(*arguments)

            monkeypatch.setattr(lib, name, counted)
        info = vorelin.open_device_info(self.record(inner))
        assert len(made) == calls
        fields = dict(item.split(b"=") for item in inner.split(b","))
        for name in ("ssh", "brd", "tsw", "ccp"):
            expected = int(fields[name.encode()]) if name.encode() in fields else None
            assert getattr(info, name) == expected, name


class TestLineEnds:
    """One final line end is left out of every hex or record text, as the tool
    leaves it out of a file; a second one, or one inside, is kept."""

    PAYLOAD = b"MAC=00:11:22:33:44:55,ssh=1"

    def check(self, kind, text):
        if kind == "decrypt":
            return vorelin.decrypt("pw", text) == self.PAYLOAD
        if kind == "decrypt lenient":
            return vorelin.decrypt("pw", text, strict=False) == self.PAYLOAD
        if kind == "open_device_info":
            return vorelin.open_device_info(text).payload == self.PAYLOAD
        return vorelin.verify_signature("a", "b", "c", text)

    def text(self, kind):
        if kind.startswith("decrypt"):
            return vorelin.encrypt("pw", self.PAYLOAD)
        if kind == "open_device_info":
            return "data=" + vorelin.encrypt("n0nce", self.PAYLOAD) + ",nonce=n0nce"
        return vorelin.signature("a", "b", "c")

    @pytest.mark.parametrize("kind", ["decrypt", "decrypt lenient", "open_device_info", "verify_signature"])
    @pytest.mark.parametrize("end", ["", "\n", "\r\n"])
    def test_one_final_line_end_is_left_out(self, kind, end):
        assert self.check(kind, self.text(kind) + end)
        assert self.check(kind, (self.text(kind) + end).encode())

    @pytest.mark.parametrize("kind", ["decrypt lenient", "open_device_info", "verify_signature"])
    def test_a_second_line_end_is_kept(self, kind):
        try:
            assert not self.check(kind, self.text(kind) + "\n\n")
        except vorelin.VorelinError:
            pass


class TestAdditions:
    def test_module_namespace_holds_only_its_own_names(self):
        public = {name for name, value in vars(vorelin).items()
                  if not name.startswith("_")
                  and not (isinstance(value, types.ModuleType) and value.__name__.startswith("vorelin."))}
        assert public == set(vorelin.__all__)

    def test_library_path_is_the_file_the_process_mapped(self):
        path = vorelin.library_path()
        assert os.path.isabs(path)
        if os.environ.get("VORELIN_LIBRARY"):
            assert os.path.samefile(path, os.environ["VORELIN_LIBRARY"])
        if os.path.exists("/proc/self/maps"):
            with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
                assert path in {line.split(None, 5)[-1].strip() for line in maps if "/" in line}

    def test_deployment_fingerprint(self):
        label = b"vorelin deployment fingerprint"
        expected = (hmac.new(SIGNING_KEY, label, hashlib.sha256).hexdigest()[:16] + "-"
                    + oracle_encrypt(label, label)[:16])
        assert vorelin.deployment_fingerprint() == expected

    @pytest.mark.parametrize("change, matches", [
        (lambda s: s, True),
        (str.upper, True),
        (lambda s: s.encode(), True),
        (lambda s: s[:-1] + ("0" if s[-1] != "0" else "1"), False),
        (lambda s: s[:-2], False),
        (lambda s: s + "00", False),
        (lambda s: " " + s, False),
        (lambda s: "", False),
    ])
    def test_verify_signature(self, change, matches):
        parts = ("GET /v1/status", "1700000000", "device-0042")
        assert vorelin.verify_signature(*parts, change(vorelin.signature(*parts))) is matches
        # The same signature for other parts: part2 and part3 are not interchangeable.
        assert not vorelin.verify_signature(parts[0], parts[2], parts[1], vorelin.signature(*parts))


class TestRecordsAndIdentity:
    @pytest.mark.parametrize("nonce, payload", [
        ("a1b2c3", "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1"),
        (b"n\xff", bytearray(b"ssh=2")),
        ("n\u00e9", memoryview(b"")),
    ])
    def test_seal_record_is_what_the_record_reads_back(self, nonce, payload):
        record = vorelin.seal_record(nonce, payload)
        key = nonce.encode() if isinstance(nonce, str) else nonce
        inner = payload.encode() if isinstance(payload, str) else bytes(payload)
        expected = b"data=" + oracle_encrypt(key, inner).encode() + b",nonce=" + key
        assert record == (expected.decode() if isinstance(nonce, str) else expected)
        info = vorelin.open_device_info(record)
        assert (info.payload, info.nonce) == (inner, key)

    @pytest.mark.parametrize("nonce, payload, refusal", [
        ("", "x", "nonce must not be empty"),
        ("a,b", "x", "nonce must not contain"),
        ("a=b", "x", "nonce must not contain"),
        ("a\0", "x", "nonce holds a zero byte"),
        ("n", b"MAC=1\0", "payload holds a zero byte"),
    ])
    def test_seal_record_refuses_what_cannot_be_read_back(self, nonce, payload, refusal):
        with pytest.raises(ValueError, match=refusal):
            vorelin.seal_record(nonce, payload)

    def test_development_constants_are_named_each_on_its_own(self):
        defaults = {"VORELIN_KEY_SALT": b"devkeysaltdevkeysaltdevkey", "VORELIN_IV_SALT": b"123456789",
                    "VORELIN_SIGNING_KEY": b"dev-signing-key"}
        values = dict(zip(defaults, (KEY_SALT, IV_SALT, SIGNING_KEY)))
        assert vorelin.development_constants() == [name for name in defaults if values[name] == defaults[name]]

    def test_development_probes_are_the_tools(self):
        header = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "dev_fingerprint.h")
        if not os.path.exists(header):
            pytest.skip("not in the source tree")
        with open(header, encoding="ascii") as source:
            text = source.read()
        for name, value in (("developmentSignatureHalf", vorelin._DEVELOPMENT_SIGNATURE_HALF),
                            ("developmentCiphertext", vorelin._DEVELOPMENT_CIPHERTEXT),
                            ("developmentIv", vorelin._DEVELOPMENT_IV)):
            assert re.search(name + r'\[\] =\s*"' + value + '"', text), name

    def test_library_version_is_the_files(self):
        version = vorelin.library_version()
        name = os.path.basename(vorelin.library_path())
        assert version is not None and name.endswith(".so." + version), name
        assert re.fullmatch(r"[0-9]+(\.[0-9]+)*", version)

    @pytest.mark.parametrize("kind", [bytearray, memoryview])
    def test_bytes_like_texts_everywhere(self, kind):
        hex_text = vorelin.encrypt(kind(b"pw"), kind(b"payload"))
        assert vorelin.decrypt(kind(b"pw"), kind(hex_text.encode())) == b"payload"
        assert vorelin.comm_key(kind(b"abc")) == vorelin.comm_key("abc")
        sig = vorelin.signature(kind(b"a"), kind(b"b"), kind(b"c"))
        assert vorelin.verify_signature(kind(b"a"), kind(b"b"), kind(b"c"), kind(sig.encode()))
        assert vorelin.open_device_info(kind(vorelin.seal_record(b"n", b"MAC=1"))).mac == b"1"


@pytest.mark.parametrize("padding", [0, 300, 3000, 5000])  # three of the scratch's size classes, and beyond
def test_the_record_scratch_keeps_nothing_of_a_record(monkeypatch, padding):
    # The buffers a thread keeps for records, and a longer record's own, are
    # back at their start after each call.
    made, make = [], vorelin._record_buffer

    def recorded(region):
        made.append(make(region))
        return made[-1]

    monkeypatch.setattr(vorelin, "_record_buffer", recorded)
    for record in (vorelin.seal_record("n0nce-secret", "MAC=aa:bb,IP=10.9.8.7,ssh=5,pay=secret-payload")
                   + ",x=" + "p" * padding, "data=00,nonce=secret-nonce-refused," + "p" * padding):
        try:
            vorelin.open_device_info(record)
        except vorelin.VorelinError:
            pass
        kept = [(bytes(buffer[0]), start)
                for buffer, start in zip(vorelin._scratch.kept, vorelin._SCRATCH_STARTS) if buffer]
        kept += [(bytes(buffer), vorelin._start_of(len(buffer) // 4 - 4)) for buffer, _, _ in made]
        assert kept
        for held, start in kept:
            assert held == start
            for secret in (b"secret", b"aa:bb", b"10.9.8.7"):
                assert secret not in held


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
        lambda: vorelin.encrypt("pw", 42),
        lambda: vorelin.verify_signature("a", "b", "c", None),
        lambda: vorelin.decrypt("pw", 1.5),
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


@pytest.mark.parametrize("library, reason", [
    ("no-such-library.so", "No such file or directory"),
    ("not-a-library.so", "invalid ELF header"),
])
def test_a_library_that_does_not_load_is_not_a_refused_input(tmp_path, library, reason):
    # A handler of refused inputs does not catch it; its message has the loader's reason.
    (tmp_path / "not-a-library.so").write_text("root:x:0:0:root:/root:/bin/sh\n" * 100)
    code = ("import vorelin\ntry:\n    vorelin.comm_key('a')\nexcept vorelin.VorelinError as e:\n"
            "    print('refused', e)\nexcept vorelin.VorelinLoadError as e:\n    print('not loaded', e)\n")
    for variable in (True, False):
        env = dict(os.environ, VORELIN_LIBRARY=str(tmp_path / library))
        if not variable:  # the system's name, found nowhere
            env.pop("VORELIN_LIBRARY")
            env["LD_LIBRARY_PATH"] = str(tmp_path / "empty")
            if library != "no-such-library.so":
                continue
        result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                                check=True)
        assert result.stdout.startswith("not loaded cannot load"), result.stdout
        assert reason in result.stdout
        # Set, the variable is named as the source; unset, as what to set.
        assert ("VORELIN_LIBRARY names it" in result.stdout) == variable
        assert ("set VORELIN_LIBRARY" in result.stdout) == (not variable)


def _run_host(code, **environment):
    env = dict(os.environ, **environment)
    return subprocess.run([sys.executable, "-c", "import vorelin\n" + code], env=env, capture_output=True,
                          text=True, check=True).stdout


OTHER_FINGERPRINT = "0123456789abcdef-fedcba9876543210"
ATTEMPT = ("try:\n    print('key', vorelin.comm_key('a'))\nexcept vorelin.VorelinLoadError as e:\n"
           "    print('not loaded', e)\n")


@pytest.mark.parametrize("how", ["environment", "call", "recorded"])
def test_a_library_with_another_fingerprint_is_refused_until_allowed(tmp_path, how):
    loaded = vorelin.deployment_fingerprint()
    environment = {}
    if how == "environment":
        environment["VORELIN_EXPECTED_FINGERPRINT"] = OTHER_FINGERPRINT
        prefix = ""
    elif how == "call":
        prefix = f"vorelin.expect_fingerprint({OTHER_FINGERPRINT!r})\n"
    else:  # as a wheel records it beside the library it carries
        (tmp_path / "fingerprint").write_text(OTHER_FINGERPRINT + "\n")
        prefix = f"vorelin._NATIVE_DIR = {str(tmp_path)!r}\n"
    out = _run_host(prefix + "print(vorelin.expected_fingerprint())\n" + ATTEMPT, **environment)
    assert out.startswith(OTHER_FINGERPRINT + "\nnot loaded cannot use "), out
    assert f"its deployment fingerprint is {loaded}, but " in out and f"expects {OTHER_FINGERPRINT} (set" in out
    assert f"VORELIN_EXPECTED_FINGERPRINT={loaded}" in out
    # Stated by the host, the loaded library's own is allowed, over the recorded one too.
    allowed = _run_host(prefix + f"vorelin.expect_fingerprint({loaded!r})\n" + ATTEMPT, **environment)
    assert allowed == f"key {vorelin.comm_key('a')}\n"


def test_without_an_expectation_any_library_loads():
    env = {key: value for key, value in os.environ.items() if key != "VORELIN_EXPECTED_FINGERPRINT"}
    assert vorelin.expected_fingerprint() == os.environ.get("VORELIN_EXPECTED_FINGERPRINT")
    out = subprocess.run([sys.executable, "-c", "import vorelin\nprint(vorelin.expected_fingerprint())\n" + ATTEMPT],
                         env=env, capture_output=True, text=True, check=True).stdout
    assert out == f"None\nkey {vorelin.comm_key('a')}\n"


@pytest.mark.parametrize("text", ["", "0123456789abcdef", "0123456789ABCDEF-FEDCBA9876543210", 42])
def test_expect_fingerprint_takes_only_a_fingerprint(text):
    with pytest.raises(ValueError):
        vorelin.expect_fingerprint(text)


def test_the_limits_follow_from_the_library():
    # The hex ciphertext of the largest payload fits the library's int32_t result, one more does not.
    assert vorelin.aes_hex_length(vorelin.MAX_PAYLOAD_SIZE) <= 2**31 - 1 < vorelin.aes_hex_length(
        vorelin.MAX_PAYLOAD_SIZE + 1)
    assert vorelin.MAX_TEXT_SIZE == vorelin.aes_hex_length(vorelin.MAX_PAYLOAD_SIZE) + (1 << 20)


def test_texts_at_the_limit_and_one_more(monkeypatch):
    # The comparison at a smaller limit: the real one needs gigabytes.
    hex_text = vorelin.encrypt("pw", b"payload")
    monkeypatch.setattr(vorelin, "MAX_TEXT_SIZE", len(hex_text))
    assert vorelin.decrypt("pw", hex_text) == b"payload"
    with pytest.raises(ValueError, match=f"^hex_text is {len(hex_text) + 1} bytes, more than MAX_TEXT_SIZE"):
        vorelin.decrypt("pw", hex_text + "0")
    sealed = f"data={hex_text},nonce=pw"
    monkeypatch.setattr(vorelin, "MAX_TEXT_SIZE", len(sealed))
    assert vorelin.open_device_info(sealed).payload == b"payload"
    with pytest.raises(ValueError, match="^record is"):
        vorelin.open_device_info(sealed + ",")
