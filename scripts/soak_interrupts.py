#!/usr/bin/env python3
"""Interrupts the suite at random moments and counts what an interrupt leaves.

Each run starts the suite built against the faulty stand-in tool
(hook_chain_faulty) with a random mix of hanging, slow and failing tools (the
faults are the ones `faulty_vorn --list-faults` names), thread counts and
report formats, and sends it a signal after a random delay. Afterwards it
counts:

  status    runs that did not end as the signal ends them: on Linux by the
            signal itself; under Wine (--wine), where SIGINT reaches the
            program as CTRL_C_EVENT, with 0xC000013A, which a Unix parent
            sees as 58;
  started   under Wine, runs that started no tool (see Wine.wait_for_start);
  homes     sandbox homes left in the run's temporary folder (on Linux one
            of the run's own; under Wine the prefix's, which only one run at
            a time uses);
  tools     tool processes of the run still running (found by a variable
            that only the run's processes carry); on Linux also every
            process that reached the soak as their subreaper (it makes
            itself one), so one that cleared its environment and left its
            session is found too; under Wine, apart from them, Wine's own
            leftovers (see Wine.never_loaded), which are shown and ended but
            not counted as faults;
  reported  runs judged in full (see below) whose standard output or
            error grew after the signal with anything but what a test that
            ended on its own writes (a passing result or the next test's
            start, which only raced the signal; those runs are counted
            apart).

A run counts as finished before the signal only if its whole summary was in
its output before the signal was sent; such a run may end with 0 or 101. A
run that ends with 0 or 101 without that summary is a fault: a handler that
reported and exited instead of ending by the signal.

On Linux the suite knows of a signal from the moment it is sent (it stays
pending until the suite's watch takes it), so every run is judged so. A
Windows program learns of Ctrl-C only when its console handler runs, on a
thread the system starts in it a moment later (under Wine some
milliseconds after the SIGINT); whatever ends on its own in that moment
reports as it would have without the signal, a failing test or the whole
summary too. So under Wine half the runs hang every tool: there no test can
end but by the signal, and they are judged as on Linux. In the others what
follows the signal is shown but not counted, and 0 or 101 is the status of a
run whose whole summary is out by its end.

The sizes of standard output and error are taken just before the signal is
sent; whatever follows them is shown. (A result written in the moment
between the sizes and the signal would be taken for one after it; stopping
the suite with SIGSTOP to take the sizes would widen that moment to a race of
every thread at SIGCONT, so it is not done.)

Usage: soak_interrupts.py [--runs N] [--seed S] [--exe PATH] [--faulty-vorn PATH]
                          [--wine COMMAND] [--max-seconds S] [--keep] [--replay N]
                          [--delay LOW HIGH]
On Linux; run it at low priority, e.g. under nice. --wine runs the Windows
build through COMMAND (e.g. "${WINE[*]}" after scripts/wine_env.sh's
wine_build_and_start), in the prefix WINEPREFIX names, whose Temp folder
only the soak may use while it runs.
"""
import argparse
import ctypes
import glob
import itertools
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SUBCOMMANDS = ["hook-check", "hook-idle", "deliver"]
# The terminal's and the service manager's signals, and some of the others
# that end a program by default; not the ones whose default also dumps core
# (SIGQUIT, SIGXCPU), which would leave a core file where a core goes.
LINUX_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM,
                 signal.SIGPROF]
# STATUS_CONTROL_C_EXIT, as a Unix parent of the Wine process sees it (its
# low byte).
WINE_CONTROL_C_STATUS = 0xC000013A & 0xFF
# How long a run may take to end after the signal before it counts as hung.
END_LIMIT_SECONDS = 60
# Tells apart the processes of each run made, also when one plan runs again.
RUN_SERIAL = itertools.count()


# What a test that ended on its own can write: its passing result (or the
# rest of it, when the signal came in the middle of the line), or the next
# test's start. The end never causes these (a test whose tool the end
# stops fails), so when they follow the signal they only raced it in the
# moment before the end began; anything else after the signal is a fault.
BENIGN = re.compile(r"(test \S+ \.\.\. )?ok\r?\n|test \S+ \.\.\. |\.|"
                    r'\{ "type": "test", "event": "started", "name": "[^"\n]*" \}\r?\n|'
                    r'\{ "type": "test", "name": "[^"\n]*", "event": "ok"[^\n]*\n')

