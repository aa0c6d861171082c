#!/usr/bin/env python3
"""Times morvane-diff beside GNU diff and git diff --no-index, in one run with the programs'
processes taking turns, and prints tables of median wall times and peak memory.

    python3 bench/tool.py [--build DIR] [--before TOOL] [--runs N] [--repo GITDIR]
                          [--pairs N] [--sizes 100000,1000000] [--shares 0.01,0.1]

Synthetic pairs: source-like lines (about 10% blank, 4% "}", the rest distinct statements);
the second file has a share of its lines edited the way people edit code: lines copied from
elsewhere in the file, lines blanked, lines changed, inserted or removed, in runs of 1 to 3,
so that a 10% share gives tens of thousands of chunks. They come from Python's random module
with a fixed seed. Each option set runs on both: -u, -b, -w and -y, against GNU diff with the
same options (-u added to -b and -w) and git diff --no-index (-u, -b, -w).

Real pairs (--repo, a git folder such as a mirror the fetch gave): the newest --pairs commits
that change a C file of 1,000 to 15,000 lines on both sides give one pair each (the file
before and after the commit, one file at most once), drawn with git in that folder and
written to a temporary folder that goes when the run ends; nothing of it is kept. The table
gives each tool's total over all pairs for one round (median of the rounds), and the ratio on
every pair of 10,000 lines or more.

--trees REV1,REV2 (with --repo): the two revisions are checked out with git archive into the
temporary folder and compared whole with -r (-ru for GNU diff), one process per round.

--before names a morvane-diff of an earlier state (a configured copy of the script with its
library and package): it runs in the same rounds, and every output of the two is compared
byte for byte; the "same" column counts the identical ones. Output goes to a file (whose
digest is compared) or /dev/null. Use a Release build: --build defaults to build-release.
"""
import argparse
import hashlib
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def source_line(rng, k):
    roll = rng.random()
    if roll < 0.10:
        return ""
    if roll < 0.14:
        return "}"
    return f"    value_{k} = compute({rng.randrange(1000)}, {k % 97}); /* step {k} */"


def edited(rng, lines, share):
    """Copies lines, with about share of them edited as people edit code."""
    result = list(lines)
    for _ in range(int(len(lines) * share / 2)):
        at = rng.randrange(len(result))
        run = rng.randint(1, 3)
        kind = rng.randrange(5)
        if kind == 0:  # lines copied from elsewhere
            source = rng.randrange(len(result))
            result[at:at] = result[source:source + run]
        elif kind == 1:  # lines blanked
            result[at:at + run] = [""] * len(result[at:at + run])
        elif kind == 2:  # lines changed
            result[at:at + run] = [line + " /* edited */" for line in result[at:at + run]]
        elif kind == 3:  # lines inserted
            result[at:at] = [f"    added({at}, {i});" for i in range(run)]
        else:  # lines removed
            del result[at:at + run]
    return result


def write(path, lines):
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def run(command, output):
    """Runs command once; returns (seconds, peak MB, digest of its output)."""
    with tempfile.NamedTemporaryFile("r") as peak:
        with open(output, "wb") as out:
            start = time.perf_counter()
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                           stdout=out, stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
        with open(output, "rb") as result:
            digest = hashlib.sha256(result.read()).hexdigest()
        return elapsed, int(peak.read().split()[-1]) / 1024, digest


def tools(args, options):
    """The programs to time for one option set: name and command prefix."""
    gnu = options if options in (["-u"], ["-y"]) else ["-u"] + options
    entries = [("morvane", ["tclsh", os.path.join(args.build, "morvane-diff")] + options)]
    if args.before:
        entries.append(("before", ["tclsh", args.before] + options))
    entries.append(("GNU diff", ["diff"] + gnu))
    if options != ["-y"]:
        entries.append(("git diff", ["git", "diff", "--no-index", "--no-color"] + options))
    return entries


def time_pairs(args, pairs, options, work):
    """Times every tool on every pair, taking turns; returns per tool the list of rounds,
    each a list of (seconds, MB, digest) per pair."""
    entries = tools(args, options)
    rounds = {name: [] for name, _ in entries}
    output = os.path.join(work, "output")
    for _ in range(args.runs):
        results = {name: [] for name, _ in entries}
        for old, new in pairs:
            for name, command in entries:
                results[name].append(run(command + [old, new], output))
        for name in results:
            rounds[name].append(results[name])
    return rounds


def same_count(rounds):
    if "before" not in rounds:
        return ""
    mine = rounds["morvane"][0]
    before = rounds["before"][0]
    return "%d/%d" % (sum(a[2] == b[2] for a, b in zip(mine, before)), len(mine))


def synthetic(args, work):
    print("Synthetic pairs: median of %d runs, seconds and peak MB" % args.runs)
    print("%-8s %-6s %-4s %-10s %8s %7s %8s %7s %8s %7s %8s %7s %6s" % (
        "lines", "edits", "opts", "chunks", "morvane", "MB", "before", "MB", "GNU", "MB",
        "git", "MB", "same"))
    for count in args.sizes:
        for share in args.shares:
            rng = random.Random(count * 1000 + int(share * 1000))
            lines = [source_line(rng, k) for k in range(count)]
            old = os.path.join(work, "old.txt")
            new = os.path.join(work, "new.txt")
            write(old, lines)
            write(new, edited(rng, lines, share))
            normal = subprocess.run(["diff", old, new], capture_output=True).stdout
            chunks = sum(1 for line in normal.split(b"\n") if line[:1].isdigit())
            for options in (["-u"], ["-b"], ["-w"], ["-y"]):
                rounds = time_pairs(args, [(old, new)], options, work)
                cells = []
                for name in ("morvane", "before", "GNU diff", "git diff"):
                    if name in rounds:
                        cells.append("%8.2f %7.0f" % (
                            statistics.median(r[0][0] for r in rounds[name]),
                            max(r[0][1] for r in rounds[name])))
                    else:
                        cells.append("%8s %7s" % ("-", "-"))
                print("%-8d %-6s %-4s %-10d %s %6s" % (count, "%g%%" % (share * 100),
                                                       options[0], chunks, " ".join(cells),
                                                       same_count(rounds)))
                sys.stdout.flush()


