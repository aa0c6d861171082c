#!/usr/bin/env python3
"""Times morvane-diff against GNU diff on large files, in one run with the two programs'
processes alternating, and prints a table of median wall times and peak memory.

    python3 bench/tool.py [BUILD_DIR] [RUNS]

The file pairs have 100,000 and 1,000,000 lines of about 17 bytes ("line N word"); the second
file of a pair has one edit per 1,000 lines (a line removed, inserted or changed), drawn from
Python's random generator with a fixed seed. Output goes to /dev/null.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

OPTION_SETS = [[], ["--normal"], ["-c"], ["-b"], ["-w", "-i"], ["-y"]]


def make_pair(folder, count):
    rng = random.Random(count)
    lines = ["line %d %s" % (i, rng.choice(["alpha", "beta", "gamma", "delta"]))
             for i in range(count)]
    edited = list(lines)
    for k in range(count // 1000):
        at = rng.randrange(len(edited))
        operation = rng.randrange(3)
        if operation == 0:
            del edited[at]
        elif operation == 1:
            edited.insert(at, "inserted %d" % k)
        else:
            edited[at] = "changed %d" % k
    paths = []
    for name, text in (("old", lines), ("new", edited)):
        path = os.path.join(folder, "%s%d.txt" % (name, count))
        with open(path, "w") as out:
            out.write("\n".join(text) + "\n")
        paths.append(path)
    return paths


def run(command):
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        return elapsed, int(peak.read().split()[-1])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tool = os.path.join(build, "morvane-diff")
    # GNU diff's default format is normal; morvane-diff's is unified, so "-u" is GNU's peer.
    print("%-10s %-12s %12s %10s %12s %10s" % ("lines", "options", "morvane s", "MB",
                                                 "GNU diff s", "MB"))
    with tempfile.TemporaryDirectory() as folder:
        for count in (100000, 1000000):
            old, new = make_pair(folder, count)
            for options in OPTION_SETS:
                gnu_options = options if options else ["-u"]
                mine, gnu = [], []
                for _ in range(runs):
                    mine.append(run(["tclsh", tool] + options + [old, new]))
                    gnu.append(run(["diff"] + gnu_options + [old, new]))
                print("%-10d %-12s %12.2f %10.0f %12.2f %10.0f" % (
                    count, " ".join(options) or "(unified)",
                    statistics.median(t for t, _ in mine), max(m for _, m in mine) / 1024,
                    statistics.median(t for t, _ in gnu), max(m for _, m in gnu) / 1024))


if __name__ == "__main__":
    main()