# The report formats a run is given (pretty twice as often as each other):
# pretty, terse, JSON lines, JUnit.
REPORTS = [[], ["-q"], ["-Z", "unstable-options", "--format", "json"],
           ["-Z", "unstable-options", "--format", "junit"]]

# The last thing each report writes: the summary line of the pretty and terse
# reports, the suite's last JSON line, the end of the JUnit document.
SUMMARY = re.compile(rb"\ntest result: (ok|FAILED)\. [^\n]* finished in [0-9.]+s\r?\n\r?\n|"
                     rb'\{ "type": "suite", "event": "(ok|failed)"[^\n]*\}\r?\n|'
                     rb"</testsuites>\r?\n")


def caused_by_the_end(after):
    return BENIGN.sub("", after) != ""


def summary_complete(out):
    return SUMMARY.search(out) is not None


def processes_with(marker):
    """Pids of live processes (not zombies) whose environment holds marker."""
    found = []
    needle = marker.encode()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if needle not in f.read():
                    continue
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        state = stat[stat.rfind(b")") + 2:stat.rfind(b")") + 3]
        if state not in (b"Z", b"X"):
            found.append(int(name))
    return found


PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Every orphan among the soak's descendants then becomes its child, not
    init's: whatever a run left reaches the soak, whatever it did to its
    environment, process group or session."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"soak: prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(ctypes.get_errno())}")


def own_children():
    """The soak's children, as the kernel lists them per thread, each with
    whether it still runs (a zombie has ended)."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as f:
                pids = [int(p) for p in f.read().split()]
        except OSError:
            continue
        for pid in pids:
            try:
                with open(f"/proc/{pid}/stat", "rb") as f:
                    stat = f.read()
            except OSError:
                continue
            found.append((pid, stat[stat.rfind(b")") + 2:stat.rfind(b")") + 3] not in (b"Z", b"X")))
    return found


def orphans_left(grace_seconds):
    """What reached the soak from a run that has ended and still runs after
    a bounded grace; every such process, and those that ended, is then
    ended and reaped, so none counts twice."""
    deadline = time.monotonic() + grace_seconds
    running = [pid for pid, alive in own_children() if alive]
    while running and time.monotonic() < deadline:
        time.sleep(0.01)
        running = [pid for pid, alive in own_children() if alive]
    named = [(pid, command_line(pid)) for pid in running]
    for _ in range(100):
        children = own_children()
        if not children:
            break
        for pid, _alive in children:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass
    return named


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "(gone)"


def tools_left(marker, grace_seconds):
    """The run's processes still there after a bounded grace (an end by
    SIGKILL, or Wine's server ending a job, takes a moment to land)."""
    deadline = time.monotonic() + grace_seconds
    tools = processes_with(marker)
    while tools and time.monotonic() < deadline:
        time.sleep(0.01)
        tools = processes_with(marker)
    return tools


class Linux:
    """The Linux build: each run has a temporary folder of its own."""

    name = "linux"
    signals = LINUX_SIGNALS
    threads = [1, 2, 3, 4, 7, 8]
    delay = (0.0, 1.2)
    tools_grace = 1.0

    def __init__(self, exe):
        self.exe = exe

    def command(self):
        return [self.exe]

    def path(self, unix_path):
        return unix_path

    def temp_entries(self, tmp):
        return set(os.listdir(tmp))

    def temp_env(self, tmp):
        return {"TMPDIR": tmp}

    def expected_status(self, sig):
        return -sig

    def holds_every_tool(self, _rng):
        # The suite knows of a signal as soon as it is sent: every run is
        # judged in full.
        return False

    def judged_in_full(self, _held):
        return True

    def wait_for_start(self, _proc, _homes):
        # From its first instruction on, a signal must end the run as it
        # ends any process.
        return True

    def never_loaded(self, _cmdline):
        return False


