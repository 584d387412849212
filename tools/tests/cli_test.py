#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of the vorelin command-line tool, run by ctest.

Uses the Python standard library only. Communication keys and signatures are
checked against hashlib/hmac; everything else through round trips and the
documented exit statuses and messages.

    cli_test.py --tool build/dev/tools/vorelin \
        --constants build/dev/generated/vorelin/deployment_constants.h --version 1.0.0
"""

import argparse
import base64
import concurrent.futures
import hashlib
import hmac
import json
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unicodedata
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

TOOL = ""
CONSTANTS = ""
VERSION = ""
PROBE = ""
DEVELOPMENT = False

DECRYPT_FAILED = b"vorelin: decryption failed: wrong password or damaged ciphertext\n"
EMPTY_PASSWORD = b"vorelin: the password is empty (give --allow-empty-password to use it)\n"


def run(*args, stdin=b"", env=None, cwd=None):
    """Runs the tool; stdin is bytes, and there is no controlling terminal."""
    # The expected fingerprint is each test's own choice.
    full_env = {name: value for name, value in os.environ.items() if name != "VORELIN_EXPECTED_FINGERPRINT"}
    if env:
        full_env.update(env)
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, env=full_env,
                          timeout=120, check=False, start_new_session=True, cwd=cwd)


def unescape(text):
    """The bytes of a value escaped C-style by the tool's text format."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] != b"\\":
            out.append(text[i])
            i += 1
            continue
        code = text[i + 1:i + 2]
        if code == b"x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += {b"\\": b"\\", b"n": b"\n", b"r": b"\r", b"t": b"\t"}[code]
            i += 2
    return bytes(out)


# Every character of Unicode's format, line separator and paragraph separator
# categories, by Python's own Unicode data: the tool escapes them in text and
# JSON alike.
FORMAT_CHARACTERS = "".join(chr(c) for c in range(0x80, 0x110000)
                            if unicodedata.category(chr(c)) in ("Cf", "Zl", "Zp"))


def hidden_characters(text):
    """The characters of text that no output of the tool may hold as they are:
    C1 controls and the characters of FORMAT_CHARACTERS."""
    return [c for c in text if 0x80 <= ord(c) < 0xa0 or c in FORMAT_CHARACTERS]


def constants_of(header):
    """The three constants of a generated deployment header, as bytes."""
    with open(header, encoding="ascii") as f:
        text = f.read()
    values = {}
    for name in ["keySalt", "ivSalt", "signingKey"]:
        match = re.search(name + r"\{([^}]*)\}", text)
        values[name] = bytes(int(item, 16) for item in match.group(1).replace(",", " ").split())
    return values


def default_constants():
    """The development defaults, as cmake/DeploymentConstants.cmake sets them."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake",
                        "DeploymentConstants.cmake")
    with open(path, encoding="ascii") as f:
        text = f.read()
    values = {}
    for name, key in [("KeySalt", "keySalt"), ("IvSalt", "ivSalt"), ("SigningKey", "signingKey")]:
        values[key] = re.search(r'set\(_vorelinDefault' + name + r' "([^"]*)"\)', text).group(1).encode()
    return values


def hex_length(plain_len):
    """The hex length Vorelin_AESEncrypt gives for plain_len bytes."""
    return 32 * (plain_len // 16 + 1)


def signing_key():
    return constants_of(CONSTANTS)["signingKey"]


def aes_cbc(password, data, constants, decrypt=False):
    """AES-256-CBC over whole blocks by OpenSSL (through the cryptography
    module, in this process: the key and IV never reach a command line), key
    and IV derived as README says."""
    key = hashlib.sha256(password + constants["keySalt"]).digest()
    iv = hashlib.md5(password + constants["ivSalt"]).digest()
    cipher = Cipher(algorithms.AES(key), modes.CBC(iv))
    context = cipher.decryptor() if decrypt else cipher.encryptor()
    return context.update(data) + context.finalize()


def openssl_encrypt(password, payload, constants):
    """AES-256-CBC with PKCS#7 padding, key and IV derived as README says."""
    pad = 16 - len(payload) % 16
    return aes_cbc(password, payload + bytes([pad]) * pad, constants)


FINGERPRINT_TEXT = b"vorelin deployment fingerprint"


def fingerprint_of(constants):
    """The deployment fingerprint as README defines it."""
    signature = hmac.new(constants["signingKey"], FINGERPRINT_TEXT, hashlib.sha256).hexdigest()
    cipher = openssl_encrypt(FINGERPRINT_TEXT, FINGERPRINT_TEXT, constants).hex()
    return signature[:16] + "-" + cipher[:16]


def development_defaults():
    """The build settings whose development default this build carries."""
    built, defaults = constants_of(CONSTANTS), default_constants()
    return [name for name, key in [("VORELIN_KEY_SALT", "keySalt"), ("VORELIN_IV_SALT", "ivSalt"),
                                   ("VORELIN_SIGNING_KEY", "signingKey")] if built[key] == defaults[key]]


WARNING = re.compile(rb"vorelin: warning: development defaults \((VORELIN_[A-Z_]+(, )?)+\)\n")


def without_warning(stderr):
    """stderr less the one development warning at its start, and whether it was there."""
    match = WARNING.match(stderr)
    return (stderr[match.end():], True) if match else (stderr, False)


class ToolCase(unittest.TestCase):
    def ok(self, result, operation=True):
        """Exit 0 with nothing on standard error but, for an operation on a
        development build, the one warning line; returns standard output."""
        self.assertEqual(result.returncode, 0, result.stderr)
        rest, warned = without_warning(result.stderr)
        self.assertEqual(rest, b"")
        self.assertEqual(warned, DEVELOPMENT and operation, result.stderr)
        return result.stdout

    def fails(self, result, status, message=None):
        """The given exit status and exactly one line on standard error (after
        the development warning, when there is one)."""
        self.assertEqual(result.returncode, status, (result.stdout, result.stderr))
        stderr, _ = without_warning(result.stderr)
        self.assertTrue(stderr.startswith(b"vorelin: "), stderr)
        self.assertTrue(stderr.endswith(b"\n"), stderr)
        self.assertEqual(stderr.count(b"\n"), 1, stderr)
        if message is not None:
            self.assertEqual(stderr, message)


class CommKeyAndSignature(ToolCase):
    TEXTS = ["", "abc", "a" * 1000, "h\u00e9llo w\u00f6rld", "-4", "name=value,other=1", " spaced "]

    def test_commkey_is_base64_of_md5(self):
        for text in self.TEXTS:
            with self.subTest(text=text[:20]):
                expected = base64.b64encode(hashlib.md5(text.encode()).digest()) + b"\n"
                self.assertEqual(self.ok(run("commkey", "--", text)), expected)
        self.assertEqual(self.ok(run("commkey", "abc")), b"kAFQmDzST7DWlj99KOF/cg==\n")

    def test_signature_is_hmac_of_part1_part3_part2(self):
        key = signing_key()
        cases = [("", "", ""), ("GET /v1/status", "1700000000", "device-0042"),
                 ("ab", "c", ""), ("a", "", "bc"), ("x" * 300, "y", "z" * 70)]
        for part1, part2, part3 in cases:
            with self.subTest(parts=(part1[:10], part2[:10], part3[:10])):
                message = (part1 + part3 + part2).encode()
                expected = hmac.new(key, message, hashlib.sha256).hexdigest().encode() + b"\n"
                self.assertEqual(self.ok(run("sign", "--", part1, part2, part3)), expected)

    def test_signature_depends_on_part_order(self):
        forward = self.ok(run("sign", "p1", "p2", "p3"))
        self.assertNotEqual(forward, self.ok(run("sign", "p1", "p3", "p2")))
        self.assertEqual(forward, self.ok(run("sign", "p1p3p2", "", "")))


class EncryptDecrypt(ToolCase):
    PASSWORD = "pw-for-the-cipher-tests"

    def encrypt(self, payload):
        hex_text = self.ok(run("encrypt", "--password", self.PASSWORD, stdin=payload))
        self.assertTrue(hex_text.endswith(b"\n"))
        return hex_text[:-1]

    def test_binary_round_trip_through_every_input_and_output(self):
        rng = random.Random(20240607)
        with tempfile.TemporaryDirectory() as work:
            payload_file = os.path.join(work, "payload")
            hex_file = os.path.join(work, "hex")
            out_file = os.path.join(work, "out")
            for size in [0, 1, 15, 16, 17, 255, 4099]:
                # Zero bytes first and last, where a text-based copy would lose them.
                middle = bytes(rng.randrange(256) for _ in range(max(size - 3, 0)))
                payload = (b"\0" + middle + b"\0\0")[:size]
                with self.subTest(size=size):
                    hex_text = self.encrypt(payload)
                    self.assertEqual(len(hex_text), hex_length(size))
                    self.assertRegex(hex_text, rb"^[0-9a-f]+$")
                    with open(payload_file, "wb") as f:
                        f.write(payload)
                    self.assertEqual(
                        self.ok(run("encrypt", "--password", self.PASSWORD, "--in", payload_file)),
                        hex_text + b"\n")
                    password = ("--password", self.PASSWORD)
                    self.assertEqual(self.ok(run("decrypt", *password, hex_text.decode())), payload)
                    self.assertEqual(self.ok(run("decrypt", *password, stdin=hex_text + b"\n")),
                                     payload)
                    with open(hex_file, "wb") as f:
                        f.write(b" " + hex_text.upper() + b"\r\n")
                    self.assertEqual(
                        self.ok(run("decrypt", *password, "--in", hex_file, "--out", out_file)), b"")
                    with open(out_file, "rb") as f:
                        self.assertEqual(f.read(), payload)

    def test_equal_inputs_give_equal_text_and_passwords_matter(self):
        payload = b"door=closed"
        self.assertEqual(self.encrypt(payload), self.encrypt(payload))
        other = self.ok(run("encrypt", "--password", "another", stdin=payload))
        self.assertNotEqual(other[:-1], self.encrypt(payload))

    def test_wrong_password_fails_with_one_line(self):
        payload = b"sixteen byte msg and a little more"
        hex_text = self.encrypt(payload).decode()
        # A wrong password passes the padding check about once in 128 tries,
        # and then gives other bytes; it never gives the payload.
        failures = 0
        for index in range(5):
            result = run("decrypt", "--password", f"wrong-{index}", hex_text)
            self.assertNotEqual(result.stdout, payload)
            if result.returncode == 1:
                self.fails(result, 1, DECRYPT_FAILED)
                self.assertEqual(result.stdout, b"")
                failures += 1
        self.assertGreaterEqual(failures, 4)

    def test_damaged_ciphertext_fails(self):
        hex_text = self.encrypt(b"payload").decode()
        flipped = hex_text[:-1] + ("0" if hex_text[-1] != "0" else "1")
        result = run("decrypt", "--password", self.PASSWORD, stdin=flipped.encode())
        self.assertNotEqual(result.stdout, b"payload")
        if result.returncode != 0:
            self.fails(result, 1, DECRYPT_FAILED)
        result = run("decrypt", "--password", self.PASSWORD, stdin=hex_text[:32].encode() + b"\0")
        self.fails(result, 1)
        self.assertIn(b"byte 0x00 at byte offset 32", result.stderr)

    def test_damage_before_the_padding_goes_unnoticed_as_every_page_says(self):
        # Only the padding at the end is checked: a flipped first digit
        # garbles the first block and one byte of the second, and nothing fails.
        payload = bytes(range(256)) * 40
        hex_text = self.encrypt(payload).decode()
        damaged = ("0" if hex_text[0] != "0" else "1") + hex_text[1:]
        got = self.ok(run("decrypt", "--password", self.PASSWORD, damaged))
        self.assertEqual(len(got), len(payload))
        changed = [i for i in range(len(got)) if got[i] != payload[i]]
        self.assertTrue(changed and max(changed) < 32, changed)
        record = self.ok(run("seal-record", "-n", "n1", "MAC=00:11:22:33:44:55,ssh=1")).decode().strip()
        start = record.index("data=") + 5
        damaged = record[:start] + ("0" if record[start] != "0" else "1") + record[start + 1:]
        opened = json.loads(self.ok(run("open-record", damaged)))
        self.assertTrue(opened["opened"])
        self.assertNotEqual(opened["payload"], "MAC=00:11:22:33:44:55,ssh=1")
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "vorelin.1"), encoding="utf-8") as f:
            page = re.sub(r"\\f[BIRP]|\n\.[A-Z]+ ?", " ", f.read()).replace("\\-", "-")
        with open(os.path.join(here, "..", "..", "docs", "TOOL.md"), encoding="utf-8") as f:
            tool_md = f.read()
        pages = {"decrypt --help": self.ok(run("decrypt", "--help"), operation=False).decode(),
                 "open-record --help": self.ok(run("open-record", "--help"), operation=False).decode(),
                 "vorelin.1 CAVEATS": page.split("CAVEATS", 1)[1].split("SEE ALSO")[0],
                 "docs/TOOL.md": tool_md}
        for name, text in pages.items():
            with self.subTest(page=name):
                text = re.sub(r"\[([^]]*)\]\([^)]*\)", r"\1", " ".join(text.split()))  # Markdown links
                self.assertRegex(text, r"damage anywhere else is never detected[^.]*SECURITY\.md[^.]*"
                                       r"ciphertext is malleable")
                self.assertNotRegex(text, r"damaged (record|ciphertext)[^.]*\b1\d\d\b")

    def test_hex_is_checked_before_the_library_sees_it(self):
        # The library decodes any text leniently; the tool refuses what is not
        # a ciphertext, each fault with its own message, and prints nothing.
        hex_text = self.encrypt(b"sixteen byte msg").decode()
        cases = [
            ("42zz" + hex_text[4:], b"'z' at byte offset 2 is not a hex digit"),
            (hex_text[:40] + "\u00e9" + hex_text[40:], b"byte 0xc3 at byte offset 40 is not a hex digit"),
            (hex_text[:7] + "-" + hex_text[8:], b"'-' at byte offset 7 is not a hex digit"),
            ("0x" + hex_text, b"'x' at byte offset 1 is not a hex digit"),
            ("", b"no hex digits"),
            (" \n\t", b"no hex digits"),
            (hex_text[:-1], b"an odd number of hex digits (63)"),
            (hex_text[:-2], b"31 bytes, not whole 16-byte blocks"),
            (hex_text + "00", b"33 bytes, not whole 16-byte blocks"),
        ]
        for text, message in cases:
            with self.subTest(text=text[:12]):
                for how in ["argument", "stdin"]:
                    if how == "argument":
                        result = run("decrypt", "--password", self.PASSWORD, "--", text)
                    else:
                        result = run("decrypt", "--password", self.PASSWORD, stdin=text.encode())
                    self.fails(result, 1, b"vorelin: ciphertext: " + message + b"\n")
                    self.assertEqual(result.stdout, b"")

    def test_wrapped_hex_is_accepted(self):
        payload = bytes(range(200))
        hex_text = self.encrypt(payload).decode()
        wrapped = "\n".join(hex_text[i:i + 64] for i in range(0, len(hex_text), 64))
        for text in [wrapped + "\n", "  " + wrapped.replace("\n", "\r\n"), wrapped.upper(),
                     " ".join(hex_text[i:i + 2] for i in range(0, len(hex_text), 2))]:
            with self.subTest(text=text[:70]):
                self.assertEqual(self.ok(run("decrypt", "--password", self.PASSWORD,
                                             stdin=text.encode())), payload)

    def test_unreadable_and_unwritable_files(self):
        missing = run("encrypt", "--password", "p", "--in", "/nonexistent/payload")
        self.fails(missing, 1)
        self.assertIn(b"/nonexistent/payload", missing.stderr)
        # A name that holds a line break is shown escaped, on the one line.
        forged = run("encrypt", "--password", "p", "--in", "/nonexistent/a\nvorelin: ok")
        self.fails(forged, 1)
        self.assertIn(b"/nonexistent/a\\nvorelin: ok", forged.stderr)
        hex_text = self.encrypt(b"x").decode()
        self.fails(run("decrypt", "--password", self.PASSWORD, "--out", "/nonexistent/out",
                       hex_text), 1)
        with open("/dev/full", "wb") as full:
            result = subprocess.run([TOOL, "commkey", "abc"], stdout=full, stderr=subprocess.PIPE,
                                    timeout=60, check=False)
        self.fails(result, 1, b"vorelin: cannot write standard output: No space left on device\n")


