#!/usr/bin/env python3
"""Writes one large free-form Fortran text shaped like a numerical library.

The text is a run of modules, each with derived types, interfaces and long
numerical procedures: argument lists and expressions continued over several
lines, documentation blocks and trailing comments, nested DO/IF/SELECT
constructs, labelled DO loops and FORMAT statements, WHERE blocks, OpenMP
"!$" lines, preprocessor conditionals and strings. The indentation is
scrambled, so the formatter has every line to redo. Deterministic for a
given seed.

    bench/gen_large_text.py OUT --mb 80 [--seed 1]
"""
import argparse
import random

KINDS = ("real(dp)", "integer", "real(dp)", "complex(dp)", "logical", "real(dp)")
OPS = (" + ", " - ", "*", " * ", "/", "**2 + ", " - 0.5_dp*")
FUNCS = ("sqrt", "abs", "exp", "log", "sin", "cos", "max", "min", "dot_product", "sum")


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []

    def put(self, text):
        # Scrambled indentation: the formatter recomputes every line.
        self.lines.append(" " * self.rng.choice((0, 0, 1, 2, 3, 4, 6, 8, 12)) + text)

    def raw(self, text):
        self.lines.append(text)


def name(rng, stem):
    return "%s_%d" % (stem, rng.randrange(1000))


def expression(rng, names, terms):
    parts = []
    for _ in range(terms):
        n = rng.choice(names)
        r = rng.random()
        if r < 0.2:
            parts.append("%s(%s(i))" % (rng.choice(FUNCS[:5]), n))
        elif r < 0.5:
            parts.append("%s(i, j)" % n if rng.random() < 0.5 else "%s(i)" % n)
        elif r < 0.7:
            parts.append("%.6f_dp" % rng.uniform(-10, 10))
        else:
            parts.append(n + "(k)")
        parts.append(rng.choice(OPS))
    return "".join(parts[:-1])


def doc_block(w, rng, what):
    w.put("!" + "-" * 70)
    w.put("!> %s" % what)
    for _ in range(rng.randrange(2, 7)):
        w.put("!> " + " ".join(rng.choice(("the", "matrix", "vector", "is", "scaled", "by", "norm",
                                           "factor", "on", "exit", "workspace", "must", "hold", "at",
                                           "least", "n", "elements", "see", "below"))
                                for _ in range(rng.randrange(4, 12))))
    w.put("!" + "-" * 70)


def continued_call(w, rng, callee, args):
    # Argument lists spread over lines, some with a leading '&'.
    lead = rng.random() < 0.3
    line = "call %s(" % callee
    chunk = []
    for k, a in enumerate(args):
        chunk.append(a)
        if len(chunk) == 3 and k != len(args) - 1:
            w.put(line + ", ".join(chunk) + ", &")
            line = "& " if lead else ""
            chunk = []
    w.put(line + ", ".join(chunk) + ")")


def statement_block(w, rng, names, depth):
    for _ in range(rng.randrange(3, 9)):
        r = rng.random()
        target = rng.choice(names)
        if r < 0.35:
            w.put("%s(i) = %s" % (target, expression(rng, names, rng.randrange(2, 5))))
        elif r < 0.5:
            w.put("%s(i) = %s + &" % (target, expression(rng, names, 3)))
            for _ in range(rng.randrange(1, 4)):
                w.put("%s%s + &" % ("& " if rng.random() < 0.2 else "", expression(rng, names, 3)))
            w.put(expression(rng, names, 2))
        elif r < 0.6:
            w.put("%s(i) = %s   ! %s" % (target, expression(rng, names, 2),
                                        rng.choice(("update", "scaled step", "see note", "guard"))))
        elif r < 0.7 and depth < 4:
            w.put("if (%s(i) > tol) then" % target)
            statement_block(w, rng, names, depth + 1)
            if rng.random() < 0.5:
                w.put("else if (%s(i) < -tol) then" % target)
                statement_block(w, rng, names, depth + 1)
            w.put("else")
            w.put("%s(i) = 0.0_dp" % target)
            w.put("end if")
        elif r < 0.78 and depth < 4:
            w.put("do j = 1, n")
            statement_block(w, rng, names, depth + 1)
            w.put("end do")
        elif r < 0.82:
            continued_call(w, rng, name(rng, "dscal"),
                           ["n", "alpha", target, "incx", "work(1:n)", "info", "lwork"][:rng.randrange(3, 8)])
        elif r < 0.86:
            w.put("if (info /= 0) write (*, '(a, i0)') 'failed with info = ', info")
        elif r < 0.9:
            w.put("! %s" % rng.choice(("accumulate in extended precision",
                                       "the loop below is the hot path",
                                       "keep the order: the sum is not associative")))
        elif r < 0.94:
            w.put("%s(i) = %s; %s(i) = 2*%s(i)" % (target, expression(rng, names, 2), target, target))
        else:
            w.put("s = s + %s(i)*%s(i)" % (target, rng.choice(names)))