class Wine:
    """The Windows build under Wine: homes land in the prefix's Temp folder."""

    name = "windows"
    signals = [signal.SIGINT]
    threads = [1, 2, 7]
    delay = (0.5, 3.0)
    tools_grace = 10.0

    def __init__(self, exe, wine):
        self.exe = exe
        self.wine = wine
        prefix = os.environ.get("WINEPREFIX")
        if not prefix:
            sys.exit("soak: --wine needs WINEPREFIX (source scripts/wine_env.sh and start its server)")
        temps = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "Temp"))
        if len(temps) != 1:
            sys.exit(f"soak: cannot find the one Temp folder of {prefix}: {temps}")
        self.temp = temps[0]
        # Wine's server and services are started here, persistent and with
        # nothing of a run's: started by a run, they would carry its marker
        # (and be counted as its tools) and hold its output open.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(["wineserver", "-p"], check=False, **quiet)
        subprocess.run(self.wine + ["cmd", "/c", "exit"], check=False, timeout=END_LIMIT_SECONDS, **quiet)

    def command(self):
        return self.wine + [self.exe]

    def path(self, unix_path):
        # Wine's Z: drive is the Unix root.
        return "Z:" + unix_path.replace("/", "\\")

    def temp_entries(self, _tmp):
        return set(os.listdir(self.temp))

    def temp_env(self, _tmp):
        # Not TMPDIR: Wine finds its server's socket under it, and a run
        # that finds none starts a server (and services) of its own.
        return {}

    def expected_status(self, _sig):
        return WINE_CONTROL_C_STATUS

    def holds_every_tool(self, rng):
        return rng.random() < 0.5

    def judged_in_full(self, held):
        # Only where no test can end in the moment before the handler runs.
        return held

    def never_loaded(self, cmdline):
        # A process that Wine's server ended before its Unix side had
        # reached the server (a tool ended while it was starting a child of
        # its own): the server never learnt its Unix pid, so nothing ends
        # it, and it waits for the server's answer for good, never having
        # run a Windows instruction; it still shows the loader's command
        # line, which the loader replaces once the program is loaded.
        # Windows has no such state.
        loader = os.path.basename(cmdline.split(" ", 1)[0])
        return loader in ("wine", "wine64", "wine-preloader", "wine64-preloader")

    def wait_for_start(self, proc, homes):
        # Wine ends a program with status 0 on SIGINT until the program has
        # a console handler of its own (also while it still loads it), so
        # the delay counts from the first tool the suite starts, long after
        # its handler is in place. Bounded only so that a run that starts
        # nothing fails instead of hanging the soak.
        deadline = time.monotonic() + END_LIMIT_SECONDS
        while not os.listdir(homes) and proc.poll() is None:
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)
        return True


# Faults that plant Unix symbolic links in the home (through Z:\bin\ln
# under Wine). Windows code cannot see such a link as a link under Wine, so
# no removal there can take the home apart (a limit of Wine that Windows has
# not); the Wine soak leaves them out.
UNIX_LINK_FAULTS = {"cache_links_out", "cache_links_within", "cache_dev_zero", "spool_links_out",
                    "perch_links_out"}