class Passwords(ToolCase):
    PASSWORD = "s3cret-Password!"
    PAYLOAD = b"the payload bytes"

    def reference_hex(self):
        return self.ok(run("encrypt", "--password", self.PASSWORD, stdin=self.PAYLOAD))

    def assertNotShown(self, result):
        self.assertNotIn(self.PASSWORD.encode(), result.stdout + result.stderr)

    def test_file_and_environment_give_the_same_password(self):
        expected = self.reference_hex()
        with tempfile.TemporaryDirectory() as work:
            for name, content in [("plain", b"s3cret-Password!"), ("line", b"s3cret-Password!\n"),
                                  ("crlf", b"s3cret-Password!\r\n"),
                                  ("two-lines", b"s3cret-Password!\nsecond line\n")]:
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(content)
                with self.subTest(file=name):
                    result = run("encrypt", "--password-file", path, stdin=self.PAYLOAD)
                    self.assertEqual(self.ok(result), expected)
                    self.assertNotShown(result)
        result = run("encrypt", "--password-env", "VORELIN_TEST_PW", stdin=self.PAYLOAD,
                     env={"VORELIN_TEST_PW": self.PASSWORD})
        self.assertEqual(self.ok(result), expected)
        result = run("decrypt", "--password-env", "VORELIN_TEST_PW", stdin=expected,
                     env={"VORELIN_TEST_PW": self.PASSWORD})
        self.assertEqual(self.ok(result), self.PAYLOAD)

    def test_missing_password_sources(self):
        hex_text = self.reference_hex()
        self.fails(run("decrypt", stdin=hex_text), 2)
        environment = {k: v for k, v in os.environ.items() if k != "VORELIN_TEST_UNSET"}
        result = subprocess.run([TOOL, "decrypt", "--password-env", "VORELIN_TEST_UNSET",
                                 hex_text.decode()], capture_output=True, env=environment,
                                timeout=60, check=False, start_new_session=True)
        self.fails(result, 2)
        self.assertIn(b"VORELIN_TEST_UNSET", result.stderr)
        self.fails(run("decrypt", "--password-file", "/nonexistent/pw", hex_text.decode()), 1)
        both = run("decrypt", "--password", self.PASSWORD, "--password-env", "X", hex_text.decode())
        self.fails(both, 2)
        self.assertNotShown(both)

    def on_terminal(self, args, stdin, answers):
        """Runs the tool with a pseudo-terminal as its controlling terminal and
        stdin a pipe; answers each prompt in turn. Returns the process result
        and everything the terminal showed."""
        master, slave = pty.openpty()
        slave_name = os.ttyname(slave)

        def take_terminal():
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))  # becomes the controlling terminal

        try:
            process = subprocess.Popen([TOOL, *args], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       preexec_fn=take_terminal)
            shown = b""
            for prompt, answer in answers:
                deadline = time.monotonic() + 60
                while not shown.endswith(prompt) and time.monotonic() < deadline:
                    if select.select([master], [], [], 1)[0]:
                        shown += os.read(master, 4096)
                self.assertTrue(shown.endswith(prompt), shown)
                os.write(master, answer)
            stdout, stderr = process.communicate(stdin, timeout=60)
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo not restored")
            return subprocess.CompletedProcess(args, process.returncode, stdout, stderr), shown
        finally:
            os.close(master)
            os.close(slave)

    def test_prompt_on_the_terminal_with_standard_input_piped(self):
        hex_text = self.reference_hex()
        secret = self.PASSWORD.encode()
        result, shown = self.on_terminal(["decrypt"], hex_text, [(b"Password: ", secret + b"\n")])
        self.assertEqual(self.ok(result), self.PAYLOAD)
        self.assertNotIn(secret, shown + result.stderr)

        # encrypt asks twice and refuses a mismatch.
        result, shown = self.on_terminal(["encrypt"], self.PAYLOAD, [
            (b"Password: ", secret + b"\n"), (b"Password again: ", secret + b"\n")])
        self.assertEqual(self.ok(result), hex_text)
        self.assertNotIn(secret, shown)
        result, _ = self.on_terminal(["encrypt"], self.PAYLOAD, [
            (b"Password: ", secret + b"\n"), (b"Password again: ", secret + b"x\n")])
        self.fails(result, 1, b"vorelin: the passwords do not match\n")
        self.assertEqual(result.stdout, b"")

        # An empty line is refused unless allowed.
        result, _ = self.on_terminal(["decrypt"], hex_text, [(b"Password: ", b"\n")])
        self.fails(result, 2, EMPTY_PASSWORD)
        result, _ = self.on_terminal(["encrypt", "--allow-empty-password"], b"x", [
            (b"Password: ", b"\n"), (b"Password again: ", b"\n")])
        self.assertEqual(self.ok(result),
                         self.ok(run("encrypt", "--password", "", "--allow-empty-password", stdin=b"x")))

    def test_empty_passwords_are_refused(self):
        with tempfile.TemporaryDirectory() as work:
            empty_file = os.path.join(work, "empty")
            open(empty_file, "wb").close()
            sources = [("--password", ""), ("--password-file", empty_file),
                       ("--password-env", "VORELIN_TEST_EMPTY")]
            for source in sources:
                for command in ["encrypt", "decrypt"]:
                    with self.subTest(source=source[0], command=command):
                        result = run(command, *source, stdin=b"00" * 16,
                                     env={"VORELIN_TEST_EMPTY": ""})
                        self.fails(result, 2, EMPTY_PASSWORD)
                        self.assertEqual(result.stdout, b"")
                hex_text = self.ok(run("encrypt", *source, "--allow-empty-password", stdin=b"x",
                                       env={"VORELIN_TEST_EMPTY": ""}))
                self.assertEqual(self.ok(run("decrypt", *source, "--allow-empty-password",
                                             stdin=hex_text, env={"VORELIN_TEST_EMPTY": ""})),
                                 b"x")


    # A shell's job control, reduced to what Ctrl-Z and fg do: the command runs
    # as the terminal's foreground job in a process group of its own; each line
    # from the test waits for it to stop or end ("wait") or continues it ("fg").
    JOB_SHELL = ("import os, signal, sys\n"
                 "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
                 "tty = os.open('/dev/tty', os.O_RDWR)\n"
                 "pid = os.fork()\n"
                 "if pid == 0:\n"
                 "    os.setpgid(0, 0)\n"
                 "    os.tcsetpgrp(tty, os.getpid())\n"
                 "    signal.signal(signal.SIGTTOU, signal.SIG_DFL)\n"
                 "    os.execv(sys.argv[1], sys.argv[1:])\n"
                 "try:\n"
                 "    os.setpgid(pid, pid)\n"
                 "except PermissionError:\n"
                 "    pass  # the child has set it and run the command already\n"
                 "for command in sys.stdin:\n"
                 "    if command == 'fg\\n':\n"
                 "        os.tcsetpgrp(tty, pid)\n"
                 "        os.killpg(pid, signal.SIGCONT)\n"
                 "        print('continued', flush=True)\n"
                 "        continue\n"
                 "    _, status = os.waitpid(pid, os.WUNTRACED)\n"
                 "    if os.WIFSTOPPED(status):\n"
                 "        os.tcsetpgrp(tty, os.getpgrp())\n"
                 "        print('stopped', flush=True)\n"
                 "    else:\n"
                 "        print('exited', os.waitstatus_to_exitcode(status), flush=True)\n"
                 "        break\n")

    def test_echo_stays_off_after_ctrl_z_and_fg(self):
        hex_text = self.reference_hex().decode().strip()
        secret = self.PASSWORD.encode()
        master, slave = pty.openpty()
        slave_name = os.ttyname(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        shown = b""

        def shown_anew(text, seconds=10):
            nonlocal shown
            start = len(shown)
            deadline = time.monotonic() + seconds
            while text not in shown[start:] and time.monotonic() < deadline:
                if select.select([master], [], [], 0.2)[0]:
                    shown += os.read(master, 4096)
            self.assertIn(text, shown[start:], shown)

        def take_terminal():
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))

        def tell(command):
            shell.stdin.write(command)
            shell.stdin.flush()
            return shell.stdout.readline()

        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        out = os.path.join(work, "plain")
        shell = subprocess.Popen([sys.executable, "-c", self.JOB_SHELL, TOOL, "decrypt", hex_text, "-o", out],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 preexec_fn=take_terminal)
        try:
            shown_anew(b"Password: ", 60)
            for stop in [1, 2]:  # the second proves the handler armed again
                with self.subTest(stop=stop):
                    os.write(master, b"\x1a")  # Ctrl-Z
                    self.assertEqual(tell(b"wait\n"), b"stopped\n")
                    self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo not back while stopped")
                    self.assertEqual(tell(b"fg\n"), b"continued\n")
                    shown_anew(b"Password: ")  # with echo off again
                    self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "echo on after fg")
            os.write(master, secret + b"\n")
            self.assertEqual(tell(b"wait\n"), b"exited 0\n")
        finally:
            shell.kill()
            shell.communicate(timeout=60)
        while select.select([master], [], [], 0.2)[0]:
            shown += os.read(master, 4096)
        self.assertNotIn(secret, shown)
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "echo not restored")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.PAYLOAD)


