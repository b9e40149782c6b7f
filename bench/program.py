#!/usr/bin/python3
"""Times one automatic run of the real program on a folder tree.

usage: program.py PROGRAM TREE SCRATCH POPUPS MATCHES FILES

Starts PROGRAM offscreen with a scratch account in SCRATCH (its data folder,
runtime folder and home) whose stored settings run the default filters
automatically over TREE at once: interval 0, direct deletion, logging on,
notifications on when POPUPS is 1. The run is timed until its summary record
is in pgm.log; then the program is ended with SIGTERM and the outcome is
checked: MATCHES files removed, FILES - MATCHES kept, no match left, and the
removals the log kept are distinct matches, all of them unless the log is at
its bound.

Prints "key value" lines, times in seconds from the process start:
  ready    the " Purgomat started " record is in the log
  walk     the run opens TREE (its access time changes)
  first    the first removal was seen (the main thread sampled in unlinkat)
  seconds  the summary record is in the log
  cpu      user and system CPU seconds of the program at that moment
  walk_cpu user and system CPU seconds when the run was seen opening TREE:
           what start-up and countdown cost, to be taken off the run's figure
  hwm_kb   peak resident memory at that moment (VmHWM)
and last a line "<n> files, <bytes> bytes; <k> removals logged". Exits 1 with
a message when a check fails.
"""
import fnmatch
import os
import signal
import subprocess
import sys
import time

UNLINKAT = 263  # x86_64
SUMMARY = " Direct Deleting finished "
STARTED = " Purgomat started "
DELETED = " File successfully deleted "
LOG_BOUND = 1_000_000
PATTERNS = ("thumbs.db", ".ds_store", "*.tmp")


def is_match(name):
    lower = name.lower()
    return any(fnmatch.fnmatchcase(lower, p) for p in PATTERNS)


def write_crlf(path, lines):
    with open(path, "wb") as f:
        f.write(b"".join(line.encode() + b"\r\n" for line in lines))


