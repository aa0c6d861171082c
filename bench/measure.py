#!/usr/bin/env python3
"""Runs a command several times and reports, as JSON on standard output, the wall time of
each run, the peak resident memory of each run (from the child's own rusage, so tools are
measured alike), whether a run was stopped at the time limit, and the standard error of
each run.

    measure.py RUNS TIMEOUT_SECONDS -- COMMAND ...

A run is stopped (killed) after TIMEOUT_SECONDS; a run longer than LONG_RUN_SECONDS is not
repeated.
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time


# A run longer than this is not repeated: its time is far above any noise.
LONG_RUN_SECONDS = 10.0


def run_once(command, timeout):
    # GNU time reports the peak of the command alone; a child forked from this script would
    # count the interpreter's own pages until its exec.
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                 stdout=subprocess.DEVNULL, stderr=errors)
        timer = threading.Timer(timeout, child.kill)
        timer.start()
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        stopped = not timer.is_alive()
        timer.cancel()
        child.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
        lines = peak.read().split()
        rss = int(lines[-1]) if lines and lines[-1].isdigit() else usage.ru_maxrss
    return elapsed, rss, stopped, child.returncode, text


def main():
    runs, timeout = int(sys.argv[1]), float(sys.argv[2])
    command = sys.argv[4:]
    report = {"seconds": [], "maxrss_kb": [], "stopped": False, "status": 0, "stderr": []}
    for _ in range(runs):
        elapsed, rss, stopped, status, text = run_once(command, timeout)
        report["seconds"].append(elapsed)
        report["maxrss_kb"].append(rss)
        report["status"] = status
        report["stderr"].append(text)
        if stopped:
            report["stopped"] = True
            break
        if elapsed > LONG_RUN_SECONDS:
            break
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main()
