#!/usr/bin/env python3
"""Interrupts the suite at random moments and counts what an interrupt leaves.

Each run starts the suite built against the faulty stand-in tool
(hook_chain_faulty) with a random mix of hanging, slow and failing tools,
thread counts and report formats, and sends it SIGINT, SIGTERM or SIGHUP
after a random delay. Afterwards it counts:

  homes     sandbox homes left in the run's own temporary directory;
  tools     tool processes of the run still running (found by a variable
            that only the run's processes carry);
  reported  runs whose standard output or error grew after the signal with
            anything but what a test that ended on its own writes (a
            passing result or the next test's start, which only raced the
            signal; those runs are counted apart).

The sizes of standard output and error are taken just before the signal is
sent; whatever follows them is shown. (A result written in the moment
between the signal and the start of the end would be allowed; stopping the
suite with SIGSTOP to take the sizes would widen that moment to a race of
every thread at SIGCONT, so it is not done.)

Usage: soak_interrupts.py [--runs N] [--seed S] [--exe PATH] [--keep]
(Linux only; run it at low priority, e.g. under nice.)
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAULTS = ["", "", "check_exit_1", "killed_by_signal", "exits_before_reading", "idle_no_idle_ready",
          "check_keeps_has_messages", "check_loops_has_messages", "deliver_disk_full"]
SUBCOMMANDS = ["hook-check", "hook-idle", "deliver"]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


# What a test that ended on its own can write: its passing result (or the
# rest of it, when the signal came in the middle of the line), or the next
# test's start. The end never causes these (a test whose tool the end
# stops fails), so when they follow the signal they only raced it in the
# moment before the end began; anything else after the signal is a fault.
BENIGN = re.compile(r"(test \S+ \.\.\. )?ok\n|test \S+ \.\.\. |\.|"
                    r'\{ "type": "test", "event": "started", "name": "[^"\n]*" \}\n|'
                    r'\{ "type": "test", "name": "[^"\n]*", "event": "ok"[^\n]*\n')


def caused_by_the_end(after):
    return BENIGN.sub("", after) != ""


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


def one_run(exe, rng, index, keep):
    base = tempfile.mkdtemp(prefix="soak")
    tmp, pids = os.path.join(base, "tmp"), os.path.join(base, "pids")
    os.mkdir(tmp)
    os.mkdir(pids)
    marker = f"SOAK_RUN={os.getpid()}-{index}"
    hang = [c for c in SUBCOMMANDS if rng.random() < 0.35]
    env = dict(os.environ, TMPDIR=tmp, FAULTY_VORN_PIDS=pids, FAULTY_VORN_HANG=",".join(hang),
               FAULTY_VORN_FAULT=rng.choice(FAULTS), HOOKRUN_BOOTSTRAP="1",
               HOOKRUN_NOCAPTURE="1" if rng.random() < 0.2 else "0", HOOKRUN_BACKTRACE="0")
    env[marker.split("=")[0]] = marker.split("=")[1]
    if rng.random() < 0.5:
        env["FAULTY_VORN_DELAY_MS"] = str(rng.choice([20, 50, 100, 200, 400]))
    args = [exe, "--test-threads", str(rng.choice([1, 2, 3, 4, 7, 8]))]
    args += rng.choice([[], [], ["-q"], ["-Z", "unstable-options", "--format", "json"],
                        ["-Z", "unstable-options", "--format", "junit"]])
    if rng.random() < 0.2:
        args += ["--logfile", os.path.join(base, "log")]
    sig = rng.choice(SIGNALS)
    delay = rng.uniform(0.0, 1.2)
    out_path, err_path = os.path.join(base, "out"), os.path.join(base, "err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen(args, stdout=out, stderr=err, env=env, start_new_session=True,
                                preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in SIGNALS])
        time.sleep(delay)
        # The sizes just before the signal: output is written straight to the
        # files, so what comes after them came after the signal (or in the
        # few microseconds between the two calls).
        out_before, err_before = os.path.getsize(out_path), os.path.getsize(err_path)
        finished_first = proc.poll() is not None
        if not finished_first:
            os.kill(proc.pid, sig)
        try:
            status = proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            status = "hung"
    # Ended on its own between the look and the signal: the signal met a
    # process that had already exited.
    if not finished_first and status in (0, 101):
        finished_first = True
    result = {"index": index, "signal": sig.name, "delay": round(delay, 3), "status": status,
              "finished_first": finished_first, "args": args[1:],
              "env": {k: env[k] for k in ("FAULTY_VORN_HANG", "FAULTY_VORN_FAULT", "HOOKRUN_NOCAPTURE")
                      if env.get(k)} | ({"FAULTY_VORN_DELAY_MS": env["FAULTY_VORN_DELAY_MS"]}
                                        if "FAULTY_VORN_DELAY_MS" in env else {})}
    result["homes"] = os.listdir(tmp)
    # SIGKILL is immediate, but give the kernel a moment to take a group down.
    tools = processes_with(marker)
    for _ in range(100):
        if not tools:
            break
        time.sleep(0.01)
        tools = processes_with(marker)
    result["tools"] = tools
    for pid in tools:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    if not finished_first:
        with open(out_path, "rb") as f:
            after_out = f.read()[out_before:]
        with open(err_path, "rb") as f:
            after_err = f.read()[err_before:]
        result["after"] = (after_out + after_err).decode("utf-8", "replace")
        result["expected_status"] = -sig
    else:
        result["after"] = ""
    if keep:
        result["dir"] = base
    else:
        shutil.rmtree(base, ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--exe", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                      "build", "release", "selftests", "hook_chain_faulty"))
    parser.add_argument("--keep", action="store_true", help="keep each run's folder")
    opts = parser.parse_args()
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    counts = {s.name: 0 for s in SIGNALS}
    homes = tools = reported = raced = finished = wrong_status = 0
    for i in range(opts.runs):
        r = one_run(os.path.abspath(opts.exe), rng, i, opts.keep)
        counts[r["signal"]] += 1
        bad = []
        if r["homes"]:
            homes += len(r["homes"])
            bad.append(f"homes left {r['homes']}")
        if r["tools"]:
            tools += len(r["tools"])
            bad.append(f"tools left {r['tools']}")
        if r["finished_first"]:
            finished += 1
        elif r["status"] != r["expected_status"]:
            wrong_status += 1
            bad.append(f"status {r['status']}")
        if r["after"] and caused_by_the_end(r["after"]):
            reported += 1
            bad.append("reported after the signal: " + repr(r["after"][:600]))
        elif r["after"]:
            raced += 1
            print(f"run {i}: a test that ended on its own raced the signal: {r['after']!r}", flush=True)
        if bad:
            print(f"run {i} ({r['signal']} after {r['delay']} s, {r['args']}, {r['env']}): " + "; ".join(bad),
                  flush=True)
    print(f"seed {seed}: {opts.runs} runs ({', '.join(f'{k} {v}' for k, v in counts.items())}); "
          f"{finished} ended before the signal; homes left {homes}; tools left {tools}; "
          f"runs with a report after the signal {reported} (and {raced} where a passing result raced "
          f"the signal); other exit status {wrong_status}")
    return 0 if homes == tools == reported == wrong_status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
