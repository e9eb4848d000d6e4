#!/usr/bin/env python3
"""Runs two builds through the same command lines and compares every byte.

For a change that must not change what the programs write: the suite, the
suite against the faulty stand-in and the runner's sample suite are run
with the same arguments and environment from each build, in every report
format (pretty, terse, JSON lines, JUnit, listings, the log file, help and
option errors), and their standard output, standard error, log file and
exit status are compared. What differs from run to run is masked first:
thread ids, times, the names of sandbox homes, and each build's own path
and that of its sources (BUILD is taken to be SOURCES/build/PRESET).
Parallel runs are compared with their lines sorted.

Usage: compare_report_bytes.py OLD_BUILD NEW_BUILD [--show N]
  e.g. compare_report_bytes.py /tmp/before/build/release build/release
Exits with 1 when a case differs, naming each and showing both sides from
the first line that differs.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

UNSTABLE = ["-Z", "unstable-options"]
BOOT = {"HOOKRUN_BOOTSTRAP": "1"}
FORMATS = {
    "pretty": [],
    "terse": ["-q"],
    "json": UNSTABLE + ["--format", "json"],
    "junit": UNSTABLE + ["--format", "junit"],
}


def cases():
    """(label, program, args, env, sort lines) for every command line."""
    out = []
    for fmt, args in FORMATS.items():
        out.append((f"suite list {fmt}", "suite", args + ["--list"], BOOT, False))
        out.append((f"suite run {fmt}", "suite", args + ["--test-threads", "1"], BOOT, False))
        out.append((f"suite log {fmt}", "suite", args + ["--test-threads", "1", "--logfile", "$LOG"],
                    BOOT, False))
        for fault in ["check_exit_1", "idle_no_idle_ready", "crashes", "check_deletes_row"]:
            out.append((f"faulty {fault} {fmt}", "faulty", args + ["--test-threads", "1"],
                        {**BOOT, "FAULTY_VORN_FAULT": fault}, False))
        for registry in ["pass", "mixed", "unicode", "empty", "one"]:
            out.append((f"sample {registry} {fmt}", "sample", args + ["--test-threads", "1"],
                        {**BOOT, "HOOK_SAMPLE_REGISTRY": registry}, False))
            out.append((f"sample {registry} list {fmt}", "sample", args + ["--list"],
                        {**BOOT, "HOOK_SAMPLE_REGISTRY": registry}, False))
        out.append((f"sample mixed show-output {fmt}", "sample",
                    args + ["--test-threads", "1", "--show-output"],
                    {**BOOT, "HOOK_SAMPLE_REGISTRY": "mixed"}, False))
        out.append((f"sample mixed report-time {fmt}", "sample",
                    args + UNSTABLE * (fmt in ("pretty", "terse")) + ["--test-threads", "1", "--report-time"],
                    {**BOOT, "HOOK_SAMPLE_REGISTRY": "mixed"}, False))
        out.append((f"suite parallel {fmt}", "suite", args + ["--test-threads", "4"], BOOT, True))
        # Its tests fail only when all of them run at once.
        out.append((f"sample together {fmt}", "sample", args + ["--test-threads", "6"],
                    {**BOOT, "HOOK_SAMPLE_REGISTRY": "together"}, True))
    out += [
        ("suite help", "suite", ["--help"], {}, False),
        ("suite filter", "suite", ["hook_check", "--test-threads", "1"], {}, False),
        ("suite exact", "suite", ["--exact", "hook_idle_sets_idle_ready"], {}, False),
        ("suite skip", "suite", ["--skip", "idle", "--test-threads", "1"], {}, False),
        ("suite ignored", "suite", ["--ignored"], {}, False),
        ("suite include-ignored", "suite", ["--include-ignored", "--test-threads", "1"], {}, False),
        ("suite bench", "suite", ["--bench"], {}, False),
        ("suite seed 42", "suite", UNSTABLE + ["--shuffle-seed", "42", "--test-threads", "1"], BOOT, False),
        ("suite bad option", "suite", ["--foo=1"], {}, False),
        ("suite bad threads", "suite", ["--test-threads", "0"], {}, False),
        ("suite threads setting", "suite", [], {"HOOKRUN_TEST_THREADS": "x"}, False),
        ("suite unstable refused", "suite", ["--fail-fast"], {}, False),
        ("suite time setting", "suite", UNSTABLE + ["--report-time"],
         {**BOOT, "HOOKRUN_INTEGRATION_TIME": "5"}, False),
        ("suite settings of its own", "suite", [], {"HOOKRUN_KEEP_FAILED": "2"}, False),
        ("suite colour", "suite", ["--color", "always", "--exact", "hook_idle_sets_idle_ready"],
         {"TERM": "xterm-256color"}, False),
        ("faulty fail-fast", "faulty", UNSTABLE + ["--fail-fast", "--test-threads", "1"],
         {**BOOT, "FAULTY_VORN_FAULT": "check_exit_1"}, False),
        ("faulty no-capture", "faulty", ["--no-capture", "--test-threads", "1"],
         {"FAULTY_VORN_FAULT": "check_exit_1"}, False),
        ("faulty colour", "faulty", ["--color", "always", "--test-threads", "1"],
         {"FAULTY_VORN_FAULT": "idle_no_idle_ready", "TERM": "xterm-256color"}, False),
        ("faulty trace", "faulty", ["--test-threads", "1"],
         {"FAULTY_VORN_FAULT": "check_exit_1", "HOOKRUN_TRACE": "1"}, False),
        ("sample fail-fast", "sample", UNSTABLE + ["--fail-fast", "--test-threads", "2"],
         {**BOOT, "HOOK_SAMPLE_REGISTRY": "fail_fast"}, False),
        ("sample many", "sample", ["--test-threads", "1"],
         {"HOOK_SAMPLE_REGISTRY": "many", "HOOK_SAMPLE_COUNT": "25"}, False),
        ("sample invalid argument", "sample", ["\udcff"], {}, False),
    ]
    return out


PROGRAMS = {
    "suite": "tests/hook_chain",
    "faulty": "selftests/hook_chain_faulty",
    "sample": "selftests/engine_sample_suite",
}

NOTE = re.compile(rb"note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a "
                  rb"backtrace(\\n|\n|\]\]>&#xA;<!\[CDATA\[)")
MASKS = [
    (re.compile(rb"' \(\d+\) panicked"), b"' (#) panicked"),
    (re.compile(rb"finished in \d+\.\d+s"), b"finished in #s"),
    (re.compile(rb"<\d+\.\d+s>"), b"<#s>"),
    (re.compile(rb'"exec_time": [0-9.e+-]+'), b'"exec_time": #'),
    (re.compile(rb'time="[0-9.e+-]+"'), b'time="#"'),
    (re.compile(rb"\.tmp[A-Za-z0-9]{6}"), b".tmp######"),
    (re.compile(rb"\b\d+ ms\b"), b"# ms"),
]


def run(build, case, tmp):
    label, program, args, env, sort = case
    exe = os.path.abspath(os.path.join(build, PROGRAMS[program]))
    source = os.path.dirname(os.path.dirname(os.path.abspath(build)))
    log = os.path.join(tmp, "log")
    if os.path.exists(log):
        os.remove(log)
    argv = [exe] + [log if a == "$LOG" else a for a in args]
    full_env = {k: v for k, v in os.environ.items()
                if not k.startswith(("HOOKRUN_", "FAULTY_VORN_", "HOOK_SAMPLE_")) and k != "TERM"}
    full_env.update(env)
    full_env["TMPDIR"] = tmp
    argv_bytes = [os.fsencode(a) for a in argv]
    p = subprocess.run(argv_bytes, env=full_env, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=600, cwd=tmp)
    log_bytes = open(log, "rb").read() if os.path.exists(log) else b""
    parts = []
    for name, data in (("stdout", p.stdout), ("stderr", p.stderr), ("log", log_bytes)):
        data = data.replace(os.fsencode(exe), b"$EXE")
        # The runner's stops name the source file the build was made from.
        data = data.replace(os.fsencode(source) + b"/", b"$SRC/")
        for pattern, replacement in MASKS:
            data = pattern.sub(replacement, data)
        if sort:
            # Which test reports first, and so carries the note, varies too.
            data = NOTE.sub(b"", data)
            data = b"\n".join(sorted(re.split(rb"\n|(?=<testcase )|(?=<system-out/><system-err/></testsuite>)", data)))
        parts.append(b"== " + name.encode() + b"\n" + data)
    parts.append(b"== status " + str(p.returncode).encode())
    return b"\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--show", type=int, default=5, help="lines shown of each side, from the first that differs")
    opts = parser.parse_args()
    differ = 0
    all_cases = cases()
    with tempfile.TemporaryDirectory() as tmp:
        for case in all_cases:
            started = time.monotonic()
            old = run(opts.old, case, tmp)
            new = run(opts.new, case, tmp)
            if time.monotonic() - started > 5:
                print(f"note: {case[0]} took {time.monotonic() - started:.0f}s", flush=True)
            if old == new:
                continue
            differ += 1
            print(f"differs: {case[0]}")
            old_lines, new_lines = old.split(b"\n"), new.split(b"\n")
            first = next(i for i in range(max(len(old_lines), len(new_lines)))
                         if old_lines[i:i + 1] != new_lines[i:i + 1])
            for which, lines in (("old", old_lines), ("new", new_lines)):
                for line in lines[first:first + opts.show]:
                    print(f"    {which}: {line[:300].decode('utf-8', 'replace')}")
        left = os.listdir(tmp)
        if left:
            print(f"note: the runs left {len(left)} entries in their temp folder: {left[:5]}")
    print(f"compare_report_bytes: {differ} of {len(all_cases)} cases differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
