#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmark binary and prints the library against the OpenSSL baseline.

Every row of the benchmark runs twice, as <row>/library and <row>/baseline. This
script runs all of them with repetitions (in random interleaved order, so that a
change in the machine's load falls on both sides alike), takes the median of
each, and prints per row the ratio library throughput / baseline throughput
with the row's goal, plus two derived rows: the device record's time per byte
at 1 MiB against 64 KiB, and the library's scaling from 1 to 8 threads against
the baseline's. It also checks memory: a library call may allocate no more
often than the baseline's, and its peak heap may not exceed twice its input
plus 4 KiB.

Exit status 0 when every goal is met (or with --report-only), 1 when one is
not, 2 on a usage or run error.

  bench/compare.py                          # the binary in build/bench
  bench/compare.py --repetitions 9 --min-time 0.5
  bench/compare.py --binary path/to/vorelin_bench --filter 'AES'
  bench/compare.py --save run.json          # keep the raw JSON
  bench/compare.py --load run.json          # print a saved run again
"""

import argparse
import json
import os
import subprocess
import sys

# Row name -> minimum ratio library / baseline (throughput). None: shown, no goal.
RATIO_GOALS = {
    "MD5_1MiB": 0.9,
    "SHA256_1MiB": 0.9,
    "CommKey_1MiB": 0.9,
    "Signature_1MiB": 0.9,
    "AESEncrypt_1MiB": 0.85,
    "AESDecrypt_1MiB": 0.7,
    "AESEncrypt_64B": 1.0,
    "AESDecrypt_64B": 1.0,
    "Signature_3x32B": 1.0,
    "CommKey_32B": 1.0,
    "DeviceInfo_50B": 1.0,
    "DeviceInfo_1KiB": None,
    "DeviceInfo_64KiB": None,
    "DeviceInfo_1MiB": None,
    "AESEncrypt_4KiB_MT": None,
}
LINEARITY_MAX = 1.3  # ns per byte at 1 MiB over ns per byte at 64 KiB
SCALING_MIN = 0.9  # library's throughput gain 1 -> 8 threads over the baseline's
SMALL_ROWS = {"AESEncrypt_64B", "AESDecrypt_64B", "Signature_3x32B", "CommKey_32B", "DeviceInfo_50B"}
PEAK_FACTOR = 2.0
PEAK_SLACK = 4096


def default_binary():
    """Where the bench preset puts the binary."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.path.join(root, "build", "bench", "bench", "vorelin_bench")


def run_benchmarks(args):
    command = [
        args.binary,
        "--benchmark_format=json",
        f"--benchmark_repetitions={args.repetitions}",
        "--benchmark_report_aggregates_only=true",
        "--benchmark_enable_random_interleaving=true",
        f"--benchmark_min_time={args.min_time}",
    ]
    if args.filter:
        command.append(f"--benchmark_filter={args.filter}")
    command += args.extra
    print("running:", " ".join(command), file=sys.stderr)
    result = subprocess.run(command, stdout=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"benchmark binary failed with status {result.returncode}")
    return json.loads(result.stdout)


def medians(report):
    """(row, side, threads) -> the median entry."""
    table = {}
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") != "median":
            continue
        parts = entry["run_name"].split("/")
        if len(parts) < 2 or parts[1] not in ("library", "baseline"):
            continue
        table[(parts[0], parts[1], int(entry.get("threads", 1)))] = entry
    return table


def throughput(entry):
    if "bytes_per_second" in entry:
        return float(entry["bytes_per_second"])
    return 1.0 / float(entry["real_time"])


def ns_per_byte(entry):
    return 1e9 / throughput(entry)


def fmt_rate(bps):
    for unit, scale in (("GB/s", 1e9), ("MB/s", 1e6), ("kB/s", 1e3)):
        if bps >= scale:
            return f"{bps / scale:.2f} {unit}"
    return f"{bps:.0f} B/s"


def memory_verdict(row, lib, base):
    if "allocs" not in lib:
        return "-", ""
    allocs_lib, allocs_base = lib["allocs"], base.get("allocs", 0)
    peak, size = lib.get("heap_peak", 0), lib.get("call_bytes", 0)
    ok = peak <= PEAK_FACTOR * size + PEAK_SLACK
    if row in SMALL_ROWS:
        ok = ok and allocs_lib <= allocs_base
    note = f"{allocs_lib:g}/{allocs_base:g} allocs, peak {int(peak)} B"
    return ("PASS" if ok else "FAIL"), note


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=default_binary())
    parser.add_argument("--repetitions", "-r", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.3, help="seconds per repetition")
    parser.add_argument("--filter", default="")
    parser.add_argument("--save", help="write the raw JSON report here")
    parser.add_argument("--load", help="read a saved JSON report instead of running")
    parser.add_argument("--report-only", action="store_true",
                        help="print the table but exit 0 whatever the goals (for smoke runs)")
    parser.add_argument("extra", nargs="*", help="further arguments for the binary (after --)")
    args = parser.parse_args()

    if args.load:
        with open(args.load, encoding="utf-8") as f:
            report = json.load(f)
    else:
        if not os.path.exists(args.binary):
            print(f"no benchmark binary at {args.binary}; build it with: "
                  "cmake --workflow --preset bench", file=sys.stderr)
            return 2
        report = run_benchmarks(args)
    if args.save:
        with open(args.save, "w", encoding="utf-8") as f:
            json.dump(report, f, indent=1)

    table = medians(report)
    context = report.get("context", {})
    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"{context.get('host_name', '')}, medians of {args.repetitions if not args.load else '?'} repetitions; "
          f"heap counter {context.get('heap_counter', '?')}")
    header = f"{'row':<28} {'library':>11} {'baseline':>11} {'ratio':>7} {'goal':>7}  {'':4}  memory"
    print(header)
    print("-" * (len(header) + 36))
    failed = 0

    def line(name, lib_text, base_text, value, goal_text, verdict, note=""):
        nonlocal failed
        if verdict == "FAIL":
            failed += 1
        print(f"{name:<28} {lib_text:>11} {base_text:>11} {value:>7} {goal_text:>7}  {verdict:<4}  {note}")

    rows = sorted({(row, threads) for (row, _, threads) in table},
                  key=lambda k: (list(RATIO_GOALS).index(k[0]) if k[0] in RATIO_GOALS else 99, k[1]))
    for row, threads in rows:
        lib, base = table.get((row, "library", threads)), table.get((row, "baseline", threads))
        if lib is None or base is None:
            continue
        ratio = throughput(lib) / throughput(base)
        goal = RATIO_GOALS.get(row)
        verdict = "-" if goal is None else ("PASS" if ratio >= goal else "FAIL")
        mem, note = memory_verdict(row, lib, base)
        if mem == "FAIL":
            failed += 1
        name = row if threads == 1 and "_MT" not in row else f"{row} x{threads}"
        line(name, fmt_rate(throughput(lib)), fmt_rate(throughput(base)), f"{ratio:.2f}",
             "-" if goal is None else f">={goal:g}", verdict, f"{mem} {note}".strip())

    # Derived: linearity of the device record, and thread scaling.
    small, large = table.get(("DeviceInfo_64KiB", "library", 1)), table.get(("DeviceInfo_1MiB", "library", 1))
    if small and large:
        growth = ns_per_byte(large) / ns_per_byte(small)
        line("DeviceInfo ns/B 1MiB/64KiB", f"{ns_per_byte(large):.3f}", f"{ns_per_byte(small):.3f}",
             f"{growth:.2f}", f"<={LINEARITY_MAX:g}", "PASS" if growth <= LINEARITY_MAX else "FAIL",
             "library ns per byte at 1 MiB and at 64 KiB")
    keys = {side: (table.get(("AESEncrypt_4KiB_MT", side, 1)), table.get(("AESEncrypt_4KiB_MT", side, 8)))
            for side in ("library", "baseline")}
    if all(a and b for a, b in keys.values()):
        scale = {side: throughput(b) / throughput(a) for side, (a, b) in keys.items()}
        relative = scale["library"] / scale["baseline"]
        line("AESEncrypt scaling 1->8", f"{scale['library']:.2f}x", f"{scale['baseline']:.2f}x",
             f"{relative:.2f}", f">={SCALING_MIN:g}", "PASS" if relative >= SCALING_MIN else "FAIL",
             "throughput at 8 threads over 1 thread")

    print(f"\n{failed} goal(s) missed" if failed else "\nall goals met")
    if not table:
        print("no medians in the report (run with --repetitions 2 or more)", file=sys.stderr)
        return 2
    return 1 if failed and not args.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
