#!/usr/bin/env python3
"""Builds and checks a set of real three-way merges taken from a git repository's history.

    merge_set.py build REPO OUT [--limit N] [--max-bytes B]
    merge_set.py check OUT [--tool build/morvane-merge] [--option WORD]... [--show N]

build: for every merge commit of REPO with two parents and a single merge base (newest first),
every file that both parents changed since that base, and that is text in all three, becomes
one case: OUT/NNNNN/base, OUT/NNNNN/ours (first parent), OUT/NNNNN/theirs (second parent) and
OUT/NNNNN/origin (commit and path). The fetched history and the cases stay out of this
repository: only this script is kept.

check: runs `git merge-file -p`, `morvane-merge -p` and `diff3 -m` on every case and reports
  - of the cases git merges cleanly, how many morvane-merge merges cleanly to the same bytes;
  - of the cases git leaves conflicts in, how many morvane-merge leaves well-formed conflicts
    in (markers in order, each side and the merged text around them taken from the inputs),
    and how many with no more conflicts than git;
  - the same comparisons against GNU diff3 -m;
and writes the cases that differ to OUT/differences.txt.
"""
import argparse
import os
import subprocess
import sys

# Files larger than this (in bytes, any of the three) are left out of the set.
DEFAULT_MAX_BYTES = 1 << 20


def git(repo, *args, **kwargs):
    return subprocess.run(["git", "-C", repo] + list(args), check=True, capture_output=True,
                          **kwargs).stdout


def build(args):
    repo = args.repo
    os.makedirs(args.out, exist_ok=True)
    merges = git(repo, "rev-list", "--merges", "--parents", "HEAD").decode().split("\n")
    cat = subprocess.Popen(["git", "-C", repo, "cat-file", "--batch"], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE)

    def blob(revision_path):
        cat.stdin.write(revision_path.encode() + b"\n")
        cat.stdin.flush()
        header = cat.stdout.readline().split()
        if len(header) < 3 or header[1] != b"blob":
            return None
        data = cat.stdout.read(int(header[2]))
        cat.stdout.read(1)
        return data

    cases = 0
    for line in merges:
        words = line.split()
        if len(words) != 3:
            continue
        commit, ours, theirs = words
        try:
            bases = git(repo, "merge-base", "--all", ours, theirs).decode().split()
        except subprocess.CalledProcessError:
            continue
        if len(bases) != 1:
            continue
        base = bases[0]
        changed1 = set(git(repo, "diff", "--name-only", "--no-renames", base, ours).decode().split("\n"))
        changed2 = set(git(repo, "diff", "--name-only", "--no-renames", base, theirs).decode().split("\n"))
        for path in sorted((changed1 & changed2) - {""}):
            texts = [blob(f"{rev}:{path}") for rev in (base, ours, theirs)]
            if any(t is None or len(t) > args.max_bytes or b"\0" in t[:8000] for t in texts):
                continue
            folder = os.path.join(args.out, f"{cases:05d}")
            os.makedirs(folder, exist_ok=True)
            for name, text in zip(("base", "ours", "theirs"), texts):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(text)
            with open(os.path.join(folder, "origin"), "w") as f:
                f.write(f"{commit} {path}\n")
            cases += 1
            if cases >= args.limit:
                break
        if cases >= args.limit:
            break
    cat.stdin.close()
    cat.wait()
    print(f"{cases} cases in {args.out}")


def conflicts_of(output, marker=b"<<<<<<<"):
    return sum(1 for line in output.split(b"\n") if line.startswith(marker + b" ") or line == marker)


def well_formed(output, ours, theirs):
    """Markers in order, the merged text and both sides of every conflict made of input lines."""
    ours_lines = set(ours.split(b"\n"))
    theirs_lines = set(theirs.split(b"\n"))
    state = "text"
    for raw in output.split(b"\n"):
        line = raw[:-1] if raw.endswith(b"\r") else raw
        if line.startswith(b"<<<<<<<"):
            if state != "text":
                return False
            state = "ours"
        elif line.startswith(b"|||||||"):
            if state != "ours":
                return False
            state = "base"
        elif line == b"=======":
            if state not in ("ours", "base"):
                return False
            state = "theirs"
        elif line.startswith(b">>>>>>>"):
            if state != "theirs":
                return False
            state = "text"
        elif state == "ours" and raw not in ours_lines:
            return False
        elif state == "theirs" and raw not in theirs_lines:
            return False
        elif state == "text" and raw not in ours_lines and raw not in theirs_lines and raw != b"":
            return False
    return state == "text"


