#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmark binary and prints the library against the OpenSSL baseline.

Every row of the benchmark runs twice, as <row>/library and <row>/baseline; a
few rows run once, as <row>/bare (bare AES-256-CBC, what the 1 MiB payload
calls are held against). This script runs all of them with repetitions (in
random interleaved order, so that a change in the machine's load falls on both
sides alike), takes the median of each, and prints:

  - per row the ratio library throughput / baseline throughput, with the row's
    goal where it has one, and the bare rows;
  - the goals, each PASS or FAIL: small calls, device records, the 1 MiB
    payload calls against bare CBC, thread scaling, the good/bad padding rows
    (any row pair <name>Good<rest> / <name>Bad<rest>), the typical record's
    heap allocations, and the derived rows (the device record's time per byte
    at 1 MiB against 64 KiB);
  - the allocation table: heap allocations per call and peak heap per call,
    library beside baseline, for every row, with the memory rule (a small call
    allocates no more often than the baseline; no library call's peak exceeds
    twice its input plus 4 KiB).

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

SMALL_ROWS = ["AESEncrypt_64B", "AESDecrypt_64B", "Signature_3x32B", "CommKey_32B", "DeviceInfo_50B"]
RECORD_ROWS = ["DeviceInfo_1KiB", "DeviceInfo_64KiB", "DeviceInfo_1MiB"]
SMALL_MIN = 1.1  # every small call, library / baseline
RECORD_MIN = 1.2  # device records of 1 KiB, 64 KiB and 1 MiB
TYPICAL_RECORD = "DeviceInfo_50B"  # opens with no heap allocation
# Payload row -> (bare CBC row, minimum ratio payload throughput / bare throughput).
BARE_GOALS = {
    "AESDecrypt_1MiB": ("CbcDecrypt_1MiB", 0.55),
    "AESEncrypt_1MiB": ("CbcEncrypt_1MiB", 0.92),
}
SCALING_MIN = 1.0  # library's throughput gain 1 -> 8 threads over the baseline's
PADDING_SPREAD_MAX = 0.10  # good and bad padding rows within 10% of each other
LINEARITY_MAX = 1.3  # ns per byte at 1 MiB over ns per byte at 64 KiB

# Row name -> minimum ratio library / baseline (throughput). None: shown, no
# goal. Rows not listed are shown after these, without a goal.
RATIO_GOALS = {
    "MD5_1MiB": 0.9,
    "SHA256_1MiB": 0.9,
    "CommKey_1MiB": 0.9,
    "Signature_1MiB": 0.9,
    "AESEncrypt_1MiB": None,
    "AESDecrypt_1MiB": None,
    **{row: SMALL_MIN for row in SMALL_ROWS},
    **{row: RECORD_MIN for row in RECORD_ROWS},
    "AESEncrypt_4KiB_MT": None,
}
PEAK_FACTOR = 2.0
PEAK_SLACK = 4096
# Small calls from a pool of threads, against the strongest code a program
# could write on OpenSSL (strongest: nothing wiped) and the same code leaving
# what the library leaves (strongest_wiped).
THREAD_ROWS = ["AESEncrypt_64B_MT", "AESDecrypt_64B_MT", "DeviceInfo_50B_MT"]
THREAD_COUNTS = (1, 8, 14)
WIPED_MIN = 1.0  # library / strongest_wiped, at every thread count
STRONGEST_MIN = 0.8  # library / strongest, at every thread count
SPEEDUP_MIN = 0.9  # library's speed-up over one thread / strongest's, at 8 and 14
SIDES = ("library", "baseline", "bare", "strongest", "strongest_wiped")


def default_binary():
    """Where the bench preset puts the binary."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.path.join(root, "build", "bench", "bench", "vorelin_bench")


def run_benchmarks(args):
    command = [
        args.binary,
        "--benchmark_format=json",
        f"--benchmark_repetitions={args.repetitions}",
        "--benchmark_report_aggregates_only=false",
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
        if len(parts) < 2 or parts[1] not in SIDES:
            continue
        table[(parts[0], parts[1], int(entry.get("threads", 1)))] = entry
    return table


def repetitions(report):
    """(row, side, threads) -> {repetition index: entry}, every repetition run."""
    table = {}
    for entry in report.get("benchmarks", []):
        if entry.get("run_type") != "iteration":
            continue
        parts = entry["run_name"].split("/")
        if len(parts) < 2 or parts[1] not in SIDES:
            continue
        key = (parts[0], parts[1], int(entry.get("threads", 1)))
        table.setdefault(key, {})[int(entry.get("repetition_index", 0))] = entry
    return table


def median(values):
    values = sorted(values)
    if not values:
        return None
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2


def calls_per_second(entry):
    """Aggregate calls per second of all the row's threads."""
    if "items_per_second" in entry:
        return float(entry["items_per_second"])
    return throughput(entry)


