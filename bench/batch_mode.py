#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tool's batch mode, `vorelin open-record --lines`, against the library.

Makes N device records of the bench's typical shape (vorelin_batch_records
make), measures in the same run the library's single-thread rate on them (one
Vorelin_DecryptDeviceInfo a record, vorelin_batch_records rate) and what one
pipe hop carries (`cat FILE | wc -c`, as records per second), then times the
tool on them, pinned with taskset: on 1 core and on N cores, from a file
(-i FILE) and from a pipe (`cat FILE |`), its output going to /dev/null. Each
figure is the best of the repetitions, each run a whole pass over the records
including the process's start.

Prints one table: records per second, and each against its goal (1 core: 0.8
of the library's rate; N cores from a file: 0.6 x N x that rate; from a pipe:
0.8 of what the pipe carries, or the file's goal when that is lower). Figures
are reported, never judged: the exit status is 0 unless a run fails.

  bench/batch_mode.py --tool build/bench/tools/vorelin \\
      --records-tool build/bench/bench/vorelin_batch_records --records 1000000 --cores 14

With --before OLD_TOOL, an older tool runs the same rows in the same run, in
a column of its own.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def timed(command, repetitions, stdin_file=None, shell=False):
    """The best wall time of the command over the repetitions, its output discarded."""
    best = None
    for _ in range(repetitions):
        stdin = open(stdin_file, "rb") if stdin_file else subprocess.DEVNULL
        try:
            started = time.perf_counter()
            result = subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    shell=shell, check=False)
            took = time.perf_counter() - started
        finally:
            if stdin_file:
                stdin.close()
        if result.returncode != 0:
            sys.exit(f"batch_mode.py: {command} failed ({result.returncode}): {result.stderr.decode()[-400:]}")
        best = took if best is None else min(best, took)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True, help="the vorelin tool to time")
    parser.add_argument("--records-tool", required=True, help="vorelin_batch_records, built with the bench")
    parser.add_argument("--records", type=int, default=1000000, help="how many records (default 1000000)")
    parser.add_argument("--cores", type=int, default=14, help="the many-core runs' cores (default 14)")
    parser.add_argument("--repetitions", type=int, default=3, help="runs of each, the best kept (default 3)")
    parser.add_argument("--before", help="an older tool to time beside it")
    args = parser.parse_args()

    def load():
        with open("/proc/loadavg", encoding="ascii") as f:
            return " ".join(f.read().split()[:3])

    load_at_start = load()
    available = sorted(os.sched_getaffinity(0))
    cores = min(args.cores, len(available))
    # The single-core runs on the last core, which interrupts and other
    # processes favour least; the many-core runs on the first ones.
    one = str(available[-1])
    many = ",".join(str(c) for c in available[:cores])
    with tempfile.TemporaryDirectory() as work:
        records = os.path.join(work, "records")
        subprocess.run([args.records_tool, "make", str(args.records), records], check=True)
        size = os.path.getsize(records)

        def library():
            out = subprocess.run(["taskset", "-c", one, args.records_tool, "rate", records], check=True,
                                 capture_output=True, text=True).stdout
            return float(out)

        def rate(seconds):
            return args.records / seconds

        def runs(program):
            tool = [program, "open-record", "--lines"]
            quoted = " ".join(f"'{part}'" for part in tool)
            pipe_into = f"cat '{records}' | taskset -c"
            return [rate(timed(["taskset", "-c", one, *tool, "-i", records], args.repetitions)),
                    rate(timed(f"{pipe_into} {one} {quoted}", args.repetitions, shell=True)),
                    rate(timed(["taskset", "-c", many, *tool, "-i", records], args.repetitions)),
                    rate(timed(f"{pipe_into} {many} {quoted}", args.repetitions, shell=True))]

        names = [("1 core, -i FILE", "1core"), ("1 core, standard input (a pipe)", "1core"),
                 (f"{cores} cores, -i FILE", "file"), (f"{cores} cores, standard input (a pipe)", "pipe")]
        # The baseline before and after the tool's runs: the better of the two.
        base = library()
        pipe = rate(timed(f"cat '{records}' | wc -c", args.repetitions, shell=True))
        figures = runs(args.tool)
        before = runs(args.before) if args.before else None
        base = max(base, library())

    goals = {"1core": 0.8 * base, "file": 0.6 * cores * base, "pipe": min(0.6 * cores * base, 0.8 * pipe)}
    print(f"{args.records} records of {size // args.records} bytes; {len(available)} cores this process may use;"
          f" load average {load_at_start} at the start, {load()} at the end")
    print(f"library, one thread (Vorelin_DecryptDeviceInfo a record): {base / 1e6:.2f} M records/s")
    print(f"one pipe hop (cat FILE | wc -c): {pipe / 1e6:.2f} M records/s ({size * pipe / args.records / 1e9:.2f} GB/s)")
    print()
    extra = f" {'Before':>10} |" if before else ""
    print(f"| {'Run':<36} | {'Records/s':>10} | {'Goal':>10} | {'Of goal':>7} | {'ns a record':>11} |{extra}")
    print(f"|{'-' * 38}|{'-' * 11}:|{'-' * 11}:|{'-' * 8}:|{'-' * 12}:|" + (f"{'-' * 11}:|" if before else ""))
    for i, (name, goal) in enumerate(names):
        value = figures[i]
        extra = f" {before[i] / 1e6:>8.2f} M |" if before else ""
        print(f"| {name:<36} | {value / 1e6:>8.2f} M | {goals[goal] / 1e6:>8.2f} M | {value / goals[goal]:>7.2f} |"
              f" {1e9 / value:>11.0f} |{extra}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