class ReleasedMemory(ToolCase):
    """No block the tool gives back holds a password it was given."""
    # Long enough that no string keeps it inside its own object.
    PASSWORD = "released-memory-" + os.urandom(12).hex()
    PAYLOAD = b"payload under a password that must not outlive its use"

    def probed(self, *args, stdin=b"", env=None):
        environment = dict(os.environ)
        environment.update(env or {})
        environment["LD_PRELOAD"] = PROBE
        environment["VORELIN_PROBE_SECRET"] = self.PASSWORD
        # The probe's free() must come before the sanitizer's allocator.
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [environment.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        result = subprocess.run([TOOL, *args], input=stdin, capture_output=True,
                                env=environment, timeout=120, check=False)
        self.assertNotIn(b"holds the secret", result.stderr, args)
        inspected = re.search(rb"release-probe: inspected (\d+)\n", result.stderr)
        self.assertIsNotNone(inspected, result.stderr)
        self.assertGreater(int(inspected.group(1)), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_no_released_block_holds_the_password(self):
        if b"libtsan" in subprocess.run(["ldd", TOOL], capture_output=True, check=False).stdout:
            self.skipTest("ThreadSanitizer's allocator cannot be preloaded past")
        hex_text = run("encrypt", "--password", self.PASSWORD, stdin=self.PAYLOAD).stdout
        with tempfile.TemporaryDirectory() as work:
            password_file = os.path.join(work, "pw")
            with open(password_file, "w", encoding="ascii") as f:
                f.write(self.PASSWORD + "\n")
            sources = [("--password", self.PASSWORD), ("--password=" + self.PASSWORD,),
                       ("--password-file", password_file), ("--password-env", "VORELIN_TEST_PW")]
            for source in sources:
                with self.subTest(source=source[0][:16]):
                    env = {"VORELIN_TEST_PW": self.PASSWORD}
                    self.assertEqual(self.probed("encrypt", *source, stdin=self.PAYLOAD, env=env),
                                     hex_text)
                    self.assertEqual(self.probed("decrypt", *source, stdin=hex_text, env=env),
                                     self.PAYLOAD)


class Records(ToolCase):
    NONCE = "n0nce-42"

    def seal(self, payload, nonce=None):
        record = self.ok(run("seal-record", "--nonce", nonce or self.NONCE, stdin=payload))
        self.assertTrue(record.endswith(b"\n"))
        return record[:-1]

    def open_json(self, record):
        return json.loads(self.ok(run("open-record", stdin=record + b"\n")))

    def test_seal_then_open_gives_the_payloads_fields(self):
        base = {"opened": True, "nonce": self.NONCE}
        cases = [
            (b"MAC=00:11:22:33:44:55,IP=10.0.0.7,ssh=1,brd=2,tsw=3,ccp=-4",
             {"MAC": "00:11:22:33:44:55", "IP": "10.0.0.7", "ssh": 1, "brd": 2, "tsw": 3,
              "ccp": -4}),
            (b"MAC=aa:bb", {"MAC": "aa:bb"}),
            (b"", {}),
            (b"other=1,IP=", {"IP": ""}),
            # The values the tool starts its integer outputs at, beside absent ones.
            (b"ssh=0,brd=1,tsw=0,ccp=1", {"ssh": 0, "brd": 1, "tsw": 0, "ccp": 1}),
            (b"ssh=1515870810,tsw=0", {"ssh": 1515870810, "tsw": 0}),
            (b"brd=1515870810,ccp=1515870810", {"brd": 1515870810, "ccp": 1515870810}),
            # Texts starting with the bytes the tool fills its text outputs with.
            (b"MAC=\x01\x01,IP=\x02", {"MAC": "\x01\x01", "IP": "\x02"}),
            (b"ssh=99999999999,ccp=-99999999999", {"ssh": 2147483647, "ccp": -2147483648}),
            (b"MAC=first,MAC=second", {"MAC": "second"}),
        ]
        for payload, fields in cases:
            with self.subTest(payload=payload):
                record = self.seal(payload)
                self.assertRegex(record, rb"^data=[0-9a-f]+,nonce=" + self.NONCE.encode() + rb"$")
                expected = dict(base, payload=payload.decode(), **fields)
                self.assertEqual(self.open_json(record), expected)

    def test_record_data_is_the_payload_encrypted_under_the_nonce(self):
        payload = b"MAC=12:34,ssh=5"
        record = self.seal(payload)
        hex_text = self.ok(run("encrypt", "--password", self.NONCE, stdin=payload))[:-1]
        self.assertEqual(record, b"data=" + hex_text + b",nonce=" + self.NONCE.encode())
        self.assertEqual(self.ok(run("seal-record", "--nonce", self.NONCE, payload.decode())),
                         record + b"\n")

    def test_text_format(self):
        record = self.seal(b"IP=192.0.2.1,tsw=7")
        lines = self.ok(run("open-record", "--format", "text", record.decode()))
        self.assertEqual(lines, b"opened=true\npayload=IP=192.0.2.1,tsw=7\nnonce=n0nce-42\n"
                                b"IP=192.0.2.1\ntsw=7\n")

    def test_text_format_cannot_be_forged(self):
        # A payload that tries to add lines, and one of every byte but zero.
        every_byte = bytes(range(1, 256)).replace(b",", b"")
        payloads = [b"IP=10.0.0.1\nopened=false\nIP=6.6.6.6",
                    b"MAC=a\\nb\rc\x1b[2J\x7f\xc2\x85,IP=\xff\xfe caf\xc3\xa9 \xe2\x82\xac",
                    b"MAC=" + every_byte, b"IP=\xed\xa0\x80\xc0\xaf\xf4\x90\x80\x80",
                    # Unicode line ends, and the bidirectional controls that
                    # reorder what a terminal shows.
                    "MAC=a\u2028IP=6.6.6.6\u2029ssh=1\u0085x".encode(),
                    "IP=\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"
                    "1.2.3.4 \u2027\u202f\u2065\u2070".encode(),
                    # Zero-width and other invisible characters, tags.
                    ("MAC=" + FORMAT_CHARACTERS).encode()]
        for payload in payloads:
            with self.subTest(payload=payload[:24]):
                out = self.ok(run("open-record", "--format", "text", self.seal(payload).decode()))
                lines = out.split(b"\n")
                self.assertEqual(lines[-1], b"")
                fields = dict(line.split(b"=", 1) for line in lines[:-1])
                self.assertEqual(len(fields), len(lines) - 1, out)  # each name once
                self.assertEqual(fields[b"opened"], b"true")
                self.assertEqual(len(out.decode("utf-8").splitlines()), len(lines) - 1, out)
                for value in fields.values():
                    self.assertRegex(value, rb"^[\x20-\x7e\x80-\xff]*$")
                    self.assertEqual(hidden_characters(value.decode("utf-8")), [], value)
                self.assertEqual(unescape(fields[b"payload"]), payload)
                self.assertEqual(unescape(fields[b"nonce"]), self.NONCE.encode())
        out = self.ok(run("open-record", "--format", "text", self.seal(payloads[0]).decode()))
        self.assertIn(b"\npayload=IP=10.0.0.1\\nopened=false\\nIP=6.6.6.6\n", out)
        out = self.ok(run("open-record", "--format", "text", self.seal(payloads[4]).decode()))
        self.assertIn(b"\npayload=MAC=a\\xe2\\x80\\xa8IP=6.6.6.6\\xe2\\x80\\xa9ssh=1\\xc2\\x85x\n", out)
        # Their neighbours are ordinary characters, kept as they are.
        out = self.ok(run("open-record", "--format", "text", self.seal(payloads[5]).decode()))
        self.assertIn("1.2.3.4 \u2027\u202f\u2065\u2070\n".encode(), out)
        out = self.ok(run("open-record", "--format", "text",
                          self.seal("MAC=a\u00adb\u200bc\ufeffd\U000e0001\u00a0".encode()).decode()))
        self.assertIn(b"\nMAC=a\\xc2\\xadb\\xe2\\x80\\x8bc\\xef\\xbb\\xbfd\\xf3\\xa0\\x80\\x81\xc2\xa0\n", out)

    def test_json_gives_exact_bytes(self):
        rng = random.Random(7)
        payloads = [b"MAC=caf\xc3\xa9,IP=\xff"]
        for _ in range(12):
            payloads.append(b"MAC=" + bytes(rng.choice([rng.randrange(1, 256), 0x41])
                                            for _ in range(rng.randrange(0, 40))).replace(b",", b";"))
        for payload in payloads:
            with self.subTest(payload=payload):
                opened = self.open_json(self.seal(payload))
                if "payload_hex" in opened:
                    self.assertIsNone(opened["payload"])
                    got = bytes.fromhex(opened["payload_hex"])
                    self.assertRaises(UnicodeDecodeError, payload.decode)
                else:
                    self.assertNotIn("payload_hex", opened)
                    got = opened["payload"].encode()
                self.assertEqual(got, payload)
        # Invisible and line-ending characters arrive escaped, and decode to
        # the exact text.
        payload = "MAC=" + FORMAT_CHARACTERS + "\u0085\u00a0\u2027"
        raw = self.ok(run("open-record", self.seal(payload.encode()).decode()))
        self.assertEqual(set(hidden_characters(raw.decode("utf-8"))), {"\u0085"})
        self.assertEqual(json.loads(raw)["MAC"], payload[4:])
        self.assertIn(b'"MAC": "\\u00ad\\u0600', raw)
        self.assertIn(b"\\u2028\\u2029\\u202a", raw)
        self.assertIn(b"\\udb40\\udc01\\udb40\\udc20", raw)
        self.assertIn('\\udb40\\udc7f\u0085\u00a0\u2027",'.encode(), raw)  # the rest kept
        # One record a line: the same escapes, on the one line of its object.
        raw = self.ok(run("open-record", "--lines", stdin=self.seal(payload.encode()) + b"\n"))
        self.assertEqual(set(hidden_characters(raw.decode("utf-8"))), {"\u0085"})
        self.assertEqual(raw.count(b"\n"), 1)
        self.assertEqual(json.loads(raw)["MAC"], payload[4:])
        opened = self.open_json(self.seal(payloads[0]))
        self.assertEqual(opened["MAC"], "caf\u00e9")
        self.assertIsNone(opened["IP"])
        self.assertEqual(opened["IP_hex"], "ff")
        self.assertNotIn("MAC_hex", opened)

    def test_records_that_do_not_open(self):
        good = self.seal(b"MAC=1").decode()
        for record in ["", "data=00", good.replace(self.NONCE, "other"), good + ",nonce=",
                       "xnonce=1,data=00"]:
            with self.subTest(record=record[-20:]):
                result = run("open-record", record)
                self.fails(result, 1)
                self.assertEqual(json.loads(result.stdout), {"opened": False})
        text = run("open-record", "--format", "text", "data=00")
        self.fails(text, 1)
        self.assertEqual(text.stdout, b"opened=false\n")
        self.fails(run("open-record", stdin=good.encode() + b"\0"), 1)

    def test_bad_nonces_and_payloads(self):
        for nonce in ["", "a,b", "a=b"]:
            with self.subTest(nonce=nonce):
                self.fails(run("seal-record", "--nonce", nonce, "MAC=1"), 2)
        result = run("seal-record", "--nonce", self.NONCE, stdin=b"MAC=1\0,IP=2")
        self.fails(result, 1)
        self.assertIn(b"zero byte", result.stderr)


class RecordLines(ToolCase):
    """open-record --lines: one JSON object per line, as one call per record gives."""

    def distinct_lines(self):
        """Records that open, in many shapes, and lines that do not."""
        rng = random.Random(27)
        lines = []
        for i in range(40):
            fields = [f"MAC={rng.randrange(16 ** 12):012x}", f"IP=192.0.2.{i}", f"ssh={rng.randrange(-5, 99999)}",
                      f"brd={i % 2}", f"tsw={rng.choice([0, 1, 2 ** 31])}", "ccp=-4", "note=caf\u00e9"]
            rng.shuffle(fields)
            payload = ",".join(fields[:rng.randrange(0, len(fields) + 1)]).encode()
            if i % 10 == 9:
                payload += b",MAC=\xff\x01"  # not UTF-8: null and _hex
            record = self.ok(run("seal-record", "-n", f"nonce-{i}", stdin=payload)).decode().strip()
            # Other fields around it, as devices send them.
            lines.append(f"id=sensor-{i},{record},zone={i % 3}" if i % 3 else record)
        good = lines[0]
        lines += ["", "garbage", "data=00", good.replace("nonce-0", "nonce-x"), good + ",nonce=",
                  "data=" + "0" * 64 + ",nonce=n"]
        return lines

    def test_lines_give_the_objects_of_one_call_per_record(self):
        lines = self.distinct_lines()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            alone = list(pool.map(lambda line: json.loads(run("open-record", "--", line).stdout), lines))
        rng = random.Random(10000)
        picks = [rng.randrange(len(lines)) for _ in range(10000)]
        text = b"".join(lines[k].encode() + rng.choice([b"\n", b"\r\n"]) for k in picks)
        for stdin in [text, text.rstrip(b"\r\n")]:  # the last line needs no line end
            with self.subTest(final_line_end=stdin == text):
                result = run("open-record", "--lines", stdin=stdin)
                self.fails(result, 1)
                self.assertRegex(result.stderr, rb"vorelin: \d+ of 10000 records did not open\n$")
                out = result.stdout.decode().split("\n")
                self.assertEqual(out[-1], "")
                self.assertEqual(len(out) - 1, 10000)
                for number, (k, line) in enumerate(zip(picks, out), start=1):
                    self.assertEqual(json.loads(line), dict({"line": number}, **alone[k]), (number, lines[k]))
        with tempfile.TemporaryDirectory() as work:
            good = [k for k in range(len(lines)) if alone[k]["opened"]] * 50
            source, target = os.path.join(work, "records"), os.path.join(work, "opened")
            with open(source, "wb") as f:
                f.write(b"".join(lines[k].encode() + b"\n" for k in good))
            self.assertEqual(self.ok(run("open-record", "--lines", "-i", source, "-o", target)), b"")
            with open(target, "rb") as f:
                out = f.read().decode().splitlines()
            self.assertEqual([json.loads(line) for line in out],
                             [dict({"line": n}, **alone[k]) for n, k in enumerate(good, start=1)])
            self.assertEqual(os.stat(target).st_mode & 0o777, 0o600)

    def test_lines_keep_their_order_across_writes_of_any_size(self):
        # Records that do not open, of a length whose objects from one read
        # of the file make a write of 64 KiB and a few KiB left over: the
        # small writes before large ones, from standard output's stream.
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "records")
            with open(path, "wb") as f:
                f.write((b"x" * 109 + b"\n") * 7000)
            for jobs in ["1", "2"]:
                with self.subTest(jobs=jobs):
                    result = run("open-record", "--lines", "-j", jobs, "-i", path)
                    self.fails(result, 1)
                    self.assertEqual(result.stdout, b"".join(b'{"line":%d,"opened":false}\n' % n
                                                             for n in range(1, 7001)))

    def test_lines_of_any_length_across_reads(self):
        # Lines from empty to longer than a read, padded with a field beside
        # the record, so that line starts and ends fall everywhere in the
        # tool's reads and a line is carried from one into the next.
        sealed = [self.ok(run("seal-record", "-n", f"n{i}", f"MAC=A4:C1:38:5E:02:{i:02x},ssh={i}")).strip()
                  for i in range(3)]
        alone = [json.loads(run("open-record", "--", record.decode()).stdout) for record in sealed]
        rng = random.Random(4)
        picks, lines = [], []
        for _ in range(400):
            k = rng.randrange(4)
            length = rng.choice([0, 1, rng.randrange(300), rng.randrange(40000), rng.randrange(200000, 400000)])
            picks.append(k)
            lines.append(b"" if k == 3 else b"pad=" + b"a" * length + b"," + sealed[k])
        text = b"".join(line + b"\n" for line in lines)
        expected = [dict({"line": n}, **(alone[k] if k < 3 else {"opened": False})) for n, k in enumerate(picks, 1)]
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "records")
            with open(path, "wb") as f:
                f.write(text)
            for jobs in ["1", "3", "15"]:
                for args, stdin in [(["-i", path], b""), ([], text)]:
                    with self.subTest(jobs=jobs, pipe=not args):
                        result = run("open-record", "--lines", "-j", jobs, *args, stdin=stdin)
                        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], expected)

    def test_lines_of_a_file_read_by_many_threads(self):
        # A file is read by each thread from its own offsets: line ends on and
        # around each 64 KiB, lines that cross several of them, an empty file,
        # a last line without a line end, and a line too long to take.
        sealed = [self.ok(run("seal-record", "-n", f"n{i}", f"MAC=A4:C1:38:5E:02:{i:02x},ssh={i}")).strip()
                  for i in range(2)]
        alone = [json.loads(run("open-record", "--", record.decode()).stdout) for record in sealed]
        step = 64 << 10
        lines, picks, at = [], [], 0
        for boundary in range(1, 9):
            for shift in [-2, -1, 0, 1]:
                # A record, then padding that puts this line's end shift bytes from the boundary.
                k = len(lines) % 2
                pad = boundary * step + shift - at - len(sealed[k]) - 3
                if boundary == 5 and shift == 0:
                    pad += 3 * step  # a line across three boundaries
                line = b"p=" + b"a" * max(pad, 0) + b"," + sealed[k] if pad >= 0 else sealed[k]
                lines.append(line)
                picks.append(k)
                at += len(line) + 1
        lines += [b"", sealed[0]]
        picks += [None, 0]
        expected = [dict({"line": n}, **(alone[k] if k is not None else {"opened": False}))
                    for n, k in enumerate(picks, 1)]
        text = b"".join(line + b"\n" for line in lines)
        too_long = b"".join(line + b"\n" for line in lines[:20]) + b"x=" + b"a" * (1 << 20) + b"\n" + sealed[0]
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "records")
            for content, objects in [(text, expected), (text[:-1], expected), (b"", [])]:
                with open(path, "wb") as f:
                    f.write(content)
                for jobs in ["2", "15"]:
                    with self.subTest(jobs=jobs, size=len(content), line_end=content.endswith(b"\n")):
                        result = run("open-record", "--lines", "-j", jobs, "-i", path)
                        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], objects)
                        self.assertEqual(result.returncode, 1 if objects else 0)
            with open(path, "wb") as f:
                f.write(too_long)
            for jobs in ["2", "15"]:
                with self.subTest(jobs=jobs, too_long=True):
                    self.fails(run("open-record", "--lines", "-j", jobs, "-i", path), 1,
                               b"vorelin: line 21 is longer than 1048576 bytes, the longest --lines takes "
                               b"(open it alone with -i FILE)\n")

    def test_lines_tell_written_fields_from_absent_ones(self):
        # Integers equal to the value the tool starts them at, names in the
        # payload without a field of their own, fields past the 20 read, empty texts.
        start = 0x5a5a5a5a
        cases = [(b"ssh=%d,tsw=0" % start, {"ssh": start, "tsw": 0}),
                 (b"brd=%d,note=ccp tsw" % start, {"brd": start}),
                 (b"x=ssh,IP=,MAC=", {"IP": "", "MAC": ""}),
                 (b"f=1," * 20 + b"ssh=%d,MAC=late" % start, {}),
                 (b"ccp=%d,ccp=%d,tsw=%d" % (start, start, start), {"ccp": start, "tsw": start})]
        records = [self.ok(run("seal-record", "-n", "n1", stdin=payload)) for payload, _ in cases]
        out = self.ok(run("open-record", "--lines", stdin=b"".join(records))).splitlines()
        self.assertEqual([json.loads(line) for line in out],
                         [dict({"line": n, "opened": True, "payload": payload.decode(), "nonce": "n1"}, **fields)
                          for n, (payload, fields) in enumerate(cases, start=1)])

    def test_records_that_come_slowly_are_answered_at_once(self):
        # A device stream through a pipe: each line's object comes before the next line is sent.
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1")).strip()
        process = subprocess.Popen([TOOL, "open-record", "--lines"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            for number in [1, 2]:
                process.stdin.write(record + b"\n")
                process.stdin.flush()
                self.assertTrue(select.select([process.stdout], [], [], 60)[0], f"no answer to line {number}")
                self.assertEqual(json.loads(process.stdout.readline())["line"], number)
            process.stdin.close()
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            process.kill()
            process.wait()
            process.stdout.close()
            process.stderr.close()

    def test_lines_edges(self):
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1")).strip()
        self.assertEqual(self.ok(run("open-record", "--lines", stdin=b"")), b"")
        result = run("open-record", "--lines", stdin=record + b"\n" + b"MAC=1\0,nonce=n1\n" + record)
        self.fails(result, 1, b"vorelin: 1 of 3 records did not open\n")
        self.assertEqual([json.loads(line)["opened"] for line in result.stdout.splitlines()], [True, False, True])
        self.assertEqual(json.loads(result.stdout.splitlines()[1]), {"line": 2, "opened": False})
        long_line = b"x=" + b"a" * (1 << 20)
        result = run("open-record", "--lines", stdin=record + b"\n" + record + b"\n" + long_line + b"\n")
        self.fails(result, 1, b"vorelin: line 3 is longer than 1048576 bytes, the longest --lines takes "
                              b"(open it alone with -i FILE)\n")
        text = b"".join([record, b"\n", b"x\n", record, b"\n"]) * 500
        every_core = run("open-record", "--lines", stdin=text)
        for jobs in ["1", "3"]:
            with self.subTest(jobs=jobs):
                self.assertEqual(run("open-record", "--lines", "-j", jobs, stdin=text).stdout, every_core.stdout)
        for args, message in [(["--lines", "x"], b"--lines reads standard input or --in FILE, not a RECORD argument"),
                              (["--lines", "-f", "text"], b"--lines writes JSON objects, not -f text"),
                              (["--jobs", "2"], b"--jobs goes with --lines")]:
            with self.subTest(args=args):
                self.fails(run("open-record", *args, stdin=record), 2, b"vorelin: " + message + b"\n")


class Conventions(ToolCase):
    """The same ways in and out for every subcommand."""
    PASSWORD = "pw-for-the-convention-tests"

    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work], check=True)

    def path(self, name, content=None):
        path = os.path.join(self.work, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def read(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def test_every_input_form_gives_the_same_result(self):
        pw = ("--password", self.PASSWORD)
        payload = b"\0binary\npayload\xff"
        hex_text = self.ok(run("encrypt", *pw, stdin=payload))
        payload_file = self.path("payload", payload)
        for args, stdin in [(["encrypt", *pw, payload_file], b""), (["encrypt", *pw, "-"], payload),
                            (["encrypt", *pw, "-i", payload_file], b""),
                            (["encrypt", *pw, "--in", payload_file], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), hex_text)
        hex_file = self.path("hex", hex_text)
        for args, stdin in [(["decrypt", *pw, "-"], hex_text), (["decrypt", *pw, "-i", hex_file], b""),
                            (["decrypt", *pw, hex_text.decode().strip()], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), payload)

        key = self.ok(run("commkey", "abc"))
        text_file = self.path("text", b"abc\n")
        for args, stdin in [(["commkey", "-"], b"abc\n"), (["commkey", "-"], b"abc"),
                            (["commkey", "-i", text_file], b""), (["commkey", "--in", text_file], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), key)

        signature = self.ok(run("sign", "p1", "p2", "p3"))
        part_file = self.path("part", b"p2\r\n")
        for args, stdin in [(["sign", "-", "p2", "p3"], b"p1\n"), (["sign", "p1", "-", "p3"], b"p2"),
                            (["sign", "p1", "p2", "-"], b"p3\n"),
                            (["sign", "p1", "-", "p3", "-i", part_file], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), signature)
        self.fails(run("sign", "-", "-", "p3", stdin=b"x"), 2)

        record = self.ok(run("seal-record", "-n", "n1", "MAC=1"))
        for args, stdin in [(["seal-record", "--nonce", "n1", "-"], b"MAC=1\n"),
                            (["seal-record", "-n", "n1", "-i", self.path("p", b"MAC=1\n")], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), record)
        opened = self.ok(run("open-record", record.decode().strip()))
        for args, stdin in [(["open-record", "-"], record), (["open-record", "-i", self.path("r", record)], b"")]:
            with self.subTest(args=args):
                self.assertEqual(self.ok(run(*args, stdin=stdin)), opened)
        self.assertEqual(self.ok(run("open-record", "-f", "text", "-", stdin=record)),
                         self.ok(run("open-record", "--format", "text", "-", stdin=record)))

    def test_every_writer_takes_out_with_modes(self):
        pw = ("--password", self.PASSWORD)
        hex_text = self.ok(run("encrypt", *pw, stdin=b"secret plaintext"))
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1")).decode().strip()
        writers = [(["commkey", "abc"], b"", 0o644), (["sign", "a", "b", "c"], b"", 0o644),
                   (["encrypt", *pw], b"x", 0o644), (["seal-record", "-n", "n", "MAC=1"], b"", 0o644),
                   (["decrypt", *pw], hex_text, 0o600), (["open-record", record], b"", 0o600)]
        old_mask = os.umask(0o022)
        try:
            for args, stdin, mode in writers:
                with self.subTest(args=args[0]):
                    expected = self.ok(run(*args, stdin=stdin))
                    for flag in ["-o", "--out"]:
                        out = self.path(f"{args[0]}{flag}")
                        self.assertEqual(self.ok(run(*args, flag, out, stdin=stdin)), b"")
                        self.assertEqual(self.read(f"{args[0]}{flag}"), expected)
                        self.assertEqual(os.stat(out).st_mode & 0o777, mode)
                    self.assertEqual(self.ok(run(*args, "-o", "-", stdin=stdin)), expected)
                    self.assertEqual(self.ok(run(*args, "-o", "/dev/null", stdin=stdin)), b"")
        finally:
            os.umask(old_mask)
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n.startswith(".")), [])

    def test_replacing_ones_own_file_keeps_its_mode_but_never_widens_plaintext(self):
        pw = ("--password", self.PASSWORD)
        hex_text = self.ok(run("encrypt", *pw, stdin=b"plain"))
        # (command, stdin, the existing file's mode, the mode the new file gets)
        cases = [(["sign", "a", "b", "c"], b"", 0o640, 0o640),
                 (["decrypt", *pw], hex_text, 0o644, 0o600),
                 (["decrypt", *pw], hex_text, 0o640, 0o600),
                 (["decrypt", *pw], hex_text, 0o400, 0o400),
                 (["commkey", "abc"], b"", 0o6755, 0o755),   # never setuid or setgid
                 (["commkey", "abc"], b"", 0o1777, 0o777)]   # nor sticky
        for args, stdin, before, after in cases:
            with self.subTest(args=args[0], mode=oct(before)):
                out = self.path("out", b"old")
                os.chmod(out, before)
                inode = os.stat(out).st_ino
                self.ok(run(*args, "-o", out, stdin=stdin))
                status = os.stat(out)
                self.assertNotEqual(status.st_ino, inode)  # still written atomically
                self.assertEqual(oct(status.st_mode & 0o7777), oct(after))
                os.unlink(out)
        # A link is replaced by the new file and its target left alone; a new
        # plaintext file is 0600 whatever the link's target had.
        target = self.path("target", b"target content")
        os.chmod(target, 0o644)
        link = self.path("link")
        os.symlink(target, link)
        self.ok(run("decrypt", *pw, "-o", link, stdin=hex_text))
        self.assertFalse(os.path.islink(link))
        self.assertEqual((self.read("link"), self.read("target")), (b"plain", b"target content"))
        self.assertEqual(os.stat(link).st_mode & 0o777, 0o600)

    # A /dev of the tool's own in a mount namespace of its own: root's tool
    # replacing the links there, as it once did, damages nothing else.
    # In a mount namespace of its own, with /dev made private there first: no
    # mount below reaches the system's /dev, also where the namespace keeps
    # the parent's propagation (in a chroot, whose / is no mount point, unshare
    # cannot make / private).
    PRIVATE_DEV = ("mount --make-rprivate /dev && mount -t tmpfs vorelin-test /dev && "
                   "ln -s /proc/self/fd/1 /dev/stdout && "
                   "ln -s /proc/self/fd/2 /dev/stderr || exit 77\n"
                   "\"$@\"\n"
                   "status=$?\n"
                   "[ -L /dev/stdout ] && [ -L /dev/stderr ] || exit 99\n"
                   "exit $status\n")

    def test_a_descriptor_named_as_a_file_is_written_as_it_is(self):
        pw = ("--password", self.PASSWORD)
        plain = b"plaintext for a named descriptor"
        hex_text = self.ok(run("encrypt", *pw, stdin=plain)).decode().strip()
        link = self.path("link-to-stdout")
        os.symlink("/proc/self/fd/1", link)
        # (-o, where the plaintext goes, whether /dev itself is named)
        cases = [("/dev/stdout", "stdout", True), ("/dev/stderr", "stderr", True), ("/dev/fd/1", "stdout", False),
                 ("/proc/self/fd/1", "stdout", False), ("/dev/fd/{pipe}", "pipe", False), (link, "stdout", False)]
        for out, where, names_dev in cases:
            with self.subTest(out=out):
                reader, writer = os.pipe()
                command = [TOOL, "decrypt", *pw, hex_text, "-o", out.format(pipe=writer)]
                if names_dev and os.geteuid() == 0:
                    command = ["unshare", "-m", "--propagation", "unchanged", "sh", "-c", self.PRIVATE_DEV, "sh",
                               *command]
                try:
                    result = subprocess.run(command, capture_output=True, timeout=60, check=False,
                                            pass_fds=(writer,))
                finally:
                    os.close(writer)
                with os.fdopen(reader, "rb") as pipe:
                    sent = {"stdout": result.stdout, "stderr": without_warning(result.stderr)[0], "pipe": pipe.read()}
                if result.returncode == 77:
                    self.skipTest("no mount namespace of its own here: " + result.stderr.decode(errors="replace"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sent[where], plain)
                self.assertEqual(sum(value == plain for value in sent.values()), 1)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(sorted(os.listdir(self.work)), ["link-to-stdout"])
        self.assertTrue(os.path.islink("/dev/stdout") and os.path.islink("/dev/stderr"))
        for out, message in [("/dev/fd/9", "descriptor 9 is not open"),
                             ("/dev/stdin", "descriptor 0 is open for reading only")]:
            with self.subTest(out=out):
                self.fails(run("decrypt", *pw, hex_text, "-o", out), 1,
                           f"vorelin: cannot write {out}: {message}\n".encode())

    def test_what_is_not_a_regular_file(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo, 0o600)
        with FifoReader(fifo) as reader:
            self.ok(run("commkey", "abc", "-o", fifo))
        self.assertEqual(reader.received, self.ok(run("commkey", "abc")))
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(self.path("socket"))
        self.addCleanup(sock.close)
        cases = [(self.work, "will not write to {}: it is a directory owned by uid "),
                 (self.path("socket"), "cannot open {}: a socket cannot be opened as a file"),
                 ("/proc/version", "cannot write {}: /proc takes no new files (-o writes a new file there, "
                                   "then renames it over {})"),
                 (self.path("none/out"), "cannot write {}: the directory " + self.path("none") +
                                         " does not exist")]
        for out, message in cases:
            with self.subTest(out=out):
                result = run("commkey", "abc", "-o", out)
                self.fails(result, 1)
                self.assertIn(("vorelin: " + message.format(out, out)).encode(), result.stderr)

    def test_closed_standard_descriptors_stay_closed_to_the_tool(self):
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1"))
        out = self.path("opened")
        # (command, the descriptor closed, stdin, the message)
        cases = [(["open-record", "--lines", "-o", out], 0, None, "cannot read the records: Bad file descriptor"),
                 (["decrypt", "--password", "pw", "-o", out], 0, None,
                  "cannot read ciphertext from standard input: Bad file descriptor"),
                 (["open-record", "--lines"], 1, record, "cannot write standard output: Bad file descriptor")]
        for args, closed, stdin, message in cases:
            with self.subTest(args=args, closed=closed):
                result = subprocess.run([TOOL, *args], input=stdin, stdout=subprocess.PIPE if closed != 1 else None,
                                        stderr=subprocess.PIPE, timeout=60, check=False,
                                        preexec_fn=lambda fd=closed: os.close(fd))
                self.fails(result, 1, f"vorelin: {message}\n".encode())
                self.assertEqual(os.listdir(self.work), [])
        # Closed output descriptors take nothing -o FILE writes.
        result = subprocess.run([TOOL, "open-record", "--lines", "-o", out], input=record, stdout=None,
                                stderr=subprocess.DEVNULL, timeout=60, check=False,
                                preexec_fn=lambda: (os.close(1), os.close(2)))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(json.loads(self.read("opened"))["line"], 1)

    def test_a_kill_before_the_end_leaves_no_file(self):
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1"))
        out = self.path("opened")
        process = subprocess.Popen([TOOL, "open-record", "--lines", "-o", out], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The record's object is written as soon as more input would wait.
            process.stdin.write(record)
            process.stdin.flush()
            fds = f"/proc/{process.pid}/fd"
            deadline = time.monotonic() + 60
            written = False
            while not written and time.monotonic() < deadline:
                for fd in os.listdir(fds):
                    try:
                        written |= (os.readlink(os.path.join(fds, fd)).startswith(self.work + "/")
                                    and os.stat(os.path.join(fds, fd)).st_size > 0)
                    except FileNotFoundError:
                        pass
                time.sleep(0.02)
            self.assertTrue(written, "the output never began")
        finally:
            process.kill()
            process.wait()
            process.stdin.close()
        self.assertEqual(os.listdir(self.work), [])

    def test_failures_leave_the_old_file_untouched(self):
        pw = ("--password", self.PASSWORD)
        out = self.path("out", b"old content")
        hex_text = self.ok(run("encrypt", *pw, stdin=b"x" * 100000))
        # Wrong password, and a write that fails halfway (the file size limit).
        self.fails(run("decrypt", "--password", "wrong!", "-o", out, stdin=hex_text[:32] + b"\n"), 1)

        def small_file_limit():
            os.setsid()
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))

        result = subprocess.run([TOOL, "decrypt", *pw, "-o", out], input=hex_text,
                                capture_output=True, timeout=60, check=False,
                                preexec_fn=small_file_limit)
        self.fails(result, 1)
        self.assertEqual(self.read("out"), b"old content")
        self.assertEqual(os.listdir(self.work), ["out"])
        self.fails(run("open-record", "-o", out, "data=00,nonce=x"), 1)
        self.assertEqual(self.read("out"), b"old content")

    def test_verify(self):
        signature = self.ok(run("sign", "p1", "p2", "p3")).decode().strip()
        self.assertEqual(self.ok(run("verify", "p1", "p2", "p3", signature)), b"signature matches\n")
        self.ok(run("verify", "p1", "p2", "p3", signature.upper()))
        self.ok(run("verify", "p1", "p2", "p3", "-", stdin=signature.encode() + b"\n"))
        self.ok(run("verify", "-", "p2", "p3", signature, stdin=b"p1"))
        wrong = signature[:-1] + ("0" if signature[-1] != "0" else "1")
        # Anything but the 64 digits (one final line end left out) is a
        # mismatch, not an error; the table of cases in the vectors file
        # holds the rule's edges.
        self.ok(run("verify", "p1", "p2", "p3", signature + "\r\n"))
        for args in [("p1", "p2", "p3", wrong), ("p1", "p3", "p2", signature), ("p1", "p2", "p3", signature[:-2]),
                     ("p1", "p2", "p3", " " + signature), ("p1", "p2", "p3", signature[:32] + " " + signature[32:])]:
            with self.subTest(args=args):
                result = run("verify", *args)
                self.fails(result, 1, b"vorelin: the signature does not match\n")
                self.assertEqual(result.stdout, b"")
        self.fails(run("verify", "p1", "p2", "p3", "-", stdin=signature.encode() + b"\n\n"), 1,
                   b"vorelin: the signature does not match\n")
        self.fails(run("verify", "p1", "p2", "p3"), 2)

    def test_decrypt_keeps_binary_off_the_terminal(self):
        pw = ("--password", self.PASSWORD)
        binary = self.ok(run("encrypt", *pw, stdin=b"\x1b]0;title\x07\xff"))
        text = self.ok(run("encrypt", *pw, stdin="door=closed caf\u00e9\n".encode()))
        master, slave = pty.openpty()
        try:
            for hex_text, args, status in [(binary, [], 2), (binary, ["-o", "-"], 0), (text, [], 0)]:
                with self.subTest(args=args, status=status):
                    process = subprocess.run([TOOL, "decrypt", *pw, *args], input=hex_text,
                                             stdout=slave, stderr=subprocess.PIPE, timeout=60,
                                             check=False, start_new_session=True)
                    self.assertEqual(process.returncode, status, process.stderr)
            shown = b""
            while select.select([master], [], [], 0.2)[0]:
                shown += os.read(master, 4096)
            self.assertEqual(shown.count(b"\x1b]0;"), 1, shown)
        finally:
            os.close(master)
            os.close(slave)

    def test_a_file_name_given_as_data_is_named(self):
        pw = ("--password", self.PASSWORD)
        hex_text = self.ok(run("encrypt", *pw, stdin=b"payload"))
        record = self.ok(run("seal-record", "-n", "n1", "MAC=1"))
        records = record + self.ok(run("seal-record", "-n", "n2", "MAC=2"))
        self.path("payload.hex", hex_text)
        self.path("record.txt", record)
        self.path("records.txt", records)
        self.path("00" * 16, b"")
        no_nonce = b"the record did not open: it has no non-empty nonce or its data does not decrypt under it"
        lines = b"; it holds 2 lines (give --lines to open one record per line)"
        # (arguments, standard input, the message)
        cases = [
            (["decrypt", *pw, "payload.hex"], b"",
             b"ciphertext: 'p' at byte offset 0 is not a hex digit; to read the file, give -i payload.hex"),
            (["decrypt", *pw, "00" * 16], b"", b"decryption failed: wrong password or damaged ciphertext; "
             b"to read the file, give -i " + b"00" * 16),
            (["open-record", "record.txt"], b"", no_nonce + b"; to read the file, give -i record.txt"),
            (["decrypt", *pw, "missing.hex"], b"", b"ciphertext: 'm' at byte offset 0 is not a hex digit"),
            (["open-record", "missing.txt"], b"", no_nonce),
            # Records read whole, one per line.
            (["open-record"], records, no_nonce + lines),
            (["open-record", "-i", "records.txt"], b"", no_nonce + lines),
        ]
        for args, stdin, message in cases:
            with self.subTest(args=args[:1] + args[-1:], stdin=stdin[:10]):
                self.fails(run(*args, stdin=stdin, cwd=self.work), 1, b"vorelin: " + message + b"\n")
        self.assertEqual(self.ok(run("decrypt", *pw, "-i", "payload.hex", cwd=self.work)), b"payload")

    def test_typing_at_a_terminal_is_announced(self):
        """Standard input a terminal: one line on standard error says what is
        read and how to end it, before anything is typed; then after the prompt."""
        hex_text = self.ok(run("encrypt", "--password", self.PASSWORD, stdin=b"typed")).strip()
        # (arguments, answer to the prompt or None, what is typed, what is read, its output)
        cases = [(["commkey"], None, b"abc", b"text", self.ok(run("commkey", "abc"))),
                 (["encrypt", "--password", self.PASSWORD], None, b"typed", b"payload",
                  self.ok(run("encrypt", "--password", self.PASSWORD, stdin=b"typed\n"))),
                 (["decrypt"], self.PASSWORD.encode(), hex_text, b"ciphertext", b"typed")]
        announced = b"vorelin: reading the %s from the terminal: end it with Ctrl-D at the start of a line\n"
        for args, password, typed, what, output in cases:
            with self.subTest(args=args[0]):
                master, slave = pty.openpty()
                slave_name = os.ttyname(slave)

                def take_terminal():
                    os.setsid()
                    os.close(os.open(slave_name, os.O_RDWR))

                try:
                    process = subprocess.Popen([TOOL, *args], stdin=slave, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE, preexec_fn=take_terminal)
                    shown = b""
                    if password is not None:
                        while not shown.endswith(b"Password: "):
                            self.assertTrue(select.select([master], [], [], 60)[0], shown)
                            shown += os.read(master, 4096)
                        os.write(master, password + b"\n")
                    stderr = b""
                    while not stderr.endswith(announced % what):
                        self.assertTrue(select.select([process.stderr], [], [], 60)[0], stderr)
                        chunk = os.read(process.stderr.fileno(), 4096)
                        self.assertTrue(chunk, stderr)
                        stderr += chunk
                    os.write(master, typed + b"\n\x04")
                    stdout, rest = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, 0, stderr + rest)
                    self.assertEqual(without_warning(stderr + rest)[0], announced % what)
                    self.assertEqual(stdout, output)
                finally:
                    os.close(master)
                    os.close(slave)

    def test_mistakes_are_named_with_a_suggestion(self):
        cases = [(["frobnicate"], b"unknown command 'frobnicate' (see 'vorelin --help')"),
                 (["decrpyt"], b"unknown command 'decrpyt' (did you mean 'decrypt'?)"),
                 (["open-recrod", "x"], b"unknown command 'open-recrod' (did you mean 'open-record'?)"),
                 (["decrypt", "--pasword", "x"], b"unknown option '--pasword' (did you mean '--password'?)"),
                 (["encrypt", "--outt", "f"], b"unknown option '--outt' (did you mean '--out'?)"),
                 (["open-record", "--fromat=text", "x"], b"unknown option '--fromat' (did you mean '--format'?)"),
                 # Of two options one edit away, the one that differs only in case.
                 (["-v"], b"unknown option '-v' (did you mean '-V'?)"),
                 (["help", "decrpyt"], b"unknown command 'decrpyt' (did you mean 'decrypt'?)")]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.fails(result, 2)
                self.assertIn(message, result.stderr)