def fault_names(build, faulty_vorn):
    """The faults the stand-in knows, from the stand-in itself."""
    try:
        listed = subprocess.run(build.command()[:-1] + [faulty_vorn, "--list-faults"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=END_LIMIT_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as e:
        sys.exit(f"soak: cannot list the faults of {faulty_vorn}: {e}")
    names = listed.stdout.decode("utf-8", "replace").split()
    if listed.returncode != 0 or not names:
        sys.exit(f"soak: {faulty_vorn} --list-faults gave status {listed.returncode} and "
                 f"{len(names)} names: {listed.stderr.decode('utf-8', 'replace')[-600:]}")
    return names


def plan_run(build, faults, rng, hold_rng, delay_range):
    """What one run is made of, drawn from the two generators alone, so that
    the plans of a seed can be drawn again to replay one of its runs
    (--replay). Whether every tool hangs comes from a stream of its own, so
    the other draws of a seed are those it gave before there was a choice."""
    hang = [c for c in SUBCOMMANDS if rng.random() < 0.35]
    # No fault at all in about one run in five.
    fault = rng.choice(faults) if rng.random() < 0.8 else ""
    env = {"FAULTY_VORN_HANG": ",".join(hang), "FAULTY_VORN_FAULT": fault,
           "HOOKRUN_NOCAPTURE": "1" if rng.random() < 0.2 else "0"}
    if rng.random() < 0.5:
        env["FAULTY_VORN_DELAY_MS"] = str(rng.choice([20, 50, 100, 200, 400]))
    args = ["--test-threads", str(rng.choice(build.threads))]
    args += rng.choice([[]] + REPORTS)
    logfile = rng.random() < 0.2
    sig = rng.choice(build.signals)
    delay = rng.uniform(*delay_range)
    held = build.holds_every_tool(hold_rng)
    if held:
        env.update(FAULTY_VORN_HANG=",".join(SUBCOMMANDS), FAULTY_VORN_FAULT="")
    return {"env": env, "args": args, "logfile": logfile, "signal": sig, "delay": delay,
            "in_full": build.judged_in_full(held)}


def one_run(build, plan, index, keep):
    base = tempfile.mkdtemp(prefix="soak")
    tmp, pids, homes = (os.path.join(base, name) for name in ("tmp", "pids", "homes"))
    for folder in (tmp, pids, homes):
        os.mkdir(folder)
    marker = f"SOAK_RUN={os.getpid()}-{next(RUN_SERIAL)}"
    env = dict(os.environ, **build.temp_env(tmp), **plan["env"], FAULTY_VORN_PIDS=build.path(pids),
               FAULTY_VORN_HOMES=build.path(homes), HOOKRUN_BOOTSTRAP="1", HOOKRUN_BACKTRACE="0")
    env[marker.split("=")[0]] = marker.split("=")[1]
    args = list(plan["args"])
    if plan["logfile"]:
        args += ["--logfile", build.path(os.path.join(base, "log"))]
    sig, delay = plan["signal"], plan["delay"]
    temp_before = build.temp_entries(tmp)
    out_path, err_path = os.path.join(base, "out"), os.path.join(base, "err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen(build.command() + args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                env=env, cwd=base, start_new_session=True,
                                preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in LINUX_SIGNALS])
        started = build.wait_for_start(proc, homes)
        time.sleep(delay)
        # The output just before the signal: it is written straight to the
        # files, so what comes after it came after the signal (or in the few
        # microseconds between the two calls).
        with open(out_path, "rb") as f:
            out_before = f.read()
        err_before = os.path.getsize(err_path)
        finished_first = summary_complete(out_before)
        ended_early = proc.poll() is not None
        if not ended_early:
            os.kill(proc.pid, sig)
        try:
            status = proc.wait(timeout=END_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            status = "hung"
    result = {"index": index, "signal": sig.name, "delay": round(delay, 3), "status": status,
              "finished_first": finished_first, "started": started, "args": args,
              "in_full": plan["in_full"],
              "env": {k: env[k] for k in ("FAULTY_VORN_HANG", "FAULTY_VORN_FAULT", "HOOKRUN_NOCAPTURE",
                                          "FAULTY_VORN_DELAY_MS") if env.get(k)}}
    result["homes"] = sorted(build.temp_entries(tmp) - temp_before)
    tools = tools_left(marker, build.tools_grace)
    named = [(pid, command_line(pid)) for pid in tools]
    result["tools"] = [f"{pid} {line}" for pid, line in named if not build.never_loaded(line)]
    result["never_loaded"] = [f"{pid} {line}" for pid, line in named if build.never_loaded(line)]
    for pid in tools:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if build.name == "linux":
        result["tools"] += [f"{pid} {line}" for pid, line in orphans_left(build.tools_grace)
                            if pid not in tools]
    if finished_first:
        result["after"] = ""
        result["allowed_status"] = (0, 101, build.expected_status(sig))
    else:
        with open(out_path, "rb") as f:
            out_whole = f.read()
        with open(err_path, "rb") as f:
            after_err = f.read()[err_before:]
        result["after"] = (out_whole[len(out_before):] + after_err).decode("utf-8", "replace")
        if ended_early:
            # Ended before the signal without its summary: whatever the
            # status, the run did not finish.
            result["allowed_status"] = ()
        elif plan["in_full"] or not summary_complete(out_whole):
            result["allowed_status"] = (build.expected_status(sig),)
        else:
            # Finished in the moment before the program learnt of the signal.
            result["allowed_status"] = (0, 101, build.expected_status(sig))
    if keep:
        result["dir"] = base
    else:
        shutil.rmtree(base, ignore_errors=True)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--exe", help="the suite built against the faulty stand-in (default: the "
                        "release build's, or with --wine the Windows build's)")
    parser.add_argument("--faulty-vorn", help="the faulty stand-in (default: beside --exe)")
    parser.add_argument("--wine", help="run the Windows build through this command, e.g. \"wine64\"")
    parser.add_argument("--max-seconds", type=float, default=None,
                        help="start no run after this many seconds (the runs done are counted)")
    parser.add_argument("--keep", action="store_true", help="keep each run's folder")
    parser.add_argument("--delay", type=float, nargs=2, metavar=("LOW", "HIGH"), default=None,
                        help="send the signal between LOW and HIGH seconds after the start (under "
                        "Wine after the first tool's start); the other draws of a seed stay as "
                        "they are")
    parser.add_argument("--replay", type=int, metavar="N", default=None,
                        help="make every run as run N of --seed was made (its faults, threads, "
                        "report and delay; not its timing)")
    opts = parser.parse_args()
    if opts.wine:
        exe = opts.exe or os.path.join(here, "..", "build", "windows", "bin", "hook_chain_faulty.exe")
        build = Wine(os.path.abspath(exe), shlex.split(opts.wine))
        faulty_vorn = opts.faulty_vorn or os.path.join(os.path.dirname(exe), "faulty_vorn.exe")
    else:
        exe = opts.exe or os.path.join(here, "..", "build", "release", "selftests", "hook_chain_faulty")
        build = Linux(os.path.abspath(exe))
        faulty_vorn = opts.faulty_vorn or os.path.join(os.path.dirname(exe), "faulty_vorn")
    if not opts.wine:
        become_subreaper()
    faults = fault_names(build, os.path.abspath(faulty_vorn))
    if opts.wine:
        faults = [f for f in faults if f not in UNIX_LINK_FAULTS]
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    hold_rng = random.Random(f"hold {seed}")
    delay_range = tuple(opts.delay) if opts.delay else build.delay
    if opts.replay is not None:
        if opts.seed is None:
            sys.exit("soak: --replay needs the --seed of the run")
        for _ in range(opts.replay):
            plan_run(build, faults, rng, hold_rng, delay_range)
        replayed = plan_run(build, faults, rng, hold_rng, delay_range)
        schedule = ((opts.replay, replayed) for _ in range(opts.runs))
    else:
        schedule = ((i, plan_run(build, faults, rng, hold_rng, delay_range))
                    for i in range(opts.runs))
    counts = {s.name: 0 for s in build.signals}
    runs = failed = homes = tools = reported = raced = finished = wrong_status = in_full = 0
    never_loaded = 0
    started = time.monotonic()
    for i, plan in schedule:
        if opts.max_seconds is not None and time.monotonic() - started > opts.max_seconds:
            break
        r = one_run(build, plan, i, opts.keep)
        runs += 1
        in_full += r["in_full"]
        counts[r["signal"]] += 1
        bad = []
        if r["homes"]:
            homes += len(r["homes"])
            bad.append(f"homes left {r['homes']}")
        if r["never_loaded"]:
            never_loaded += len(r["never_loaded"])
            print(f"run {i}: left by Wine, never loaded: {r['never_loaded']}", flush=True)
        if r["tools"]:
            tools += len(r["tools"])
            bad.append(f"tools left {r['tools']}")
        if not r["started"]:
            bad.append("started no tool")
        if r["finished_first"]:
            finished += 1
        if r["status"] not in r["allowed_status"]:
            wrong_status += 1
            bad.append(f"status {r['status']}" + ("" if r["finished_first"] else " without a complete summary"))
        if r["after"] and r["in_full"] and caused_by_the_end(r["after"]):
            reported += 1
            bad.append("reported after the signal: " + repr(r["after"][:600]))
        elif r["after"]:
            raced += 1
            print(f"run {i}: a test that ended on its own raced the signal: {r['after'][:600]!r}", flush=True)
        if bad:
            failed += 1
            print(f"run {i} ({r['signal']} after {r['delay']} s, {r['args']}, {r['env']}"
                  + (f", kept in {r['dir']}" if "dir" in r else "") + "): " + "; ".join(bad), flush=True)
    print(f"soak ({build.name}) seed {seed}: {runs} runs ({', '.join(f'{k} {v}' for k, v in counts.items())}); "
          f"{in_full} judged in full; {runs - failed} clean, {failed} with a fault; "
          f"{finished} finished before the signal; homes left {homes}; tools left {tools} "
          f"(and {never_loaded} left by Wine, never loaded); "
          f"runs with a report after the signal {reported} (and {raced} where a test that ended on "
          f"its own raced the signal); other exit status {wrong_status}")
    if runs == 0:
        print("soak: no run was made", file=sys.stderr)
        return 1
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
