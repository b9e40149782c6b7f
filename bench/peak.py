#!/usr/bin/python3
"""Runs a command and prints its wall time, peak memory and CPU time.

usage: peak.py OUT CMD [ARG]...

The command's standard output goes to OUT; the last line printed here is
"<seconds> <peak kB> <exit status> <cpu seconds>". The figures are the
kernel's for the command and every process it waited for (wait4): the peak
is the largest resident set among them, the CPU time their user and system
time together, so a pipeline run through a shell counts whole.
"""
import os
import subprocess
import sys
import time


def main():
    out, cmd = sys.argv[1], sys.argv[2:]
    with open(out, "wb") as stdout:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=stdout)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    print("%.3f %d %d %.4f" % (seconds, usage.ru_maxrss, proc.returncode,
                               usage.ru_utime + usage.ru_stime))


if __name__ == "__main__":
    main()
