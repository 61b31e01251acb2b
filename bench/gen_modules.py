#!/usr/bin/env python3
"""Writes a project of many modules in deep USE chains for the case benchmark.

Module i of a chain uses module i-1 of the same chain, and every seventh one
also uses a module of the previous chain. Each module's derived type extends
the type of the module before it, so a component declared at the root of a
chain is reached through every extension. The bodies reach components
through `%` chains and use ASSOCIATE and SELECT TYPE. Declarations are
written in mixed case and every use in another case, so each use is a word
the case pass must look up and respell. Deterministic; every file compiles
with gfortran (in the order of its chain).

    bench/gen_modules.py OUT_DIR [--modules 1000] [--depth 100] [--twins 0]

With --twins N the project is instead one chain of N modules, each defined
in two sources (a/ and b/): a USE of one of them reaches two records at every
level of the chain.
"""
import argparse
import os


def name(chain, index):
    return "C%d_M%d" % (chain, index)


def module_text(chain, index, cross, variant=""):
    m = name(chain, index)
    lines = ["module %s" % m]
    if index > 0:
        lines.append("  use %s" % name(chain, index - 1).lower())
    if cross is not None:
        lines.append("  use %s, only: Count_%s" % (name(*cross).upper(), name(*cross)))
    lines.append("  implicit none")
    if index == 0:
        lines.append("  type :: T_%s" % m)
        lines.append("    real :: Root_C%d = 0.0" % chain)
    else:
        lines.append("  type, extends(t_%s) :: T_%s" % (name(chain, index - 1).lower(), m))
    lines.append("    real :: Val_%s = 1.0%s" % (m, variant))
    lines.append("  end type T_%s" % m)
    lines.append("  integer :: Count_%s = %d" % (m, index))
    lines.append("contains")
    lines.append("  subroutine Work_%s(Obj, Other)" % m)
    lines.append("    type(t_%s), intent(inout) :: Obj" % m.lower())
    lines.append("    class(T_%s), intent(in) :: Other" % m.upper())
    lines.append("    real :: Total")
    lines.append("    total = OBJ%%VAL_%s + obj%%root_c%d" % (m.upper(), chain))
    if index > 0:
        prev = name(chain, index - 1)
        lines.append("    total = total + obj%%val_%s + obj%%T_%s%%Val_%s" % (prev.lower(), prev.lower(), prev.upper()))
        lines.append("    count_%s = COUNT_%s + 1" % (prev.lower(), prev.upper()))
    if cross is not None:
        lines.append("    count_%s = count_%s + 1" % (m.lower(), name(*cross).lower()))
    lines.append("    associate (V => obj%%val_%s, R => OBJ%%ROOT_C%d)" % (m.lower(), chain))
    lines.append("      v = v + r + TOTAL")
    lines.append("    end associate")
    lines.append("    select type (O => other)")
    lines.append("    type is (t_%s)" % m.lower())
    lines.append("      total = total + o%%VAL_%s + O%%root_c%d" % (m.upper(), chain))
    lines.append("    class default")
    lines.append("      count_%s = count_%s + 1" % (m.lower(), m.upper()))
    lines.append("    end select")
    lines.append("  end subroutine Work_%s" % m)
    lines.append("end module %s" % m)
    return "\n".join(lines) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--modules", type=int, default=1000)
    parser.add_argument("--depth", type=int, default=100)
    parser.add_argument("--twins", type=int, default=0)
    args = parser.parse_args()
    if args.twins:
        for index in range(args.twins):
            for side, variant in (("a", ""), ("b", "1")):
                write(os.path.join(args.out, side, "m%04d.f90" % index), module_text(0, index, None, variant))
        return
    for number in range(args.modules):
        chain, index = divmod(number, args.depth)
        cross = None
        if chain > 0 and index % 7 == 3:
            cross = (chain - 1, min(index, args.depth - 1))
        write(os.path.join(args.out, "chain%03d" % chain, "m%04d.f90" % index), module_text(chain, index, cross))


if __name__ == "__main__":
    main()
