#!/usr/bin/python3
"""Runs a command and prints its wall time and peak resident memory.

usage: peak.py OUT CMD [ARG]...

The command's standard output goes to OUT; the last line printed here is
"<seconds> <peak kB> <exit status>". The peak is the largest resident set of
the command (the only child waited for), as the kernel reports it.
"""
import os
import resource
import subprocess
import sys
import time


def main():
    out, cmd = sys.argv[1], sys.argv[2:]
    with open(out, "wb") as stdout:
        start = time.monotonic()
        status = subprocess.call(cmd, stdout=stdout)
        seconds = time.monotonic() - start
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print("%.3f %d %d" % (seconds, peak_kb, status))


if __name__ == "__main__":
    main()
