#!/usr/bin/env python3
"""The README's example failure is what the suite prints: the same message,
and the position of the check as the source has it today.

Usage: readme_example_test.py README FAULTY_SUITE
"""
import os
import re
import subprocess
import sys
import tempfile


def main() -> int:
    readme, suite = sys.argv[1], sys.argv[2]
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    shown = re.search(r"^    (thread '[^']+' \(\d+\) panicked at [^\n]+\n(?:    [^\n]*\n){3})", text,
                      re.M)
    if not shown:
        print(f"{readme}: no example failure found")
        return 1
    example = "".join(line[4:] + "\n" for line in shown.group(1).splitlines())
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TMPDIR=tmp, FAULTY_VORN_FAULT="check_exit_1")
        ran = subprocess.run([suite, "--exact", "hook_check_no_messages_returns_empty"], env=env,
                             capture_output=True, text=True, timeout=120)
    got = re.sub(r"\(\d+\) panicked", "(4711) panicked", ran.stdout)
    if example not in got:
        print("the README shows:\n" + example + "\nthe suite prints:\n" + ran.stdout)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
