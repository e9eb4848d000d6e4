#!/usr/bin/env python3
"""The interrupt soak's idea of a finished run, against what the reports write.

The soak counts a run as finished before its signal only if the last thing
its report writes was out (SUMMARY in scripts/soak_interrupts.py). This runs
the suite built against the faulty stand-in in each report form the soak
gives a run (REPORTS), passing and failing, and checks that SUMMARY finds
that last thing exactly at the end of the output, and not in the output
short of its last byte.

Usage: soak_summary_test.py SOAK_SCRIPT HOOK_CHAIN_FAULTY
"""
import importlib.util
import os
import subprocess
import sys
import tempfile


def load(path):
    spec = importlib.util.spec_from_file_location("soak_interrupts", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    soak = load(sys.argv[1])
    exe = sys.argv[2]
    faults = 0
    for report in soak.REPORTS:
        for fault, status in (("", 0), ("check_exit_1", 101)):
            label = f"{' '.join(report) or 'pretty'}, {'failing' if fault else 'passing'}"
            with tempfile.TemporaryDirectory() as tmp:
                env = dict(os.environ, TMPDIR=tmp, HOOKRUN_BOOTSTRAP="1", FAULTY_VORN_FAULT=fault,
                           FAULTY_VORN_HANG="")
                run = subprocess.run([exe, *report, "--test-threads", "2"], env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            out = run.stdout
            found = soak.SUMMARY.search(out)
            problem = None
            if run.returncode != status:
                problem = f"status {run.returncode}, not {status}"
            elif found is None:
                problem = "SUMMARY finds no end in the output"
            elif found.end() != len(out):
                problem = f"SUMMARY ends at byte {found.end()} of {len(out)}"
            elif soak.summary_complete(out[:-1]):
                problem = "SUMMARY finds an end in the output short of its last byte"
            if problem:
                faults += 1
                print(f"{label}: {problem}; the output ends with:\n{out[-400:].decode('utf-8', 'replace')}")
            else:
                print(f"{label}: ends as SUMMARY says")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