def prepare(scratch, tree, popups):
    home = os.path.join(scratch, "home")
    data = os.path.join(home, ".local", "share", "Valdrion", "Purgomat")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(data)
    os.makedirs(runtime, mode=0o700)
    write_crlf(os.path.join(data, "pgm-settings.ini"),
               ["[Settings]", "Zeitintervall=0", "Aktiviert=1", "Loeschmethode=0",
                "StartMinimized=0", "Autostart=0", "Logfile=1", "ShowMessages=%d" % popups])
    write_crlf(os.path.join(data, "Folders.ini"), [tree])
    write_crlf(os.path.join(data, "FoldersState.ini"), ["1"])
    # Files.ini is left out: the program then takes its default filters.
    write_crlf(os.path.join(data, "FirstStart.ini"), ["Version=bench"])
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "SESSION_MANAGER")}
    env.update(QT_QPA_PLATFORM="offscreen", HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    return env, os.path.join(data, "pgm.log")


class LogWatch:
    """Looks for a record in the log's newest bytes whenever the file changed."""

    def __init__(self, path):
        self.path = path
        self.seen = None

    def changed(self):
        try:
            st = os.stat(self.path)
        except FileNotFoundError:
            return False
        key = (st.st_ino, st.st_size, st.st_mtime_ns)
        if key == self.seen:
            return False
        self.seen = key
        return True

    def tail_has(self, text, tail=65536):
        try:
            with open(self.path, "rb") as f:
                f.seek(max(0, os.fstat(f.fileno()).st_size - tail))
                return text.encode() in f.read()
        except FileNotFoundError:
            return False


def sample_syscall(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            word = f.read().split(" ", 1)[0]
        return int(word) if word.isdigit() else None
    except (OSError, ValueError):
        return None


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def check(tree, log_path, matches, files):
    """Returns the summary, the number of logged removals, and the problems."""
    problems = []
    left = kept = 0
    for folder, _, names in os.walk(tree):
        for name in names:
            if is_match(name):
                left += 1
            else:
                kept += 1
    if left:
        problems.append("%d matches are still in the tree" % left)
    if kept != files - matches:
        problems.append("%d files kept, expected %d" % (kept, files - matches))

    with open(log_path, "rb") as f:
        raw = f.read()
    lines = raw.decode("utf-8", "replace").split("\r\n")
    summaries = [ln for ln in lines if SUMMARY in ln]
    summary = summaries[0].split(">", 1)[1].strip() if summaries else ""
    if not summary.startswith("%d Files " % matches):
        problems.append("summary says %r, expected %d files" % (summary, matches))
    removed = [ln.split(DELETED + ">", 1)[1].strip()
               for ln in lines if DELETED + ">" in ln]
    prefix = tree.rstrip("/") + "/"
    wrong = [p for p in removed if not p.startswith(prefix) or not is_match(os.path.basename(p))]
    if wrong:
        problems.append("%d logged removals are no match of the tree, e.g. %r" % (len(wrong), wrong[0]))
    if len(set(removed)) != len(removed):
        problems.append("%d removals are logged twice" % (len(removed) - len(set(removed))))
    # The log keeps its newest records within its bound: every removal must be
    # there unless the older ones had to make room.
    if len(removed) != matches and len(raw) < LOG_BOUND - 1000:
        problems.append("%d removals logged of %d, with the log at %d bytes"
                        % (len(removed), matches, len(raw)))
    errors = sum(1 for ln in lines if " Error deleting file " in ln)
    if errors:
        problems.append("%d removal errors logged" % errors)
    return summary, len(removed), problems


def main():
    program, tree, scratch, popups, matches, files = sys.argv[1:7]
    tree = os.path.abspath(tree)
    matches, files = int(matches), int(files)
    env, log_path = prepare(scratch, tree, int(popups))
    log = LogWatch(log_path)
    # An access time older than the modification time is updated by the next
    # read even under relatime: that read is the run opening the tree.
    st = os.stat(tree)
    os.utime(tree, ns=(st.st_mtime_ns - 1_000_000_000, st.st_mtime_ns))
    atime = os.stat(tree).st_atime_ns
    times = {}
    output = open(os.path.join(scratch, "program.out"), "wb")

    t0 = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    pid = proc.pid
    deadline = t0 + float(os.environ.get("BENCH_PROGRAM_TIMEOUT", "900"))
    usage = walk_usage = (0.0, 0.0)
    hwm = 0
    while True:
        now = time.monotonic()
        if proc.poll() is not None:
            sys.exit("program ended early (status %s); its output is in %s/program.out"
                     % (proc.returncode, scratch))
        if "walk" not in times and now > t0 + 60:
            proc.kill()
            sys.exit("the program did not begin its run within 60 s of its start")
        if now > deadline:
            proc.kill()
            sys.exit("no summary record in %s within the time allowed" % log_path)
        if "walk" not in times and os.stat(tree).st_atime_ns != atime:
            times["walk"] = now
            walk_usage = cpu_seconds(pid)
        if "walk" in times and "first" not in times and sample_syscall(pid) == UNLINKAT:
            times["first"] = now
        if log.changed():
            if "ready" not in times and log.tail_has(STARTED):
                times["ready"] = now
            if log.tail_has(SUMMARY):
                # Taken at once, before the program goes on to its next countdown.
                usage, hwm = cpu_seconds(pid), peak_kb(pid)
                times["seconds"] = now
                break
        time.sleep(0.002 if "first" not in times else 0.005)

    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        sys.exit("the program did not end within 120 s of SIGTERM")
    output.close()

    for key in ("ready", "walk", "first", "seconds"):
        print("%s %s" % (key, "%.3f" % (times[key] - t0) if key in times else "-"))
    print("cpu %.2f %.2f" % usage)
    print("walk_cpu %.2f %.2f" % walk_usage)
    print("hwm_kb %d" % hwm)
    summary, logged, problems = check(tree, log_path, matches, files)
    if problems:
        sys.exit("; ".join(problems))
    count, _, rest = summary.partition(" Files with together ")
    print("%s files, %s bytes; %d removals logged" % (count, rest.split(" ", 1)[0], logged))


if __name__ == "__main__":
    main()
