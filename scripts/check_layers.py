#!/usr/bin/env python3
"""Fails when a file includes a header of a library that its own may not use.

The libraries, the folders and files that hold each, and what each may
include are read from cmake/layers.txt, the one statement of the layers. A
file belongs to the library with the longest path that holds it. Every
include in double quotes or angle brackets that names one of our own
headers (a path in a library of the table) is checked; one that names a
path of ours in no library is an error too. Prints each offending include
with its line, and exits with 1 if there is one.

Usage: check_layers.py [--root DIR]
"""
import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def read_table(path):
    """Library -> (paths, allowed libraries), in the table's order."""
    table = {}
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if "->" not in line:
            sys.exit(f"{path}:{number}: no '->' in the line")
        left, right = line.split("->", 1)
        name, *paths = left.split()
        if not paths:
            sys.exit(f"{path}:{number}: {name} names no folder or file")
        if name in table:
            sys.exit(f"{path}:{number}: {name} named twice")
        table[name] = (paths, right.split())
    for name, (_, allowed) in table.items():
        for other in allowed:
            if other not in table:
                sys.exit(f"{path}: {name} may include {other}, which the table does not name")
    return table


def owner(table, relative):
    """The library whose longest path holds `relative` (a / path), or None."""
    best, best_len = None, -1
    for name, (paths, _) in table.items():
        for p in paths:
            holds = relative.startswith(p) if p.endswith("/") else relative == p
            if holds and len(p) > best_len:
                best, best_len = name, len(p)
    return best


def top_folders(table):
    return {p.split("/", 1)[0] for paths, _ in table.values() for p in paths}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path, help="the source tree (default: this script's)")
    args = parser.parse_args()
    root = args.root
    table_path = root / "cmake" / "layers.txt"
    table = read_table(table_path)
    ours = top_folders(table)

    files = set()
    for paths, _ in table.values():
        for p in paths:
            target = root / p
            if p.endswith("/"):
                files.update(f for f in target.rglob("*") if f.suffix in SOURCE_SUFFIXES)
            elif target.exists():
                files.add(target)
    faults = 0
    for f in sorted(files):
        relative = f.relative_to(root).as_posix()
        library = owner(table, relative)
        allowed = {library, *table[library][1]}
        for number, text in enumerate(f.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(text)
            if not m or m.group(1).split("/", 1)[0] not in ours:
                continue
            header = m.group(1)
            of = owner(table, header)
            if of in allowed:
                continue
            faults += 1
            where = f"a header of {of}" if of else "a header of no library in the table"
            print(f"{relative}:{number}: includes {header}, {where}; {library} may include "
                  f"{', '.join(table[library][1]) or 'no other library'} (cmake/layers.txt)")
    if faults:
        print(f"check_layers: {faults} include(s) against the layers of cmake/layers.txt")
        return 1
    print(f"check_layers: {len(files)} files keep to the layers of cmake/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