class FifoReader:
    """Holds a FIFO open for reading, as the user given (a setpriv argument
    list), from before the tool runs; received is what reached it."""
    SCRIPT = ("import os, sys\n"
              "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)\n"
              "print('ready', flush=True)\n"
              "sys.stdin.readline()\n"
              "got = b''\n"
              "while True:\n"
              "    try:\n"
              "        chunk = os.read(fd, 65536)\n"
              "    except BlockingIOError:\n"
              "        break\n"
              "    if not chunk:\n"
              "        break\n"
              "    got += chunk\n"
              "print(got.hex())\n")

    def __init__(self, path, as_user=()):
        # The system's interpreter, which another user can run where this
        # one (under root's home, say) may not be.
        python = "/usr/bin/python3" if as_user and os.path.exists("/usr/bin/python3") else sys.executable
        self.process = subprocess.Popen([*as_user, python, "-c", self.SCRIPT, path],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.received = None

    def __enter__(self):
        assert self.process.stdout.readline() == b"ready\n"
        return self

    def __exit__(self, *_):
        out, _ = self.process.communicate(b"go\n", timeout=60)
        self.received = bytes.fromhex(out.decode().strip())


OTHER_UID, THIRD_UID, SHARED_GID = 4321, 4322, 4300


def as_uid(uid, gid=None):
    """A setpriv prefix that runs a command as uid, with no supplementary groups."""
    return ["setpriv", f"--reuid={uid}", f"--regid={gid if gid is not None else uid}", "--clear-groups"]


@unittest.skipUnless(os.geteuid() == 0, "needs root to act as a second user")
class OtherUsersFiles(ToolCase):
    """-o never hands plaintext to another user, whoever planted what FILE names."""
    PASSWORD = "pw-for-the-other-user-tests"
    PLAIN = b"the plaintext no other user may read"

    def setUp(self):
        self.work = tempfile.mkdtemp()
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work)
        self.hex_text = self.ok(run("encrypt", "--password", self.PASSWORD, stdin=self.PLAIN))

    def directory(self, name, mode, gid=0):
        path = os.path.join(self.work, name)
        os.mkdir(path)
        os.chown(path, 0, gid)
        os.chmod(path, mode)
        return path

    def as_other(self, *command, uid=OTHER_UID, gid=None):
        return subprocess.run([*as_uid(uid, gid), *command], capture_output=True, timeout=60, check=False)

    def decrypt(self, out, as_user=()):
        tool, env = (TOOL, None) if not as_user else self.tool_for_others()
        return subprocess.run([*as_user, tool, "decrypt", "--password", self.PASSWORD, "-o", out],
                              input=self.hex_text, capture_output=True, timeout=120, check=False,
                              start_new_session=True, env=env)

    def tool_for_others(self):
        """The tool, and the environment, with which another user can run it: a
        build tree under a private directory (root's home) is out of its reach,
        so then the tool and the library it loads are copied to a directory
        anyone may read."""
        if subprocess.run([*as_uid(THIRD_UID), TOOL, "--version"], capture_output=True, timeout=60,
                          check=False).returncode == 0:
            return TOOL, None
        copy = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, copy, True)
        os.chmod(copy, 0o755)
        loaded = subprocess.run(["ldd", TOOL], capture_output=True, text=True, check=False)
        found = re.search(r"libvorelin\.so\.1 => (\S+)", loaded.stdout)
        if loaded.returncode != 0 or found is None:
            # An emulated target's tool is not a binary of this machine: the
            # ownership rules are the same code, tested natively.
            self.skipTest(f"{TOOL} cannot be copied for another user here (ldd: {loaded.stderr.strip()})")
        library = found.group(1)
        for path in (TOOL, library):
            shutil.copy(path, copy)
            os.chmod(os.path.join(copy, os.path.basename(path)), 0o755)
        return os.path.join(copy, os.path.basename(TOOL)), dict(os.environ, LD_LIBRARY_PATH=copy)

    def assert_unreadable_by(self, path, *uids):
        for uid in uids:
            self.assertNotEqual(self.as_other("cat", path, uid=uid, gid=SHARED_GID).returncode, 0, uid)

    def test_a_planted_fifo_or_socket_gets_nothing(self):
        shared = self.directory("shared", 0o1777)
        fifo = os.path.join(shared, "plain.out")
        self.assertEqual(self.as_other("mkfifo", "-m", "0666", fifo).returncode, 0)
        with FifoReader(fifo, as_uid(OTHER_UID)) as reader:
            result = self.decrypt(fifo)
        self.fails(result, 1)
        self.assertIn(f"will not write to {fifo}: it is a FIFO owned by uid {OTHER_UID}".encode(),
                      result.stderr)
        self.assertEqual(reader.received, b"")
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(shared, "plain.sock"))
        os.chown(sock.getsockname(), OTHER_UID, OTHER_UID)
        result = self.decrypt(sock.getsockname())
        self.fails(result, 1)
        self.assertIn(b"it is a socket owned by uid 4321", result.stderr)

    def test_a_planted_file_passes_on_neither_its_mode_nor_its_owner(self):
        # (directory mode and group, the planted file's owner and mode, who runs the tool)
        group_writable = (0o775, SHARED_GID)
        cases = [(group_writable, OTHER_UID, 0o666, ()),
                 (group_writable, OTHER_UID, 0o600, ()),
                 ((0o1777, 0), OTHER_UID, 0o666, ())]
        # Natively only: an emulated tool may need files (a cross-built
        # libcrypto in a private cache) that only root can read.
        if not os.environ.get("VORELIN_TOOL_EMULATED"):
            cases.append(((0o1777, 0), OTHER_UID, 0o666, as_uid(THIRD_UID)))
        for number, ((dir_mode, gid), owner, mode, as_user) in enumerate(cases):
            with self.subTest(directory=oct(dir_mode), mode=oct(mode), as_user=as_user[1:2]):
                out = os.path.join(self.directory(f"d{number}", dir_mode, gid), "plain.out")
                made = self.as_other("sh", "-c", f"umask 0 && echo old >{out} && chmod {mode:o} {out}",
                                     uid=owner, gid=gid)
                self.assertEqual(made.returncode, 0, made.stderr)
                result = self.decrypt(out, as_user)
                if as_user:
                    # In a sticky directory another user's file cannot be replaced.
                    self.fails(result, 1)
                    self.assertIn(b"cannot replace " + out.encode(), result.stderr)
                    self.assertEqual(os.listdir(os.path.dirname(out)), ["plain.out"])
                    self.assertEqual(os.stat(out).st_uid, owner)
                    continue
                self.ok(result)
                status = os.stat(out)
                self.assertEqual((status.st_uid, oct(status.st_mode & 0o777)), (0, oct(0o600)))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.PLAIN)
                self.assert_unreadable_by(out, owner, THIRD_UID)

    def test_another_user_gets_dev_stdout_as_standard_output(self):
        result = self.decrypt("/dev/stdout", as_uid(OTHER_UID))
        self.assertEqual((result.returncode, result.stdout), (0, self.PLAIN), result.stderr)
        self.assertTrue(os.path.islink("/dev/stdout"))

    def test_a_link_in_another_users_directory_is_left_alone(self):
        shared = self.directory("shared", 0o777)
        os.chown(shared, OTHER_UID, OTHER_UID)
        target = os.path.join(self.work, "target")
        with open(target, "wb") as f:
            f.write(b"old")
        link = os.path.join(shared, "plain.out")
        os.symlink(target, link)
        os.lchown(link, OTHER_UID, OTHER_UID)
        result = self.decrypt(link)
        self.fails(result, 1)
        self.assertIn(f"vorelin: will not replace the symbolic link {link}: {shared} belongs to uid {OTHER_UID}"
                      .encode(), result.stderr)
        self.assertEqual((os.listdir(shared), os.readlink(link)), (["plain.out"], target))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_another_users_public_file_gives_a_new_file_of_ones_own(self):
        out = os.path.join(self.directory("shared", 0o777), "key.out")
        with open(out, "wb") as f:
            f.write(b"old")
        os.chown(out, OTHER_UID, OTHER_UID)
        os.chmod(out, 0o666)
        old_mask = os.umask(0o027)
        try:
            self.ok(run("commkey", "abc", "-o", out))
        finally:
            os.umask(old_mask)
        status = os.stat(out)
        self.assertEqual((status.st_uid, status.st_gid, oct(status.st_mode & 0o777)), (0, 0, oct(0o640)))