def check(args):
    cases = sorted(d for d in os.listdir(args.out) if d.isdigit())
    tool = [os.path.abspath(args.tool)] + args.option
    tallies = {peer: {"clean": 0, "same": 0, "conflicted": 0, "formed": 0, "not_more": 0,
                      "fewer": 0, "equal_output": 0} for peer in ("git", "diff3")}
    differences = []
    for case in cases:
        folder = os.path.join(args.out, case)
        ours = open(os.path.join(folder, "ours"), "rb").read()
        theirs = open(os.path.join(folder, "theirs"), "rb").read()
        mine = subprocess.run(tool + ["-p", "ours", "base", "theirs"], cwd=folder,
                              capture_output=True)
        peers = {
            "git": subprocess.run(["git", "merge-file", "-p", "ours", "base", "theirs"],
                                  cwd=folder, capture_output=True),
            "diff3": subprocess.run(["diff3", "-m", "ours", "base", "theirs"], cwd=folder,
                                    capture_output=True),
        }
        for peer, run in peers.items():
            tally = tallies[peer]
            # git's exit status counts its conflicts; diff3's only says whether there are any,
            # so both outputs' markers are counted for it (text that holds markers of its own
            # counts alike on both sides).
            if peer == "git":
                peer_conflicts = run.returncode
                mine_conflicts = mine.returncode
            else:
                peer_conflicts = conflicts_of(run.stdout)
                mine_conflicts = conflicts_of(mine.stdout)
            if run.returncode not in (0, 1) and peer == "diff3":
                continue  # diff3 trouble (exit 2)
            if run.returncode == 0:
                tally["clean"] += 1
                if mine.returncode == 0 and mine.stdout == run.stdout:
                    tally["same"] += 1
                else:
                    differences.append(f"{case} {peer}: clean for {peer}, "
                                       f"{mine_conflicts} conflicts or other bytes here")
            else:
                tally["conflicted"] += 1
                if well_formed(mine.stdout, ours, theirs):
                    tally["formed"] += 1
                else:
                    differences.append(f"{case} {peer}: malformed conflicts")
                if mine_conflicts <= peer_conflicts:
                    tally["not_more"] += 1
                else:
                    differences.append(f"{case} {peer}: {mine_conflicts} conflicts against "
                                       f"{peer_conflicts}")
                if mine_conflicts < peer_conflicts:
                    tally["fewer"] += 1
                if mine.stdout == run.stdout:
                    tally["equal_output"] += 1
    with open(os.path.join(args.out, "differences.txt"), "w") as f:
        f.write("\n".join(differences) + "\n")
    print(f"{len(cases)} cases")
    for peer, t in tallies.items():
        clean_rate = 100.0 * t["same"] / t["clean"] if t["clean"] else 100.0
        formed = 100.0 * t["formed"] / t["conflicted"] if t["conflicted"] else 100.0
        not_more = 100.0 * t["not_more"] / t["conflicted"] if t["conflicted"] else 100.0
        print(f"{peer}: clean {t['clean']}, same bytes {t['same']} ({clean_rate:.1f}%); "
              f"conflicted {t['conflicted']}, well formed {t['formed']} ({formed:.1f}%), "
              f"no more conflicts {t['not_more']} ({not_more:.1f}%), fewer {t['fewer']}, "
              f"same bytes {t['equal_output']}")
    for line in differences[: args.show]:
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    b = commands.add_parser("build")
    b.add_argument("repo")
    b.add_argument("out")
    b.add_argument("--limit", type=int, default=1000)
    b.add_argument("--max-bytes", type=int, default=DEFAULT_MAX_BYTES)
    c = commands.add_parser("check")
    c.add_argument("out")
    c.add_argument("--tool", default="build/morvane-merge")
    c.add_argument("--option", action="append", default=[],
                   help="a word given to the tool before its own (--placement=readable)")
    c.add_argument("--show", type=int, default=20)
    args = parser.parse_args()
    build(args) if args.command == "build" else check(args)


if __name__ == "__main__":
    main()
