#!/usr/bin/env python3
"""Runs a command several times and reports, as JSON on standard output, the wall time of
each run, the peak resident memory of each run (from the child's own rusage, so tools are
measured alike), whether a run was stopped at the time limit, and the standard error of
each run.

    measure.py RUNS TIMEOUT_SECONDS -- COMMAND ...
    measure.py RUNS TIMEOUT_SECONDS --alternate JSON

The second form takes a JSON list of commands (each a list of words) and runs them in turns,
one run of each command per round, so that every tool meets the same state of the machine;
it prints a JSON list of reports in the same order.

A run is stopped (killed) after TIMEOUT_SECONDS; a run longer than LONG_RUN_SECONDS is not
repeated. With MEASURE_ADDRESS_SPACE_KB set in the environment, every command runs with its
virtual memory limited to that many KB (as `ulimit -v` would), so that a run that cannot finish
fails instead of exhausting the machine, and every tool bears the same limit.
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time


# A run longer than this is not repeated: its time is far above any noise.
LONG_RUN_SECONDS = 10.0

ADDRESS_SPACE_KB = os.environ.get("MEASURE_ADDRESS_SPACE_KB")


def limit_address_space():
    limit = int(ADDRESS_SPACE_KB) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def run_once(command, timeout):
    # GNU time reports the peak of the command alone; a child forked from this script would
    # count the interpreter's own pages until its exec.
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command,
                                 stdout=subprocess.DEVNULL, stderr=errors,
                                 preexec_fn=limit_address_space if ADDRESS_SPACE_KB else None)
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


def new_report():
    return {"seconds": [], "maxrss_kb": [], "stopped": False, "status": 0, "stderr": []}


# Runs command once more into report unless it is done; returns whether it may run again.
def run_into(report, command, timeout):
    elapsed, rss, stopped, status, text = run_once(command, timeout)
    report["seconds"].append(elapsed)
    report["maxrss_kb"].append(rss)
    report["status"] = status
    report["stderr"].append(text)
    if stopped:
        report["stopped"] = True
    return not stopped and elapsed <= LONG_RUN_SECONDS


def main():
    runs, timeout = int(sys.argv[1]), float(sys.argv[2])
    if sys.argv[3] == "--alternate":
        commands = json.loads(sys.argv[4])
        reports = [new_report() for _ in commands]
        going = [True for _ in commands]
        for _ in range(runs):
            for index, command in enumerate(commands):
                if going[index]:
                    going[index] = run_into(reports[index], command, timeout)
        json.dump(reports, sys.stdout)
        return
    command = sys.argv[4:]
    report = new_report()
    for _ in range(runs):
        if not run_into(report, command, timeout):
            break
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main()