def git_bytes(repo, *words):
    return subprocess.run(["git", "--git-dir", repo] + list(words), check=True,
                          capture_output=True).stdout


def real_pairs(args, work):
    """Draws the real pairs from the repository; returns their paths."""
    log = git_bytes(args.repo, "log", "--format=@%H", "--diff-filter=M", "--name-only",
                    "--no-merges", "-n", "20000", "--", "*.c").decode(errors="replace")
    pairs = []
    seen = set()
    commit = None
    for line in log.split("\n"):
        if line.startswith("@"):
            commit = line[1:]
            continue
        if not line or line in seen or len(pairs) >= args.pairs:
            continue
        try:
            before = git_bytes(args.repo, "show", "%s^:%s" % (commit, line))
            after = git_bytes(args.repo, "show", "%s:%s" % (commit, line))
        except subprocess.CalledProcessError:
            continue
        if not all(1000 <= text.count(b"\n") <= 15000 for text in (before, after)):
            continue
        seen.add(line)
        folder = os.path.join(work, "pair%02d" % len(pairs))
        os.makedirs(folder)
        paths = []
        for name, text in (("a.c", before), ("b.c", after)):
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "wb") as out:
                out.write(text)
        pairs.append((paths[0], paths[1], after.count(b"\n")))
    return pairs


def real(args, work):
    pairs = real_pairs(args, work)
    print()
    print("Real pairs: %d C files of 1,000-15,000 lines from %s, one round's total (median "
          "of %d), seconds" % (len(pairs), args.repo, args.runs))
    rounds = time_pairs(args, [(a, b) for a, b, _ in pairs], ["-u"], work)
    totals = {name: statistics.median(sum(t for t, _, _ in r) for r in rounds[name])
              for name in rounds}
    print("   ".join("%s %.3f" % (name, total) for name, total in totals.items()),
          "   same", same_count(rounds))
    print("morvane / GNU diff: %.2fx   morvane / git diff: %.2fx" % (
        totals["morvane"] / totals["GNU diff"], totals["morvane"] / totals["git diff"]))
    large = [k for k, (_, _, lines) in enumerate(pairs) if lines >= 10000]
    for k in large:
        mine = statistics.median(r[k][0] for r in rounds["morvane"])
        gnu = statistics.median(r[k][0] for r in rounds["GNU diff"])
        print("  pair of %d lines: morvane %.4f s, GNU diff %.4f s, %.2fx" % (
            pairs[k][2], mine, gnu, mine / gnu))


def trees(args, work):
    first, second = args.trees.split(",")
    folders = []
    for revision in (first, second):
        folder = os.path.join(work, "tree-" + revision.replace("/", "_"))
        os.makedirs(folder)
        archive = subprocess.run(["git", "--git-dir", args.repo, "archive", revision],
                                 check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "-C", folder], input=archive, check=True)
        folders.append(folder)
    files = sum(len(names) for _, _, names in os.walk(folders[1]))
    entries = [("morvane", ["tclsh", os.path.join(args.build, "morvane-diff"), "-r"])]
    if args.before:
        entries.append(("before", ["tclsh", args.before, "-r"]))
    entries += [("GNU diff", ["diff", "-ru"]),
                ("git diff", ["git", "diff", "--no-index", "--no-color"])]
    times = {name: [] for name, _ in entries}
    digests = {name: [] for name, _ in entries}
    output = os.path.join(work, "output")
    for _ in range(args.runs):
        for name, command in entries:
            elapsed, _, digest = run(command + folders, output)
            times[name].append(elapsed)
            digests[name].append(digest)
    print()
    print("Two checkouts (%s and %s, %d files), -r, median of %d, seconds" % (
        first, second, files, args.runs))
    print("   ".join("%s %.2f" % (name, statistics.median(values))
                     for name, values in times.items()),
          "   same" if args.before else "",
          ("%s" % (digests["morvane"][0] == digests["before"][0])) if args.before else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--before")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--repo")
    parser.add_argument("--pairs", type=int, default=44)
    parser.add_argument("--sizes", default="100000,1000000")
    parser.add_argument("--shares", default="0.01,0.1")
    parser.add_argument("--no-synthetic", action="store_true")
    parser.add_argument("--trees")
    args = parser.parse_args()
    # By their full names, as a shell starts a tool found on PATH: Tcl then has not looked up
    # the working folder when the script starts, which changes what each new path name costs.
    args.build = os.path.abspath(args.build)
    if args.before:
        args.before = os.path.abspath(args.before)
    args.sizes = [int(size) for size in args.sizes.split(",")]
    args.shares = [float(share) for share in args.shares.split(",")]
    with tempfile.TemporaryDirectory() as work:
        if not args.no_synthetic:
            synthetic(args, work)
        if args.repo and args.pairs:
            real(args, work)
        if args.repo and args.trees:
            trees(args, work)


if __name__ == "__main__":
    main()
