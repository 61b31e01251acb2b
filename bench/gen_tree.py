#!/usr/bin/env python3
"""Generates a large tree of varied free-form Fortran for benchmarks.

Each file stitches together program units built from the patterns of the test
corpus, with names made unique per file and the indentation scrambled, so the
formatter has real work to do.  The output is deterministic for a given seed.

    bench/gen_tree.py OUT_DIR [--files 1000] [--lines 2000000] [--seed 1]
                      [--includes 0]

With --includes N the tree also holds N shared files inc/shared_NN.inc, every
other one including the next, and each source includes one of them at its top
and one inside the specification part of each module.
"""
import argparse
import os
import random
import re

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "tests", "corpus")


def corpus_units():
    units = []
    for name in sorted(os.listdir(CORPUS)):
        if not name.lower().endswith((".f90", ".f")):
            continue
        with open(os.path.join(CORPUS, name), "rb") as f:
            text = f.read().replace(b"\r\n", b"\n")
        if not text.endswith(b"\n"):
            text += b"\n"
        units.append(text)
    return units


WORD = re.compile(rb"\b([A-Z][A-Za-z]*_[A-Za-z_]+)\b")


def vary(text, tag, rng):
    # Unique unit names per copy, and indentation the formatter must redo.
    text = WORD.sub(lambda m: m.group(1) + b"_" + tag, text)
    out = []
    for line in text.split(b"\n"):
        stripped = line.lstrip(b" ")
        if stripped.startswith(b"#") or stripped.startswith(b"!$"):
            out.append(line)
            continue
        out.append(b" " * rng.choice((0, 0, 1, 2, 3, 4, 8)) + stripped)
    return b"\n".join(out)


MODULE_LINE = re.compile(rb"^\s*module\s+(?!procedure\b|function\b|subroutine\b)[A-Za-z]\w*\s*$", re.I)


def write_includes(out, count):
    inc = os.path.join(out, "inc")
    os.makedirs(inc, exist_ok=True)
    for k in range(count):
        lines = [
            b"integer, parameter :: Shared_Width_%d = %d" % (k, k + 8),
            b"real :: Shared_Scale_%d" % k,
            b"type :: Shared_Point_%d" % k,
            b"  real :: X_Coord, Y_Coord",
            b"end type Shared_Point_%d" % k,
        ]
        if k % 2 == 0 and k + 1 < count:
            lines.append(b"include 'shared_%02d.inc'" % (k + 1))
        with open(os.path.join(inc, "shared_%02d.inc" % k), "wb") as f:
            f.write(b"\n".join(lines) + b"\n")


def add_includes(text, count, rng):
    # One INCLUDE at the top of the file and one in each module's
    # specification part, each naming a shared file picked at random.
    def line():
        return b"include '../inc/shared_%02d.inc'" % rng.randrange(count)

    out = [line()]
    for row in text.split(b"\n"):
        out.append(row)
        if MODULE_LINE.match(row):
            out.append(line())
    return b"\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--includes", type=int, default=0)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    units = corpus_units()
    os.makedirs(args.out, exist_ok=True)
    # The INCLUDE lines draw on a generator of their own, so the sources are
    # the same with and without them.
    include_rng = random.Random(args.seed + 1)
    if args.includes > 0:
        write_includes(args.out, args.includes)
    per_file = max(1, args.lines // args.files)
    total = 0
    for i in range(args.files):
        chunks, lines, copy = [], 0, 0
        while lines < per_file:
            unit = vary(rng.choice(units), b"%d_%d" % (i, copy), rng)
            chunks.append(unit)
            lines += unit.count(b"\n")
            copy += 1
        sub = os.path.join(args.out, "d%02d" % (i % 20))
        os.makedirs(sub, exist_ok=True)
        text = b"".join(chunks)
        if args.includes > 0:
            text = add_includes(text, args.includes, include_rng)
        with open(os.path.join(sub, "f%05d.f90" % i), "wb") as f:
            f.write(text)
        total += lines
    print("wrote %d files, %d lines under %s" % (args.files, total, args.out))


if __name__ == "__main__":
    main()
