# SPDX-License-Identifier: MIT
"""The module's cost per call against the one C loop on the same library.

Builds bench/c_loop.c with cc, then alternates runs of the C loop with runs
of the module and of the bare ctypes call (the export with its outputs made
beforehand and passed with byref: what ctypes itself costs, apart from the
module's work), and prints the medians as a table:

  a 64-byte encryption (C: ``c_loop LIB encrypt64``)
  open_device_info on the typical record (C: ``c_loop LIB record``; the
    record ``c_loop LIB record-text`` prints)
  strict decryption of a large payload against the library's own time for
    it (``c_loop LIB decrypt BYTES``): strict's extra cost is the strict
    call's time less the lenient one's

Run from the top of the tree, pinned to two cores:

  VORELIN_LIBRARY=build/release/lib/libvorelin.so.1 PYTHONPATH=bindings/python \\
    taskset -c 12,13 /usr/bin/python3 bindings/python/bench/cost.py [--runs 3]
"""

import argparse
import ctypes
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import vorelin

C_LOOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bench", "c_loop.c")


def per_call(call, iterations: int) -> float:
    """Nanoseconds per call of call(), after a warm-up of a tenth as many."""
    for _ in range(max(1, iterations // 10)):
        call()
    start = time.perf_counter_ns()
    for _ in range(iterations):
        call()
    return (time.perf_counter_ns() - start) / iterations


def once(call) -> float:
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3, help="runs of each row; medians are shown (3)")
    parser.add_argument("--iterations", type=int, default=200_000, help="calls per run of a call row (200000)")
    parser.add_argument("--bytes", type=int, default=100_000_000, help="payload of the strict-hex row (100000000)")
    args = parser.parse_args()

    library = vorelin.library_path()
    work = tempfile.mkdtemp(prefix="vorelin-cost-")
    try:
        loop = os.path.join(work, "c_loop")
        subprocess.run(["cc", "-O2", "-o", loop, C_LOOP, "-ldl"], check=True)

        def c_loop(*arguments: str) -> str:
            return subprocess.run([loop, library, *arguments], check=True, capture_output=True, text=True).stdout

        record = c_loop("record-text").strip()
        raw = record.encode()
        lib = ctypes.CDLL(library)
        encrypt, open_record = lib.Vorelin_AESEncrypt, lib.Vorelin_DecryptDeviceInfo
        encrypt.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32]
        open_record.argtypes = [ctypes.c_char_p] + [ctypes.c_void_p] * 8
        encrypt.restype = open_record.restype = ctypes.c_int32
        payload = bytes(64)
        hex_out = ctypes.create_string_buffer(161)
        texts = [ctypes.create_string_buffer(len(raw) + 1) for _ in range(4)]
        ints = [ctypes.c_int32() for _ in range(4)]
        t = [ctypes.byref(item) for item in texts + ints]
        t_hex = ctypes.byref(hex_out)

        def bare_encrypt() -> int:
            return encrypt(b"password", payload, 64, t_hex, 160)

        def bare_record() -> int:
            return open_record(raw, t[0], t[1], t[2], t[4], t[5], t[6], t[7], t[3])

        assert bare_encrypt() == 160 and bare_record() == 1
        assert vorelin.open_device_info(record).ssh == 22
        rows = [
            ("`encrypt`, 64 bytes", "encrypt64", lambda: vorelin.encrypt("password", payload), bare_encrypt),
            ("`open_device_info`, typical record (str)", "record", lambda: vorelin.open_device_info(record),
             bare_record),
        ]
        with open("/proc/loadavg", encoding="ascii") as source:
            load = source.read().strip()
        cores = sorted(os.sched_getaffinity(0))
        print(f"library {library}; Python {platform.python_version()}; cores {cores}; /proc/loadavg {load}; "
              f"{args.runs} runs, medians")
        print()
        print("| Call | C loop | bare ctypes | module | module / C | module / bare |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, mode, module_call, bare_call in rows:
            c, bare, module = [], [], []
            for _ in range(args.runs):
                c.append(float(c_loop(mode, str(args.iterations))))
                bare.append(per_call(bare_call, args.iterations))
                module.append(per_call(module_call, args.iterations))
            cm, bm, mm = (statistics.median(values) for values in (c, bare, module))
            print(f"| {name} | {cm:.0f} ns | {bm:.0f} ns | {mm:.0f} ns | {mm / cm:.2f} | {mm / bm:.2f} |")

        hex_text = vorelin.encrypt("password", bytes(args.bytes)).encode("ascii")
        library_time, lenient, strict = [], [], []
        for _ in range(args.runs):
            library_time.append(float(c_loop("decrypt", str(args.bytes))))
            lenient.append(once(lambda: vorelin.decrypt("password", hex_text, strict=False)))
            strict.append(once(lambda: vorelin.decrypt("password", hex_text)))
        del hex_text
        lm, nm, sm = (statistics.median(values) for values in (library_time, lenient, strict))
        print()
        print("| Strict decryption | library (C loop) | module, lenient | module, strict | strict's extra | "
              "extra / library |")
        print("|---|---:|---:|---:|---:|---:|")
        print(f"| {args.bytes:,} bytes | {lm:.3f} s | {nm:.3f} s | {sm:.3f} s | {sm - nm:.3f} s | "
              f"{(sm - nm) / lm:.2f} |")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
