#!/usr/bin/env python3
"""Times diffFiles on file pairs beside GNU diff, whole processes in turns, medians:

    python3 bench/file_calls.py BUILD DIR [--runs 21]

DIR holds pairs NAME.1 and NAME.2 (bench/files.tcl -keep DIR writes them). For each pair one
round runs GNU diff, then tclsh bench/calls.tcl with diffFiles' default options, then with
-search minimal, each a whole process; it prints the median wall time of each beside GNU
diff's, and the median of the diffFiles call inside the process (what calls.tcl reports).
"""
import argparse
import pathlib
import statistics
import subprocess
import time

BENCH = pathlib.Path(__file__).resolve().parent


def run(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    call = None
    for line in done.stderr.splitlines():
        if line.startswith("call "):
            call = float(line.split()[1])
    return wall, call


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("dir")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()
    calls = str(BENCH / "calls.tcl")
    for first in sorted(pathlib.Path(args.dir).glob("*.1")):
        second = first.with_suffix(".2")
        if not second.exists():
            continue
        commands = {
            "GNU diff": ["diff", str(first), str(second)],
            "default": ["tclsh", calls, args.build, str(first), str(second)],
            "-search minimal": ["tclsh", calls, args.build, str(first), str(second), "1",
                                "-search", "minimal"],
        }
        walls = {name: [] for name in commands}
        inside = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, command in commands.items():
                wall, call = run(command)
                walls[name].append(wall)
                if call is not None:
                    inside[name].append(call)
        gnu = statistics.median(walls["GNU diff"])
        print(first.stem)
        for name in commands:
            wall = statistics.median(walls[name])
            text = f"  {name:16} whole {wall * 1000:7.2f} ms ({wall / gnu:.2f}x GNU diff)"
            if inside[name]:
                text += f", call {statistics.median(inside[name]) * 1000:.2f} ms"
            print(text)


if __name__ == "__main__":
    main()
