#!/usr/bin/env python3
"""Times character-diff peers on the string pairs of the string benchmark.

    strings_peers.py PAIRFILE SECONDS [LIMIT [PEERS]]

PAIRFILE is written by strings.tcl in UTF-8: for every pair a header line
"name length1 length2" (lengths in characters), then the two texts back to back and a
newline. For each pair and peer the script prints one line "name peer seconds-per-call",
"name peer -" when the peer is not installed, or "name peer >LIMIT" when one call took
longer than LIMIT seconds (default: no limit) and was stopped. Each measurement repeats the
call until SECONDS have passed (at least once) and reports the mean. PEERS is a
comma-separated choice of the peers below (default difflib,dmp).

Peers:
  difflib   SequenceMatcher on the characters, autojunk off (with it, every character
            that is common in a long text would be ignored), get_opcodes().
  dmp       diff-match-patch: diff_main (line mode off, default time-out of 1 s, after
            which it returns a coarser diff) followed by diff_cleanupSemantic, the form
            meant for showing changes to a reader.
  git       git diff --no-index --word-diff=porcelain --word-diff-regex=. on two files
            holding the texts, a diff of characters; the time is that of the whole
            process, start included (about 2 ms).
"""
import difflib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    from diff_match_patch import diff_match_patch
except ImportError:
    diff_match_patch = None


def read_pairs(path):
    with open(path, encoding="utf-8", newline="") as handle:
        data = handle.read()
    pairs = []
    at = 0
    while at < len(data):
        end = data.index("\n", at)
        name, length1, length2 = data[at:end].split()
        at = end + 1
        text1 = data[at:at + int(length1)]
        at += int(length1)
        text2 = data[at:at + int(length2)]
        at += int(length2) + 1
        pairs.append((name, text1, text2))
    return pairs


def run_difflib(text1, text2):
    return difflib.SequenceMatcher(None, text1, text2, autojunk=False).get_opcodes()


def run_dmp(text1, text2):
    engine = diff_match_patch()
    diffs = engine.diff_main(text1, text2, False)
    engine.diff_cleanupSemantic(diffs)
    return diffs


def run_git(text1, text2):
    folder = tempfile.mkdtemp()
    try:
        paths = [os.path.join(folder, name) for name in ("line1", "line2")]
        for path, text in zip(paths, (text1, text2)):
            with open(path, "w", encoding="utf-8", newline="") as handle:
                handle.write(text + "\n")
        start = time.perf_counter()
        subprocess.run(["git", "diff", "--no-index", "--no-color", "--word-diff=porcelain",
                        "--word-diff-regex=.", paths[0], paths[1]],
                       stdout=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start
    finally:
        shutil.rmtree(folder)


class OverLimit(Exception):
    pass


def on_alarm(signum, frame):
    raise OverLimit()


def time_call(call, text1, text2, seconds, limit, process):
    """Mean seconds per call; None when one call ran past limit (then stopped)."""
    count = 0
    total = 0.0
    start = time.perf_counter()
    if limit:
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        while True:
            if process:
                total += call(text1, text2)
            else:
                call(text1, text2)
            count += 1
            elapsed = time.perf_counter() - start
            if elapsed >= seconds:
                return (total if process else elapsed) / count
            if limit:
                signal.setitimer(signal.ITIMER_REAL, limit)
    except OverLimit:
        return None
    finally:
        if limit:
            signal.setitimer(signal.ITIMER_REAL, 0)


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    limit = float(sys.argv[3]) if len(sys.argv) > 3 and float(sys.argv[3]) > 0 else None
    chosen = sys.argv[4].split(",") if len(sys.argv) > 4 else ["difflib", "dmp"]
    available = {
        "difflib": run_difflib,
        "dmp": run_dmp if diff_match_patch else None,
        "git": run_git if shutil.which("git") else None,
    }
    for name, text1, text2 in read_pairs(path):
        for peer in chosen:
            call = available[peer]
            if call is None:
                print(name, peer, "-")
                continue
            mean = time_call(call, text1, text2, seconds, limit, peer == "git")
            if mean is None:
                print(name, peer, ">%g" % limit)
            else:
                print(name, peer, "%.9f" % mean)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