def procedure(w, rng, module, index):
    names = [name(rng, s) for s in ("x", "y", "w", "a", "b", "r")]
    proc = "%s_p%d" % (module, index)
    function = rng.random() < 0.3
    doc_block(w, rng, "%s computes one step of the iteration" % proc)
    args = ", ".join(["n"] + names[:4] + ["tol", "info"])
    head = ("pure function %s(%s) result(res)" if function else "subroutine %s(%s)") % (proc, args)
    if len(head) > 60:
        cut = head.index(",", 40)
        w.put(head[:cut + 1] + " &")
        w.put("   " + head[cut + 1:].strip())
    else:
        w.put(head)
    w.put("integer, intent(in) :: n")
    for n in names[:4]:
        w.put("%s, intent(inout) :: %s(n)" % (rng.choice(("real(dp)", "real(dp)", "complex(dp)")), n))
    w.put("real(dp), intent(in) :: tol")
    w.put("integer, intent(out) :: info")
    for n in names[4:]:
        w.put("real(dp) :: %s(n, n)" % n)
    if function:
        w.put("real(dp) :: res")
    w.put("real(dp) :: s")
    w.put("integer :: i, j, k")
    w.put("character(len=*), parameter :: who = '%s'" % proc)
    w.put("info = 0")
    w.put("s = 0.0_dp")
    for _ in range(rng.randrange(2, 6)):
        r = rng.random()
        if r < 0.5:
            if rng.random() < 0.3:
                w.raw("!$omp parallel do private(j, k) reduction(+:s)")
            w.put("do i = 1, n")
            statement_block(w, rng, names, 1)
            w.put("end do")
        elif r < 0.65:
            label = 10 * rng.randrange(1, 90)
            w.put("do %d k = 1, n" % label)
            statement_block(w, rng, names, 2)
            w.raw("%d continue" % label)
        elif r < 0.75:
            w.put("select case (info)")
            for c in range(rng.randrange(1, 4)):
                w.put("case (%d)" % c)
                w.put("i = %d; k = i + 1" % c)
                w.put("s = s + %s(k)" % names[0])
            w.put("case default")
            w.put("s = 0.0_dp")
            w.put("end select")
        elif r < 0.85:
            w.put("where (%s > tol)" % names[0])
            w.put("%s = %s / %s" % (names[1], names[1], names[0]))
            w.put("elsewhere")
            w.put("%s = 0.0_dp" % names[1])
            w.put("end where")
        elif r < 0.92:
            w.raw("#ifdef %s_DEBUG" % module.upper())
            w.put("write (*, 100) who, n, s")
            w.raw("100 format (a, ': n = ', i8, ', s = ', es12.4)")
            w.raw("#endif")
        else:
            w.put("block")
            w.put("real(dp) :: t")
            w.put("t = maxval(abs(%s))" % names[0])
            w.put("if (t > 0.0_dp) %s = %s / t" % (names[0], names[0]))
            w.put("end block")
    if function:
        w.put("res = s")
        w.put("end function %s" % proc)
    else:
        w.put("end subroutine %s" % proc)
    w.raw("")


def module(w, rng, index):
    mod = "numlib_m%d" % index
    doc_block(w, rng, "module %s" % mod)
    w.put("module %s" % mod)
    w.put("use, intrinsic :: iso_fortran_env, only: dp => real64, &")
    w.put("                                   error_unit")
    w.put("implicit none")
    w.put("private")
    w.put("public :: %s_t, %s_apply" % (mod, mod))
    w.put("type, public :: %s_t" % mod)
    w.put("integer :: n = 0   ! order")
    w.put("real(dp), allocatable :: a(:, :), d(:)")
    w.put("contains")
    w.put("procedure :: apply => %s_apply" % mod)
    w.put("end type %s_t" % mod)
    w.put("interface %s_norm" % mod)
    w.put("module procedure %s_p0" % mod)
    w.put("end interface %s_norm" % mod)
    w.put("contains")
    w.put("subroutine %s_apply(self, v)" % mod)
    w.put("class(%s_t), intent(inout) :: self" % mod)
    w.put("real(dp), intent(inout) :: v(:)")
    w.put("v = matmul(self%a, v) + &")
    w.put("    self%d")
    w.put("end subroutine %s_apply" % mod)
    for p in range(rng.randrange(4, 12)):
        procedure(w, rng, mod, p)
    w.put("end module %s" % mod)
    w.raw("")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--mb", type=float, default=80)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    target = int(args.mb * 1e6)
    written = 0
    index = 0
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        while written < target:
            w = Writer(rng)
            module(w, rng, index)
            chunk = "\n".join(w.lines) + "\n"
            f.write(chunk)
            written += len(chunk)
            index += 1
    print("wrote %d bytes, %d modules to %s" % (written, index, args.out))


if __name__ == "__main__":
    main()