def paired_median(reps, a_key, b_key, value):
    """Median over repetition indices of value(a) / value(b), or None."""
    a, b = reps.get(a_key, {}), reps.get(b_key, {})
    ratios = [value(a[i]) / value(b[i]) for i in sorted(set(a) & set(b))]
    return median(ratios)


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


def row_order(row):
    return (list(RATIO_GOALS).index(row) if row in RATIO_GOALS else len(RATIO_GOALS), row)


def display_name(row, threads):
    return row if threads == 1 and "_MT" not in row else f"{row} x{threads}"


def fmt_count(entry, key):
    if entry is None or key not in entry:
        return "-"
    return f"{entry[key]:.0f}"


def memory_verdict(row, lib, base):
    """PASS/FAIL for the memory rule, or '-' when the probe did not run."""
    if lib is None or "allocs" not in lib:
        return "-"
    peak, size = lib.get("heap_peak", 0), lib.get("call_bytes", 0)
    ok = peak <= PEAK_FACTOR * size + PEAK_SLACK
    if row in SMALL_ROWS and base is not None and "allocs" in base:
        ok = ok and lib["allocs"] <= base["allocs"]
    return "PASS" if ok else "FAIL"


def padding_pairs(rows):
    """(good row, bad row) pairs: names that differ only in Good -> Bad."""
    pairs = []
    for row in sorted(rows):
        if "Good" in row:
            bad = row.replace("Good", "Bad", 1)
            if bad in rows:
                pairs.append((row, bad))
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=default_binary())
    parser.add_argument("--repetitions", "-r", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.3, help="seconds per repetition")
    parser.add_argument("--filter", default="")
    parser.add_argument("--save", help="write the raw JSON report here")
    parser.add_argument("--load", help="read a saved JSON report instead of running")
    parser.add_argument("--report-only", action="store_true",
                        help="print the tables but exit 0 whatever the goals (for smoke runs)")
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
    if not table:
        print("no medians in the report (run with --repetitions 2 or more)", file=sys.stderr)
        return 2
    context = report.get("context", {})
    print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"{context.get('host_name', '')}, medians of {args.repetitions if not args.load else '?'} repetitions; "
          f"heap counter {context.get('heap_counter', '?')}")
    failed = []

    def get(row, side, threads=1):
        return table.get((row, side, threads))

    def ratio(row, threads=1):
        lib, base = get(row, "library", threads), get(row, "baseline", threads)
        return None if lib is None or base is None else throughput(lib) / throughput(base)

    # ---- throughput: library beside baseline, and the bare rows
    header = f"{'row':<30} {'library':>11} {'baseline':>11} {'ratio':>7} {'goal':>7}  verdict"
    print("\n" + header)
    print("-" * len(header))
    keys = sorted({(row, threads) for (row, _, threads) in table}, key=lambda k: (row_order(k[0]), k[1]))
    for row, threads in keys:
        lib, base, bare = get(row, "library", threads), get(row, "baseline", threads), get(row, "bare", threads)
        name = display_name(row, threads)
        if lib is not None and base is not None:
            value = ratio(row, threads)
            goal = RATIO_GOALS.get(row)
            verdict = "-" if goal is None else ("PASS" if value >= goal else "FAIL")
            if verdict == "FAIL" and row not in SMALL_ROWS + RECORD_ROWS:  # those count under the goals
                failed.append(name)
            print(f"{name:<30} {fmt_rate(throughput(lib)):>11} {fmt_rate(throughput(base)):>11} {value:>7.2f} "
                  f"{'-' if goal is None else f'>={goal:g}':>7}  {verdict}")
        elif bare is not None:
            print(f"{name:<30} {'':>11} {fmt_rate(throughput(bare)):>11} {'':>7} {'':>7}  bare")

    # ---- the goals
    print("\ngoals")
    goal_lines = []

    def goal(text, value, verdict, note=""):
        if verdict == "FAIL":
            failed.append(text)
        goal_lines.append((text, value, verdict, note))

    def worst(rows, minimum, what):
        values = {row: ratio(row) for row in rows if ratio(row) is not None}
        if not values:
            goal(what, "-", "-", "rows not in this run")
            return
        row = min(values, key=values.get)
        missing = [r for r in rows if r not in values]
        note = f"lowest: {row}" + (f"; not run: {', '.join(missing)}" if missing else "")
        verdict = "PASS" if values[row] >= minimum and not missing else "FAIL"
        goal(what, f"{values[row]:.2f}", verdict, note)

    worst(SMALL_ROWS, SMALL_MIN, f"small calls >= {SMALL_MIN:g} x baseline")
    worst(RECORD_ROWS, RECORD_MIN, f"device records 1 KiB-1 MiB >= {RECORD_MIN:g} x baseline")

    typical = get(TYPICAL_RECORD, "library")
    if typical is not None and "allocs" in typical:
        goal("typical record: 0 heap allocations", f"{typical['allocs']:.0f}",
             "PASS" if typical["allocs"] == 0 else "FAIL", TYPICAL_RECORD)
    else:
        goal("typical record: 0 heap allocations", "-", "-",
             "row not in this run" if typical is None else "no heap counts in this run")

    for row, (bare_row, minimum) in BARE_GOALS.items():
        lib, bare = get(row, "library"), get(bare_row, "bare")
        what = f"{row} >= {minimum:g} x bare {bare_row}"
        if lib is None or bare is None:
            goal(what, "-", "-", "rows not in this run")
            continue
        value = throughput(lib) / throughput(bare)
        goal(what, f"{value:.3f}", "PASS" if value >= minimum else "FAIL",
             f"{fmt_rate(throughput(lib))} against {fmt_rate(throughput(bare))}")

    sides = {side: (get("AESEncrypt_4KiB_MT", side, 1), get("AESEncrypt_4KiB_MT", side, 8))
             for side in ("library", "baseline")}
    what = f"scaling 1 -> 8 threads >= {SCALING_MIN:g} x baseline's"
    if all(a and b for a, b in sides.values()):
        scale = {side: throughput(b) / throughput(a) for side, (a, b) in sides.items()}
        relative = scale["library"] / scale["baseline"]
        goal(what, f"{relative:.2f}", "PASS" if relative >= SCALING_MIN else "FAIL",
             f"library {scale['library']:.2f}x, baseline {scale['baseline']:.2f}x (AESEncrypt_4KiB_MT)")
    else:
        goal(what, "-", "-", "rows not in this run")

    pairs = padding_pairs({row for (row, _, _) in table})
    what = f"good/bad padding rows within {PADDING_SPREAD_MAX:.0%}"
    if not pairs:
        goal(what, "-", "-", "no <name>Good<rest> / <name>Bad<rest> rows in this run")
    for good, bad in pairs:
        for side in ("library", "baseline", "bare"):
            g, b = get(good, side), get(bad, side)
            if g is None or b is None:
                continue
            spread = max(g["real_time"], b["real_time"]) / min(g["real_time"], b["real_time"]) - 1
            goal(f"{what}: {good}/{side}", f"{spread:.1%}",
                 "PASS" if spread <= PADDING_SPREAD_MAX else "FAIL", f"against {bad}")

    small, large = get("DeviceInfo_64KiB", "library"), get("DeviceInfo_1MiB", "library")
    if small and large:
        growth = ns_per_byte(large) / ns_per_byte(small)
        goal(f"device record ns/B at 1 MiB <= {LINEARITY_MAX:g} x at 64 KiB", f"{growth:.2f}",
             "PASS" if growth <= LINEARITY_MAX else "FAIL",
             f"{ns_per_byte(large):.3f} against {ns_per_byte(small):.3f} ns/B")

    for plain, chunked, what in (("CbcEncrypt_1MiB", "CbcEncryptHexChunks_1MiB", "encoding after"),
                                 ("CbcDecrypt_1MiB", "CbcDecryptHexChunks_1MiB", "decoding before")):
        bare, hexed = get(plain, "bare"), get(chunked, "bare")
        if bare and hexed:
            goal_lines.append((f"{chunked}: hex {what} each chunk", f"{throughput(hexed) / throughput(bare):.3f}",
                               "-", f"of {plain}: what working chunk by chunk can reach"))

    # ---- small calls from a pool of threads
    reps = repetitions(report)
    thread_lines = []
    for row in THREAD_ROWS:
        if (row, "library", 1) not in reps:
            continue
        for threads in THREAD_COUNTS:
            cells = {}
            for side in ("library", "strongest", "strongest_wiped"):
                entries = reps.get((row, side, threads), {})
                if not entries:
                    continue
                rate = median([calls_per_second(e) for e in entries.values()])
                cpu = median([float(e["cpu_time"]) for e in entries.values()])
                speedup = paired_median(reps, (row, side, threads), (row, side, 1), calls_per_second)
                cells[side] = (rate, cpu, speedup)
            vs_strong = paired_median(reps, (row, "library", threads), (row, "strongest", threads), calls_per_second)
            vs_wiped = paired_median(reps, (row, "library", threads), (row, "strongest_wiped", threads),
                                     calls_per_second)
            thread_lines.append((row, threads, cells, vs_strong, vs_wiped))
            if vs_wiped is not None:
                goal(f"{row} x{threads} >= {WIPED_MIN:g} x strongest_wiped", f"{vs_wiped:.2f}",
                     "PASS" if vs_wiped >= WIPED_MIN else "FAIL", "same guarantees: key wiped after each call")
            if vs_strong is not None:
                goal(f"{row} x{threads} >= {STRONGEST_MIN:g} x strongest", f"{vs_strong:.2f}",
                     "PASS" if vs_strong >= STRONGEST_MIN else "FAIL", "which wipes nothing")
            lib, strong = cells.get("library"), cells.get("strongest")
            if threads > 1 and lib and strong and lib[2] and strong[2]:
                relative = lib[2] / strong[2]
                goal(f"{row} speed-up x{threads} >= {SPEEDUP_MIN:g} x strongest's", f"{relative:.2f}",
                     "PASS" if relative >= SPEEDUP_MIN else "FAIL",
                     f"library {lib[2]:.2f}x, strongest {strong[2]:.2f}x over one thread")

    width = max(len(text) for text, _, _, _ in goal_lines)
    for text, value, verdict, note in goal_lines:
        print(f"  {text:<{width}} {value:>7}  {verdict:<4}  {note}")

    if thread_lines:
        print("\nsmall calls from a pool of threads: aggregate calls/s of all threads, CPU ns per call, "
              "speed-up over the same side's one thread (medians of paired repetitions); "
              "strongest wipes nothing, strongest_wiped re-keys its context with zeros and wipes the key")
        header = (f"{'row':<24} {'thr':>3}  {'library':>10} {'ns':>6} {'up':>5}  {'strongest':>10} {'ns':>6} "
                  f"{'up':>5}  {'wiped':>10} {'ns':>6} {'up':>5}  {'lib/str':>7} {'lib/wip':>7}")
        print(header)
        print("-" * len(header))

        def cell(c):
            if c is None:
                return f"{'-':>10} {'-':>6} {'-':>5}"
            rate, cpu, up = c
            return f"{rate / 1e6:>8.2f}M/s"[-10:].rjust(10) + f" {cpu:>6.0f} " + (f"{up:>4.1f}x" if up else f"{'-':>5}")

        for row, threads, cells, vs_strong, vs_wiped in thread_lines:
            print(f"{row:<24} {threads:>3}  {cell(cells.get('library'))}  {cell(cells.get('strongest'))}  "
                  f"{cell(cells.get('strongest_wiped'))}  "
                  f"{'-' if vs_strong is None else f'{vs_strong:.2f}':>7} {'-' if vs_wiped is None else f'{vs_wiped:.2f}':>7}")

    # ---- heap use per call
    print("\nheap per call (one untimed call under the probe)")
    header = f"{'row':<30} {'allocs lib':>10} {'allocs base':>11} {'peak lib':>10} {'peak base':>10}  memory"
    print(header)
    print("-" * len(header))
    for row, threads in keys:
        lib, base, bare = get(row, "library", threads), get(row, "baseline", threads), get(row, "bare", threads)
        name = display_name(row, threads)
        if lib is None and base is None:
            base = bare
        verdict = memory_verdict(row, lib, base)
        if verdict == "FAIL":
            failed.append(f"memory: {name}")
        print(f"{name:<30} {fmt_count(lib, 'allocs'):>10} {fmt_count(base, 'allocs'):>11} "
              f"{fmt_count(lib, 'heap_peak'):>10} {fmt_count(base, 'heap_peak'):>10}  {verdict}")

    if failed:
        print(f"\n{len(failed)} goal(s) missed: " + "; ".join(failed))
    else:
        print("\nall goals met")
    return 1 if failed and not args.report_only else 0


if __name__ == "__main__":
    sys.exit(main())
