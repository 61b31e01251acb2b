#!/usr/bin/env python3
"""Writes a small Fortran program whose body is one very long line.

Generated code often puts a whole table or a whole sequence of assignments on
one line; the formatter must stay linear in the length of that line. Shapes:

    call   one CALL with many arguments
    semis  many short assignments separated by ';'
    expr   one assignment whose right-hand side is a long sum of products

Written with blanks as a person would, or with --tight as a generator
would (no blanks at all, so the formatter has every separator to space).

    bench/gen_long_line.py OUT --shape call --kb 512 [--tight]
"""
import argparse


def items(shape, budget, tight):
    out = []
    size = 0
    i = 0
    while size < budget:
        if shape == "call":
            piece = "a%d, " % (i % 97) if i % 3 else "%d, " % (i % 1000)
        elif shape == "semis":
            piece = "x(%d) = y + %d; " % (i % 50 + 1, i % 1000)
        else:
            piece = "c(%d)*y + " % (i % 50 + 1) if i % 2 else "z*%d.0 - " % (i % 100)
        if tight:
            piece = piece.replace(" ", "")
        out.append(piece)
        size += len(piece)
        i += 1
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--shape", choices=("call", "semis", "expr"), required=True)
    ap.add_argument("--kb", type=int, required=True)
    ap.add_argument("--tight", action="store_true", help="no blanks inside the long line")
    args = ap.parse_args()
    budget = args.kb * 1024
    parts = items(args.shape, budget, args.tight)
    lines = ["subroutine s(x, y, z, c)", "implicit none",
             "real :: x(50), y, z, c(50)", "real :: t"]
    if args.shape == "call":
        names = ", ".join("a%d" % k for k in range(97))
        lines.insert(3, "real :: " + names)
        lines.append("call f(" + "".join(parts) + "0)")
    elif args.shape == "semis":
        lines.append("".join(parts) + "t = 0")
    else:
        lines.append("t = " + "".join(parts) + "1.0")
    lines.append("end subroutine s")
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