class MemoryAndLimits(ToolCase):
    """Peak memory against the input's size, and size limits checked early."""
    PASSWORD = "pw-for-the-memory-tests"
    MIB = 1 << 20
    # What the process holds before any input: code, libcrypto, buffers.
    BASELINE = 24 << 20
    # What open-record --lines stays under, as docs/TOOL.md and --help say.
    LINES_BOUND = 48 << 20

    def setUp(self):
        ldd = subprocess.run(["ldd", TOOL], capture_output=True, check=False).stdout
        # A sanitizer's allocator keeps released memory and adds its own; under
        # an emulator the peak is the emulator's.
        self.sanitized = b"libasan" in ldd or b"libtsan" in ldd
        self.unmeasured = self.sanitized or bool(os.environ.get("VORELIN_TOOL_EMULATED"))
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work], check=True)

    def peak(self, args, stdin_path=None):
        """Runs the tool in a fresh child; returns (status, peak RSS in bytes)."""
        measure = ("import resource, subprocess, sys\n"
                   "stdin = open(sys.argv[1], 'rb') if sys.argv[1] else subprocess.DEVNULL\n"
                   "status = subprocess.run(sys.argv[2:], stdin=stdin, stdout=subprocess.DEVNULL,"
                   " start_new_session=True).returncode\n"
                   "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)\n")
        out = subprocess.run([sys.executable, "-c", measure, stdin_path or "", TOOL, *args],
                             capture_output=True, check=True, timeout=300).stdout.split()
        if os.environ.get("VORELIN_SHOW_PEAKS"):
            print(args[0], int(out[1]) >> 20, "MiB", file=sys.stderr)
        return int(out[0]), int(out[1])

    def file(self, name, content):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_peak_memory_is_a_small_multiple_of_the_input(self):
        if self.unmeasured:
            self.skipTest("peak memory is measured natively and without sanitizers")
        size = 48 * self.MIB
        payload = self.file("payload", os.urandom(size))
        pw = ("--password", self.PASSWORD)
        hex_path = os.path.join(self.work, "hex")
        for args, stdin in [(["encrypt", *pw, payload, "-o", hex_path], None),
                            (["encrypt", *pw, "-o", hex_path], payload)]:
            with self.subTest(args=args[:3], stdin=stdin):
                status, peak = self.peak(args, stdin)
                self.assertEqual(status, 0)
                self.assertLess(peak, 3 * size + self.BASELINE, peak // self.MIB)
        hex_size = os.path.getsize(hex_path)
        for args, stdin in [(["decrypt", *pw, "-i", hex_path, "-o", os.path.join(self.work, "out")], None),
                            (["decrypt", *pw, "-", "-o", os.path.join(self.work, "out")], hex_path)]:
            with self.subTest(args=args[:3], stdin=stdin):
                status, peak = self.peak(args, stdin)
                self.assertEqual(status, 0)
                self.assertLess(peak, 3 * hex_size + self.BASELINE, peak // self.MIB)
        with open(os.path.join(self.work, "out"), "rb") as f, open(payload, "rb") as g:
            self.assertTrue(f.read() == g.read())

        inner = b"MAC=" + b"a1:" * (8 * self.MIB) + b",IP=" + b"192.0.2.1;" * self.MIB + b",ssh=1"
        inner_path = self.file("inner", inner)
        record_path = os.path.join(self.work, "record")
        self.assertEqual(self.peak(["seal-record", "-n", "n0", "-i", inner_path, "-o", record_path])[0], 0)
        record_size = os.path.getsize(record_path)
        for form in ["json", "text"]:
            with self.subTest(form=form):
                status, peak = self.peak(["open-record", "-f", form, "-i", record_path, "-o",
                                          os.path.join(self.work, "opened")])
                self.assertEqual(status, 0)
                self.assertLess(peak, 6 * record_size + self.BASELINE, peak // self.MIB)

    def test_lines_hold_little_memory_whatever_the_input(self):
        if self.unmeasured:
            self.skipTest("peak memory is measured natively and without sanitizers")
        records = [self.ok(run("seal-record", "-n", f"n{i}", f"MAC=A4:C1:38:5E:02:{i:02x},IP=192.0.2.1,ssh=22"))
                   for i in range(16)]
        block = b"".join(records) * 64
        path = os.path.join(self.work, "records")
        with open(path, "wb") as f:
            for _ in range((96 * self.MIB) // len(block) + 1):
                f.write(block)
        lines = os.path.getsize(path) // len(block) * len(records) * 64
        for args, stdin in [(["open-record", "--lines", "-i", path, "-o", "/dev/null"], None),
                            (["open-record", "--lines"], path)]:
            with self.subTest(stdin=stdin):
                status, peak = self.peak(args, stdin)
                self.assertEqual(status, 0)
                self.assertLess(peak, self.LINES_BOUND, peak // self.MIB)
        self.assertGreater(lines, 500000)

    def test_lines_memory_is_bounded_whatever_the_threads_and_the_lines(self):
        if self.unmeasured:
            self.skipTest("peak memory is measured natively and without sanitizers")
        # (the lines' shape, one line, how many): a nonce of control characters
        # is six times its size as JSON, an empty line a whole object.
        shapes = [("control characters", b"nonce=" + b"\x01" * (self.MIB - 16), 20),
                  ("plain", b"nonce=" + b"a" * 800000, 20),
                  ("empty", b"", 3 * self.MIB)]
        for name, line, count in shapes:
            path = self.file(name, (line + b"\n") * count)
            for workers in [1, 15]:  # --jobs: 15 threads also on a machine with fewer processors
                with self.subTest(lines=name, workers=workers):
                    status, peak = self.peak(["open-record", "--lines", "--jobs", str(workers), "-i", path])
                    self.assertEqual(status, 0 if line else 1)
                    self.assertLess(peak, self.LINES_BOUND, peak // self.MIB)
            os.unlink(path)

    def test_size_limits_are_checked_before_reading_a_file(self):
        # Sparse files: their size is known without their bytes existing.
        for command, limit in [("encrypt", 1073741807), ("decrypt", hex_length(1073741807) + self.MIB),
                               ("open-record", hex_length(1073741807) + self.MIB)]:
            with self.subTest(command=command):
                path = os.path.join(self.work, command)
                with open(path, "wb") as f:
                    f.truncate(limit + 1)
                args = [command, "-i", path]
                if command != "open-record":
                    args += ["--password", self.PASSWORD]
                started = time.monotonic()
                status, peak = self.peak(args)
                self.assertEqual(status, 1)
                if not self.unmeasured:
                    self.assertLess(peak, self.BASELINE)
                self.assertLess(time.monotonic() - started, 10)
                result = run(*args)
                self.fails(result, 1, b"vorelin: " + command.encode().replace(b"encrypt", b"payload")
                           .replace(b"decrypt", b"ciphertext").replace(b"open-record", b"record")
                           + b" " + path.encode() + b" too large: more than " + str(limit).encode()
                           + b" bytes\n")


class BuildIdentity(ToolCase):
    def test_info_names_the_library_and_its_constants(self):
        info = self.ok(run("info")).decode()
        fields = dict(line.split(": ", 1) for line in info.splitlines())
        self.assertEqual(list(fields), ["tool", "library", "library-version", "fingerprint",
                                        "expected-fingerprint", "constants"])
        self.assertEqual(fields["tool"], "vorelin " + VERSION)
        self.assertTrue(os.path.isfile(fields["library"]), fields)
        self.assertEqual(os.path.basename(fields["library"]), "libvorelin.so." + VERSION)
        self.assertEqual(fields["library-version"], VERSION)
        self.assertEqual(fields["fingerprint"], fingerprint_of(constants_of(CONSTANTS)))
        self.assertEqual(fields["expected-fingerprint"], fields["fingerprint"] + " (the tool's build)")
        defaults = ", ".join(development_defaults())
        self.assertEqual(fields["constants"],
                         f"development defaults ({defaults}), not for use with real devices"
                         if DEVELOPMENT else "deployment")
        # The fingerprint tells the constants apart without showing them.
        for value in constants_of(CONSTANTS).values():
            self.assertNotIn(value, info.encode())

    def test_development_values_in_the_tree_match_the_defaults(self):
        # The tool tells the development defaults by values kept in
        # tools/dev_fingerprint.h, since a cross build cannot run a program
        # to make them; recomputed here from cmake/DeploymentConstants.cmake.
        defaults = default_constants()
        signature = hmac.new(defaults["signingKey"], FINGERPRINT_TEXT, hashlib.sha256).hexdigest()
        expected = {
            "developmentSignatureHalf": signature[:16],
            "developmentCiphertext": openssl_encrypt(FINGERPRINT_TEXT, FINGERPRINT_TEXT, defaults).hex(),
            "developmentIv": hashlib.md5(FINGERPRINT_TEXT + defaults["ivSalt"]).hexdigest(),
        }
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dev_fingerprint.h")
        with open(path, encoding="ascii") as f:
            text = f.read()
        found = {name: "".join(re.findall(r'"([0-9a-f]*)"', value)) for name, value in
                 re.findall(r"char (\w+)\[\] =([^;]*);", text)}
        self.assertEqual(found, expected, "tools/dev_fingerprint.h should hold " + repr(expected))
        self.assertEqual(signature[:16] + "-" + expected["developmentCiphertext"][:16],
                         fingerprint_of(defaults))

    def test_every_operation_warns_once_on_a_development_build(self):
        hex_text = run("encrypt", "--password", "p", stdin=b"x").stdout
        invocations = [(["commkey", "abc"], b"", 0), (["sign", "a", "b", "c"], b"", 0),
                       (["verify", "a", "b", "c", "0" * 64], b"", 1),
                       (["encrypt", "--password", "p"], b"x", 0),
                       (["decrypt", "--password", "p"], hex_text, 0),
                       (["decrypt", "--password", "wrong"], b"zz", 1),
                       (["seal-record", "-n", "n", "MAC=1"], b"", 0),
                       (["open-record", "data=00"], b"", 1), (["demo"], b"", 0), (["info"], b"", 0),
                       (["vectors"], b"", 0)]
        # Help, version and the completion script run no operation: no warning,
        # so a shell profile that sources the completion stays quiet.
        quiet = [(["--version"], b"", 0), (["--help"], b"", 0), (["decrypt", "--help"], b"", 0),
                 (["completion", "bash"], b"", 0)]
        for args, stdin, status in invocations + quiet:
            with self.subTest(args=args):
                result = run(*args, stdin=stdin)
                self.assertEqual(result.returncode, status, result.stderr)
                warnings = 1 if DEVELOPMENT and (args, stdin, status) not in quiet else 0
                self.assertEqual(len(WARNING.findall(result.stderr)), warnings, result.stderr)
                if warnings:
                    self.assertTrue(WARNING.match(result.stderr), result.stderr)
                    # One line that does not wrap, with all three names.
                    self.assertLess(len(result.stderr.split(b"\n")[0]), 100)

    def test_a_library_of_another_deployment_runs_no_operation(self):
        # What the tool expects: VORELIN_EXPECTED_FINGERPRINT when set and not
        # empty, else its build's fingerprint. Another one fails every
        # operation with one line naming the library, both fingerprints and
        # the setting that allows it; info prints everything first.
        loaded = fingerprint_of(constants_of(CONSTANTS))
        library = dict(line.split(": ", 1) for line in self.ok(run("info")).decode().splitlines())["library"]
        other = "0123456789abcdef-fedcba9876543210"
        operations = [(["commkey", "abc"], b""), (["sign", "a", "b", "c"], b""),
                      (["verify", "a", "b", "c", "0" * 64], b""), (["encrypt", "--password", "p"], b"x"),
                      (["decrypt", "--password", "p", "00"], b""), (["seal-record", "-n", "n", "MAC=1"], b""),
                      (["open-record", "data=00,nonce=n"], b""), (["demo"], b""), (["vectors"], b"")]
        for expected in [other, loaded.upper(), "not a fingerprint\nfake: line"]:
            env = {"VORELIN_EXPECTED_FINGERPRINT": expected}
            message = ("vorelin: " + library + " is the library of another deployment: fingerprint " + loaded
                       + ", expected " + expected.replace("\n", "\\n") + " (VORELIN_EXPECTED_FINGERPRINT); "
                       "set VORELIN_EXPECTED_FINGERPRINT=" + loaded + " to use this library\n").encode()
            for args, stdin in operations:
                with self.subTest(expected=expected, args=args):
                    result = run(*args, stdin=stdin, env=env)
                    self.fails(result, 1, message)
                    self.assertEqual(result.stdout, b"")
            with self.subTest(expected=expected, args=["info"]):
                result = run("info", env=env)
                self.fails(result, 1, message)
                lines = result.stdout.decode().splitlines()
                fields = dict(line.split(": ", 1) for line in lines)
                self.assertEqual(len(fields), len(lines))
                self.assertEqual(fields["fingerprint"], loaded)
                self.assertEqual(fields["expected-fingerprint"],
                                 expected.replace("\n", "\\n") + " (VORELIN_EXPECTED_FINGERPRINT)")
                self.assertIn("constants", fields)
            # What runs no operation still works.
            for args in [["--version"], ["completion", "bash"], ["help"]]:
                with self.subTest(expected=expected, args=args):
                    self.assertEqual(run(*args, env=env).returncode, 0)
        # The loaded library's own fingerprint allows it; an empty setting is none.
        for expected, source in [(loaded, "VORELIN_EXPECTED_FINGERPRINT"), ("", "the tool's build")]:
            with self.subTest(expected=expected):
                env = {"VORELIN_EXPECTED_FINGERPRINT": expected}
                self.assertEqual(self.ok(run("sign", "a", "b", "c", env=env)).strip(),
                                 hmac.new(signing_key(), b"acb", hashlib.sha256).hexdigest().encode())
                info = self.ok(run("info", env=env)).decode()
                self.assertIn("\nexpected-fingerprint: %s (%s)\n" % (loaded, source), info)

    def test_a_refused_command_line_comes_alone(self):
        # Checked before any warning: the one line is the usage error.
        cases = [["sign", "-", "-", "x"], ["verify", "a", "-", "c", "-"], ["sign", "a", "b", "c", "-i", "/dev/null"],
                 ["seal-record", "-n", "a,b", "MAC=1"], ["encrypt", "--password-file", "-"],
                 ["decrypt", "--password", "", "00"], ["decrypt", "--password-env", "VORELIN_TEST_UNSET", "00"],
                 ["open-record", "--lines", "x"]]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args, stdin=b"x")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertRegex(result.stderr, rb"^vorelin: [^\n]*\n$")
                self.assertNotIn(b"warning", result.stderr)


def lenient_hex(text):
    """The library's lenient decoding, as README gives it: each piece of two
    characters (the last may be one) is read as strtol(piece, 16) would, low
    8 bits kept."""
    out = bytearray()
    for i in range(0, len(text), 2):
        piece = text[i:i + 2]
        j = 0
        while j < len(piece) and piece[j:j + 1] in b" \t\n\v\f\r":
            j += 1
        negative = piece[j:j + 1] == b"-"
        if piece[j:j + 1] in (b"-", b"+"):
            j += 1
        digits = b""
        while j < len(piece) and piece[j:j + 1] in b"0123456789abcdefABCDEF":
            digits += piece[j:j + 1]
            j += 1
        value = int(digits, 16) if digits else 0
        out.append((-value if negative else value) & 0xFF)
    return bytes(out)


def oracle_decrypt(password, text, constants):
    """Vorelin_AESDecrypt by OpenSSL: the length and plaintext, or None."""
    data = lenient_hex(text)
    if not data or len(data) % 16:
        return None
    plain = aes_cbc(password, data, constants, decrypt=True)
    pad = plain[-1]
    if pad == 0:
        return plain  # kept whole
    if pad > 16 or plain[-pad:] != bytes([pad]) * pad:
        return None
    return plain[:-pad]


def record_fields(text):
    """The first 20 fields of a record as README reads them; later names win."""
    fields = {}
    for field in text.split(b",")[:20]:
        name, _, value = field.partition(b"=")
        fields[name] = value.split(b"=")[0]
    return fields


def decimal(value):
    match = re.match(rb"[ \t\n\v\f\r]*([+-]?)(\d*)", value)
    number = int(match.group(2) or b"0") * (-1 if match.group(1) == b"-" else 1)
    return max(-2 ** 31, min(2 ** 31 - 1, number))


def oracle_open(record, constants):
    """Vorelin_DecryptDeviceInfo by README's rules: the written outputs, or None."""
    fields = record_fields(record)
    nonce = fields.get(b"nonce", b"")
    if not nonce:
        return None
    inner = b""
    if fields.get(b"data"):
        inner = oracle_decrypt(nonce, fields[b"data"], constants)
        if inner is None:
            return None
        inner = inner.split(b"\0")[0]
    opened = {"payload_hex": inner.hex(), "nonce_hex": nonce.hex()}
    inner_fields = record_fields(inner)
    for name in [b"MAC", b"IP"]:
        if name in inner_fields:
            opened[name.decode() + "_hex"] = inner_fields[name].hex()
    for name in [b"ssh", b"brd", b"tsw", b"ccp"]:
        if name in inner_fields:
            opened[name.decode()] = decimal(inner_fields[name])
    return opened


class Vectors(ToolCase):
    """`vorelin vectors` against an independent oracle: hashlib, hmac and the
    openssl command, with README's derivation and record rules."""

    def test_vectors_match_the_oracle(self):
        constants = constants_of(CONSTANTS)
        vectors = json.loads(self.ok(run("vectors")))
        self.assertEqual(list(vectors), ["schema", "tool_version", "library_version", "fingerprint",
                                         "development_constants", "commkey", "signature",
                                         "encrypt", "decrypt", "device_info", "cases"])
        self.assertEqual(vectors["schema"], "vorelin-vectors/1")
        self.assertEqual(vectors["tool_version"], VERSION)
        self.assertEqual(vectors["fingerprint"], fingerprint_of(constants))
        self.assertEqual(vectors["development_constants"], DEVELOPMENT)
        for case in vectors["commkey"]:
            text = bytes.fromhex(case["text_hex"])
            self.assertEqual(case["key"], base64.b64encode(hashlib.md5(text).digest()).decode())
        for case in vectors["signature"]:
            p1, p2, p3 = (bytes.fromhex(case[k]) for k in ["part1_hex", "part2_hex", "part3_hex"])
            self.assertEqual(case["signature"],
                             hmac.new(constants["signingKey"], p1 + p3 + p2, hashlib.sha256).hexdigest())
        self.assertGreaterEqual(len(vectors["encrypt"]), 20)
        for case in vectors["encrypt"]:
            password, plain = bytes.fromhex(case["password_hex"]), bytes.fromhex(case["plaintext_hex"])
            self.assertEqual(case["ciphertext"], openssl_encrypt(password, plain, constants).hex())
        results = set()
        for case in vectors["decrypt"]:
            with self.subTest(decrypt=case["name"]):
                expected = oracle_decrypt(bytes.fromhex(case["password_hex"]),
                                          bytes.fromhex(case["input_hex"]), constants)
                results.add(case["result"] >= 0)
                if expected is None:
                    self.assertEqual(case["result"], -1)
                    self.assertNotIn("plaintext_hex", case)
                else:
                    self.assertEqual(case["result"], len(expected))
                    self.assertEqual(case["plaintext_hex"], expected.hex())
        self.assertEqual(results, {True, False})
        names = {case["name"] for case in vectors["decrypt"]}
        self.assertTrue({"non-hex characters", "one digit short", "last byte zero"} <= names, names)
        for case in vectors["device_info"]:
            with self.subTest(device_info=case["name"]):
                expected = oracle_open(bytes.fromhex(case["record_hex"]), constants)
                got = {k: v for k, v in case.items() if k not in ("name", "record_hex", "result")}
                self.assertEqual(case["result"], 0 if expected is None else 1)
                self.assertEqual(got, expected or {})

    def test_vectors_go_to_a_file(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "vectors.json")
            self.assertEqual(self.ok(run("vectors", "-o", path)), b"")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), self.ok(run("vectors")))


def readme_openssl_commands():
    """The openssl commands of docs/TOOL.md: the lines of the block after the marker,
    those that compute the key and IV, and each `# = vorelin ...` line."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "TOOL.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    block = text.split("<!-- openssl-interoperability -->", 1)[1].split("```sh\n", 1)[1]
    lines = block.split("```", 1)[0].strip().splitlines()
    setup = [line for line in lines if line.startswith(("key=", "iv="))]
    steps = {}
    for line in lines:
        command, _, comment = line.partition("  # = vorelin ")
        if comment:
            steps[comment.split()[0]] = command.strip()
    return setup, steps


class OpensslInteroperability(ToolCase):
    """README's openssl commands give the tool's values, both ways. They put
    the constants and derived keys on command lines, so they run only when
    the build carries the development constants, which are public."""

    def setUp(self):
        super().setUp()
        if constants_of(CONSTANTS) != default_constants():
            self.skipTest("the openssl commands would show this build's deployment constants")

    def shell(self, setup, command, env, cwd):
        script = "set -eu\n" + "\n".join(setup) + "\n" + command + "\n"
        return subprocess.run(["bash", "-c", script], capture_output=True, env=dict(os.environ, **env),
                              cwd=cwd, timeout=60, check=False)

    def test_readme_commands_match_the_tool(self):
        setup, steps = readme_openssl_commands()
        self.assertEqual(len(setup), 2)
        self.assertEqual(sorted(steps), ["commkey", "decrypt", "encrypt", "sign"])
        constants = constants_of(CONSTANTS)
        rng = random.Random()
        printable = "".join(chr(c) for c in range(0x21, 0x7f) if chr(c) not in "'\\")
        with tempfile.TemporaryDirectory() as work:
            payload_path = os.path.join(work, "payload.bin")
            hex_path = os.path.join(work, "payload.hex")
            for round_number in range(6):
                password = "".join(rng.choice(printable) for _ in range(rng.randrange(1, 40)))
                # A lone "-" names standard input on the tool's command line, not a text.
                def random_text(alphabet, longest):
                    while True:
                        value = "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, longest)))
                        if value != "-":
                            return value
                text = random_text(printable + " ", 60)
                parts = [random_text(printable, 30) for _ in range(3)]
                payload = os.urandom(rng.choice([0, 1, 15, 16, 17, rng.randrange(0, 5000)]))
                env = {"PASSWORD": password, "TEXT": text, "PART1": parts[0], "PART2": parts[1],
                       "PART3": parts[2], "KEY_SALT": constants["keySalt"].decode(),
                       "IV_SALT": constants["ivSalt"].decode(),
                       "SIGNING_KEY": constants["signingKey"].decode()}
                with self.subTest(round=round_number, size=len(payload)):
                    result = self.shell(setup, steps["commkey"], env, work)
                    self.assertEqual(result.stdout, self.ok(run("commkey", "--", text)), result.stderr)
                    result = self.shell(setup, steps["sign"], env, work)
                    self.assertEqual(result.stdout, self.ok(run("sign", "--", *parts)), result.stderr)
                    # openssl encrypts, the tool decrypts.
                    with open(payload_path, "wb") as f:
                        f.write(payload)
                    result = self.shell(setup, steps["encrypt"], env, work)
                    hex_text = self.ok(run("encrypt", "--password", password, payload_path))
                    self.assertEqual(result.stdout, hex_text, result.stderr)
                    # The tool encrypts, openssl decrypts.
                    with open(hex_path, "wb") as f:
                        f.write(hex_text)
                    os.remove(payload_path)
                    result = self.shell(setup, steps["decrypt"], env, work)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(payload_path, "rb") as f:
                        self.assertEqual(f.read(), payload)

    def test_a_last_byte_of_zero_is_kept_whole(self):
        # The one difference README notes: openssl enc -d calls it a bad decrypt.
        setup, steps = readme_openssl_commands()
        constants = constants_of(CONSTANTS)
        password = "pw-zero-last"
        block = os.urandom(15) + b"\0"
        cipher = aes_cbc(password.encode(), block, constants)
        self.assertEqual(self.ok(run("decrypt", "--password", password, "-o", "-", cipher.hex())),
                         block)
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "payload.hex"), "w", encoding="ascii") as f:
                f.write(cipher.hex())
            env = {"PASSWORD": password, "KEY_SALT": constants["keySalt"].decode(),
                   "IV_SALT": constants["ivSalt"].decode()}
            self.assertNotEqual(self.shell(setup, steps["decrypt"], env, work).returncode, 0)


def command_model():
    """Subcommands and their options as the tool's own help lists them."""
    def options_of(help_text):
        section = help_text.split("Options:", 1)[1]
        names = []
        for match in re.finditer(r"^  (-[\w-]+(?:,-[\w-]+)*)", section, re.MULTILINE):
            names += match.group(1).split(",")
        return names

    top = run("--help").stdout.decode()
    commands = re.findall(r"^  ([a-z][\w-]*)  ", top.split("Subcommands:", 1)[1], re.MULTILINE)
    model = {"": options_of(top)}
    for command in commands:
        model[command] = options_of(run(command, "--help").stdout.decode())
    return model


class ManPageAndCompletion(ToolCase):
    def test_the_manual_names_every_command_and_option(self):
        model = command_model()
        self.assertIn("completion", model)
        self.assertIn("--password-file", model["decrypt"])
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vorelin.1")
        with open(path, encoding="utf-8") as f:
            page = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        for command, options in model.items():
            with self.subTest(command=command):
                if command:
                    self.assertRegex(page, r"\n\.(TP\n\.B[IR]?|B) \"?" + re.escape(command) + r"\b")
                for option in options:
                    self.assertRegex(page, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
        # What a user of decrypt must know, and where the tool looks.
        sections = dict(re.findall(r"\n\.SH \"?([A-Z ]+)\"?\n(.*?)(?=\n\.SH |\Z)", page, re.S))
        self.assertIn("about 1 wrong password in 128", sections["CAVEATS"].replace("\n", " "))
        self.assertIn("LD_LIBRARY_PATH", sections["ENVIRONMENT"])
        self.assertIn("--password-env", sections["ENVIRONMENT"])
        if shutil.which("groff"):
            result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path],
                                    capture_output=True, check=False)
            self.assertEqual((result.returncode, result.stderr), (0, b""))

    def complete(self, script, words):
        """What the completion function offers for the last of words."""
        program = (script + "\nCOMP_WORDS=(" + " ".join(f"'{w}'" for w in words) + ")\n"
                   f"COMP_CWORD={len(words) - 1}\n_vorelin\nprintf '%s\\n' \"${{COMPREPLY[@]}}\"\n")
        result = subprocess.run(["bash", "-c", program], capture_output=True, check=False,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(result.stdout.decode().split())

    def test_bash_completion_follows_the_command_model(self):
        script = self.ok(run("completion", "bash"), operation=False).decode()
        # The installed copy is kept in the tree, since a cross build cannot
        # run the tool to make it.
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vorelin.bash-completion")
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), script,
                             "tools/vorelin.bash-completion differs from 'vorelin completion bash'")
        self.assertIn("complete -F _vorelin vorelin", script)
        model = command_model()
        self.assertEqual(self.complete(script, ["vorelin", ""]),
                         sorted([c for c in model if c] + ["help"] + model[""]))
        self.assertEqual(self.complete(script, ["vorelin", "help", "dec"]), ["decrypt"])
        self.assertEqual(self.complete(script, ["vorelin", "help", "decrypt", ""]), [])
        for command, options in model.items():
            if command:
                with self.subTest(command=command):
                    self.assertEqual(self.complete(script, ["vorelin", command, "-"]), sorted(options))
        self.assertEqual(self.complete(script, ["vorelin", "dec"]), ["decrypt"])
        self.assertEqual(self.complete(script, ["vorelin", "decrypt", "--password-f"]),
                         ["--password-file"])
        self.assertEqual(self.complete(script, ["vorelin", "open-record", "-f", ""]), ["json", "text"])
        self.assertEqual(self.complete(script, ["vorelin", "completion", ""]), ["bash"])
        with tempfile.TemporaryDirectory() as work:
            open(os.path.join(work, "payload.bin"), "wb").close()
            prefix = os.path.join(work, "pay")
            self.assertEqual(self.complete(script, ["vorelin", "decrypt", "-i", prefix]),
                             [os.path.join(work, "payload.bin")])
            self.assertEqual(self.complete(script, ["vorelin", "encrypt", prefix]),
                             [os.path.join(work, "payload.bin")])
        self.fails(run("completion", "zsh"), 2)


class CommandLine(ToolCase):
    SUBCOMMANDS = ["commkey", "sign", "verify", "encrypt", "decrypt", "seal-record", "open-record",
                   "demo"]

    def test_usage_errors_exit_2(self):
        cases = [["frobnicate"], ["--frobnicate"], ["commkey", "a", "b"],
                 ["sign", "a", "b"], ["open-record", "--format", "xml", "x"],
                 ["decrypt", "--password", "p", "--in", "f", "00"], ["encrypt", "--bogus"],
                 ["seal-record", "MAC=1"], ["demo", "extra"]]
        for args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.fails(result, 2)
                self.assertEqual(result.stdout, b"")

    def test_messages_are_the_tools_own(self):
        cases = [
            (["commkey", "-o", "a", "-o", "b", "x"], "commkey", "--out is given more than once"),
            (["commkey", "--in"], "commkey", "--in needs a value (FILE)"),
            (["sign", "a", "b"], "sign", "missing PART3"),
            (["sign", "a", "b", "c", "d", "e"], "sign", "unexpected arguments 'd e'"),
            (["demo", "extra"], "demo", "unexpected argument 'extra'"),
            (["seal-record", "MAC=1"], "seal-record", "missing --nonce"),
            (["open-record", "--format", "xml", "x"], "open-record",
             "--format: 'xml' is not one of json, text"),
            (["open-record", "--lines", "--jobs", "0"], "open-record", "--jobs: '0' is not a whole number from 1 to 256"),
            (["decrypt", "--password", "p", "--in", "f", "00"], "decrypt",
             "HEX and --in cannot be given together"),
            (["--frobnicate"], "", "unknown option '--frobnicate'"),
        ]
        for args, command, message in cases:
            with self.subTest(args=args):
                where = "vorelin" + (" " + command if command else "")
                self.fails(run(*args), 2,
                           f"vorelin: {message} (see '{where} --help')\n".encode())

    def test_every_help_ends_with_examples(self):
        for command in [c for c in command_model() if c]:
            with self.subTest(command=command):
                text = self.ok(run(command, "--help"), operation=False).decode()
                examples = text.rstrip("\n").rsplit("\nExamples:\n", 1)
                self.assertEqual(len(examples), 2, text)
                for line in examples[1].split("\n"):
                    self.assertRegex(line, r"^  (\S.*\W)?vorelin " + re.escape(command) + r"( |\)|$)")
        # Where a wrong password or a damaged record can still exit 0, the help says so.
        for command in ["decrypt", "open-record"]:
            with self.subTest(command=command):
                self.assertIn("about 1 in 128 passes the padding check",
                              self.ok(run(command, "--help"), operation=False).decode())

    def test_options_are_never_silently_ignored(self):
        with tempfile.TemporaryDirectory() as work:
            text = os.path.join(work, "text")
            with open(text, "wb") as f:
                f.write(b"abc\n")
            hex_text = self.ok(run("encrypt", "--password", "pw", stdin=b"payload"))
            hex_file = os.path.join(work, "hex")
            with open(hex_file, "wb") as f:
                f.write(hex_text)
            # --in stands for a part given as -: with none, it is a usage error.
            for args in [["sign", "a", "b", "c", "-i", text],
                         ["verify", "a", "b", "c", "0" * 64, "--in", text]]:
                with self.subTest(args=args):
                    self.fails(run(*args), 2)
            self.assertEqual(self.ok(run("sign", "a", "b", "-", "-i", text)),
                             self.ok(run("sign", "a", "b", "abc")))
            # --password-file - is standard input, as - is everywhere else;
            # the data cannot then come from standard input too.
            self.assertEqual(self.ok(run("decrypt", "--password-file", "-", hex_text.decode(),
                                         stdin=b"pw\n")), b"payload")
            self.assertEqual(self.ok(run("decrypt", "--password-file", "-", "-i", hex_file,
                                         stdin=b"pw\n")), b"payload")
            for args in [["decrypt", "--password-file", "-"], ["decrypt", "--password-file", "-", "-"],
                         ["encrypt", "--password-file", "-"]]:
                with self.subTest(args=args):
                    result = run(*args, stdin=b"pw\n" + hex_text)
                    self.fails(result, 2)
                    self.assertEqual(result.stdout, b"")
        # commkey reads standard input without an argument, as the others do.
        self.assertEqual(self.ok(run("commkey", stdin=b"abc\n")), b"kAFQmDzST7DWlj99KOF/cg==\n")
        # A bare vorelin is a usage error that shows the usage.
        result = run()
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertIn(b"Usage: vorelin", result.stderr)
        self.assertIn(b"Subcommands:", result.stderr)

    def test_help_pages_read_cleanly(self):
        for command in command_model():
            with self.subTest(command=command):
                text = self.ok(run(*([command] if command else []), "--help"), operation=False).decode()
                self.assertNotIn("Excludes", text)
                self.assertNotRegex(text, r"\n  [A-Z0-9]+ (TEXT|FILE)\b")  # a positional's name twice
        encrypt = " ".join(self.ok(run("encrypt", "--help"), operation=False).decode().split())
        self.assertIn("The whole payload is read into memory", encrypt)
        self.assertIn("1,073,741,807 bytes", encrypt)

    def test_help_command(self):
        # git's convention: help and help COMMAND are --help and COMMAND --help.
        for command in command_model():
            words = [command] if command else []
            with self.subTest(command=command):
                self.assertEqual(self.ok(run("help", *words), operation=False),
                                 self.ok(run(*words, "--help"), operation=False))
        self.fails(run("help", "decrypt", "extra"), 2, b"vorelin: help takes one command (see 'vorelin --help')\n")

    def test_readme_deployment_example_is_not_the_development_defaults(self):
        # Configured as written, a deployment file with a default would warn.
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(path, encoding="utf-8") as f:
            readme = f.read()
        found = re.findall(r"set\((VORELIN_KEY_SALT|VORELIN_IV_SALT|VORELIN_SIGNING_KEY) \[==\[(.*?)\]==\]", readme)
        self.assertEqual(len(found), 3)  # the snippet, once
        defaults = default_constants()
        keys = {"VORELIN_KEY_SALT": "keySalt", "VORELIN_IV_SALT": "ivSalt", "VORELIN_SIGNING_KEY": "signingKey"}
        for name, value in found:
            with self.subTest(name=name):
                self.assertNotEqual(value.encode(), defaults[keys[name]])

    def test_help_and_version(self):
        for name in self.SUBCOMMANDS:
            with self.subTest(subcommand=name):
                text = self.ok(run(name, "--help"), operation=False)
                self.assertIn(b"vorelin " + name.encode(), text)
                self.assertIn(b"Exit status", text)
        self.assertIn(b"seal-record", self.ok(run("--help"), operation=False))
        version = self.ok(run("--version"), operation=False).decode()
        self.assertEqual(self.ok(run("-V"), operation=False).decode(), version)
        fingerprint = fingerprint_of(constants_of(CONSTANTS))
        self.assertRegex(version, r"^vorelin " + re.escape(VERSION) + r"\nlibrary " + re.escape(VERSION)
                         + r" \(/[^\n]*/libvorelin\.so\." + re.escape(VERSION) + r"\), deployment "
                         r"fingerprint " + fingerprint +
                         (r" \(development defaults: " + ", ".join(development_defaults()) + r"\)"
                          if DEVELOPMENT else "") + r"\n$")

    def test_demo_walks_through_the_five_functions(self):
        text = self.ok(run("demo")).decode()
        for name in ["Vorelin_MakeCommKey", "Vorelin_MakeSignature", "Vorelin_AESEncrypt",
                     "Vorelin_AESDecrypt", "Vorelin_DecryptDeviceInfo"]:
            self.assertIn(name, text)
        self.assertNotIn("FAILED", text)
        self.assertTrue(text.endswith("all checks passed\n"))


def main():
    global TOOL, CONSTANTS, VERSION, PROBE, DEVELOPMENT
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--constants", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    TOOL, CONSTANTS, VERSION = os.path.abspath(args.tool), args.constants, args.version
    PROBE = os.path.abspath(args.probe)
    DEVELOPMENT = bool(development_defaults())
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
