#!/usr/bin/env python3
"""Times morvane-merge -p, git merge-file -p and diff3 -m side by side, in one run with the
three tools taking turns, on synthetic triples of 100,000 and 1,000,000 lines and (when given)
on a set of real merges made by merge_set.py.

    merge_bench.py [--tool build/morvane-merge] [--before TOOL] [--rounds 5] [--set OUT]
                   [--work DIR]

A synthetic triple: a base of source-like lines (about 10% blank, 4% "}", the rest distinct
statements), a first side with 1% of its lines edited (replaced, inserted or deleted, in runs of
1 to 3 lines) and a second side with another 1%; the edits of the two sides fall anywhere, so a
few of them meet and conflict. The lines come from Python's random module with a fixed seed,
so every run times the same inputs. For each input the median of the rounds is printed, in
seconds, with the ratio to git's median; for the real set, the total over all cases of one
round, each case one process per tool. Peak memory (MB) is the largest of the rounds.

--before names a morvane-merge of an earlier state (a configured copy of the script): it
takes its turn in the same rounds, and its outputs are compared with the tool's byte for
byte ("same": how many inputs gave identical outputs).
"""
import hashlib
import tempfile
import argparse
import os
import random
import statistics
import subprocess
import time

from tool import source_line  # the same code-like lines as the tool benchmark


def edited(rng, lines, share):
    result = list(lines)
    edits = int(len(lines) * share / 2)
    for _ in range(edits):
        at = rng.randrange(len(result))
        run = rng.randint(1, 3)
        kind = rng.randrange(3)
        if kind == 0:
            result[at:at + run] = [f"    changed_{rng.randrange(10**9)}();" for _ in range(run)]
        elif kind == 1:
            result[at:at] = [f"    inserted_{rng.randrange(10**9)}();" for _ in range(run)]
        else:
            del result[at:at + run]
    return result


def write(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def make_triple(folder, count, seed):
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "theirs")):
        return folder
    rng = random.Random(seed)
    base = [source_line(rng, k) for k in range(count)]
    write(os.path.join(folder, "base"), base)
    write(os.path.join(folder, "ours"), edited(rng, base, 0.01))
    write(os.path.join(folder, "theirs"), edited(rng, base, 0.01))
    return folder


def commands(tool, before=None):
    entries = {"morvane-merge": [tool, "-p", "ours", "base", "theirs"]}
    if before:
        entries["before"] = [before, "-p", "ours", "base", "theirs"]
    return {
        **entries,
        "git merge-file": ["git", "merge-file", "-p", "ours", "base", "theirs"],
        "diff3 -m": ["diff3", "-m", "ours", "base", "theirs"],
    }


def run(command, folder, peaks=None, digests=None, name=None):
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command, cwd=folder,
                       stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if peaks is not None:
            peaks[name] = max(peaks.get(name, 0), int(peak.read().split()[-1]) / 1024)
        if digests is not None:
            out.seek(0)
            digests.setdefault(name, []).append(hashlib.sha256(out.read()).hexdigest())
    return elapsed


def report(label, times, peaks=None, same=None):
    git = statistics.median(times["git merge-file"])
    cells = []
    for name, values in times.items():
        median = statistics.median(values)
        memory = f", {peaks[name]:.0f} MB" if peaks else ""
        cells.append(f"{name} {median:.3f} s ({median / git:.2f}x{memory})")
    tail = f"; same as before: {same}" if same else ""
    print(f"{label}: " + ", ".join(cells) + tail, flush=True)


def same_outputs(digests):
    if "before" not in digests:
        return None
    pairs = list(zip(digests["morvane-merge"], digests["before"]))
    return f"{sum(a == b for a, b in pairs)}/{len(pairs)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default="build/morvane-merge")
    parser.add_argument("--before")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--set")
    parser.add_argument("--work", default="/tmp/morvane-merge-bench")
    parser.add_argument("--sizes", default="100000,1000000")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    before = os.path.abspath(args.before) if args.before else None
    programs = commands(tool, before)
    for count in [int(size) for size in args.sizes.split(",") if size]:
        folder = make_triple(os.path.join(args.work, str(count)), count, 20261222 + count)
        times = {name: [] for name in programs}
        peaks = {}
        digests = {}
        for _ in range(args.rounds):
            for name, command in programs.items():
                times[name].append(run(command, folder, peaks, digests, name))
        report(f"{count} lines", times, peaks, same_outputs(digests))
    if args.set:
        cases = sorted(os.path.join(args.set, d) for d in os.listdir(args.set) if d.isdigit())
        times = {name: [] for name in programs}
        digests = {}
        for round_number in range(args.rounds):
            totals = {name: 0.0 for name in programs}
            for folder in cases:
                for name, command in programs.items():
                    totals[name] += run(command, folder, None,
                                        digests if round_number == 0 else None, name)
            for name, total in totals.items():
                times[name].append(total)
        report(f"real set ({len(cases)} merges, total per round)", times, None,
               same_outputs(digests))


if __name__ == "__main__":
    main()
