#!/usr/bin/env python3
"""Generates a large tree of varied free-form Fortran for benchmarks.

Each file stitches together program units built from the patterns of the test
corpus, with names made unique per file and the indentation scrambled, so the
formatter has real work to do.  The output is deterministic for a given seed.

    bench/gen_tree.py OUT_DIR [--files 1000] [--lines 2000000] [--seed 1]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--lines", type=int, default=2_000_000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    units = corpus_units()
    os.makedirs(args.out, exist_ok=True)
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
        with open(os.path.join(sub, "f%05d.f90" % i), "wb") as f:
            f.write(b"".join(chunks))
        total += lines
    print("wrote %d files, %d lines under %s" % (args.files, total, args.out))


if __name__ == "__main__":
    main()
