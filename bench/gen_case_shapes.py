#!/usr/bin/env python3
"""Writes one text of a growth shape for the case benchmark to standard output.

    bench/gen_case_shapes.py SHAPE SIZE

Shapes (SIZE counts the unit that grows):
  entities     one declaration line of SIZE entities, then one expression line
               of SIZE terms using them in another case (about 1 MB at 100,000)
  use_list     a USE statement whose ONLY list names SIZE entities, on one line
  continued    a call whose arguments are continued over SIZE lines
  associate    SIZE nested ASSOCIATE constructs
  block        SIZE nested BLOCK constructs, each declaring one name that the
               innermost statement and each level's own assignment use
  contains     SIZE procedures, each internal to the one before (under its
               CONTAINS), each declaring a name that the next one uses
Every declared name is written in mixed case and every use in lower case, so
each use is a word the case pass looks up and respells.
"""
import sys


def entities(size):
    names = ["Ve%d" % i for i in range(size)]
    out = ["subroutine Shape()", "  implicit none", "  integer :: " + ", ".join(names), "  integer :: Total"]
    out.append("  total = " + " + ".join(n.lower() for n in names))
    out.append("end subroutine Shape")
    return out


def use_list(size):
    names = ["Ue%d" % i for i in range(size)]
    out = ["module Shape_Mod", "  implicit none"]
    for start in range(0, size, 1000):
        out.append("  integer :: " + ", ".join(names[start:start + 1000]))
    out.append("end module Shape_Mod")
    out.append("subroutine Shape()")
    out.append("  use shape_mod, only: " + ", ".join(n.lower() for n in names))
    out.append("end subroutine Shape")
    return out


def continued(size):
    out = ["subroutine Shape(Arg)", "  implicit none", "  integer :: Arg", "  call Other(arg, &"]
    for _ in range(size):
        out.append("    arg + ARG, &")
    out.append("    arg)")
    out.append("end subroutine Shape")
    return out


def associate(size):
    out = ["subroutine Shape(Arg)", "  implicit none", "  integer :: Arg"]
    for i in range(size):
        out.append("  associate (A%d => arg)" % i)
    out.append("  a%d = arg + 1" % (size - 1))
    for _ in range(size):
        out.append("  end associate")
    out.append("end subroutine Shape")
    return out


def block(size):
    out = ["subroutine Shape(Arg)", "  implicit none", "  integer :: Arg"]
    for i in range(size):
        out.append("  block")
        out.append("  integer :: B%d" % i)
        out.append("  b%d = arg" % i)
    out.append("  b%d = b0 + arg" % (size - 1))
    for _ in range(size):
        out.append("  end block")
    out.append("end subroutine Shape")
    return out


def contains(size):
    out = []
    for i in range(size):
        out.append("subroutine P%d(Arg)" % i)
        out.append("  integer :: Arg, V%d" % i)
        out.append("  v%d = arg%s" % (i, " + v%d" % (i - 1) if i > 0 else ""))
        out.append("contains")
    out.append("subroutine Last()")
    out.append("  v%d = v0" % (size - 1))
    out.append("end subroutine Last")
    for i in reversed(range(size)):
        out.append("end subroutine P%d" % i)
    return out


def main():
    shape, size = sys.argv[1], int(sys.argv[2])
    lines = {"entities": entities, "use_list": use_list, "continued": continued, "associate": associate,
             "block": block, "contains": contains}[shape](size)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
