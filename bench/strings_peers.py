#!/usr/bin/env python3
"""Times two character-diff peers on the string pairs of the string benchmark.

    strings_peers.py PAIRFILE SECONDS

PAIRFILE is written by strings.tcl in UTF-8: for every pair a header line
"name length1 length2" (lengths in characters), then the two texts back to back and a
newline. For each pair and peer the script prints one line "name peer seconds-per-call",
or "name peer -" when the peer is not installed. Each measurement repeats the call until
SECONDS have passed (at least once) and reports the mean.

Peers:
  difflib   SequenceMatcher on the characters, autojunk off (with it, every character
            that is common in a long text would be ignored), get_opcodes().
  dmp       diff-match-patch: diff_main (line mode off, default time-out) followed by
            diff_cleanupSemantic, the form meant for showing changes to a reader.
"""
import difflib
import sys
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


def time_call(call, text1, text2, seconds):
    count = 0
    start = time.perf_counter()
    while True:
        call(text1, text2)
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / count


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    peers = [("difflib", run_difflib), ("dmp", run_dmp if diff_match_patch else None)]
    for name, text1, text2 in read_pairs(path):
        for peer, call in peers:
            if call is None:
                print(name, peer, "-")
            else:
                print(name, peer, "%.9f" % time_call(call, text1, text2, seconds))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
