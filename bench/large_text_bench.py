#!/usr/bin/env python3
"""Times the kelvarine process on single texts, as a user runs it.

For each text: `kelvarine --no-config --indent-only --stdout FILE` (from a
file), `kelvarine --no-config --indent-only < FILE` (standard input that is a
file) and `cat FILE | kelvarine --no-config --indent-only` (standard input
that is a pipe), the output going to a file. Each road runs ROUNDS times on
one processor; the best wall time gives MB/s, and the same run gives the
peak resident set (also as a multiple of the text's size) and the share of
system time in the process's CPU time. The in-process engine benchmark
(engine_bench --text) then formats the same text in the same run, and the
ratio of the process's MB/s to the engine's says how much more a real run
pays per byte than the engine does; it is also given without the cost of
starting a process (the best run on an empty text), which on a small text
can outweigh the formatting.

    bench/large_text_bench.py KELVARINE ENGINE_BENCH CPU ROUNDS TEXT...
"""
import os
import subprocess
import sys
import time


class Usage:
    """What GNU time reports of one run: CPU seconds and the peak resident set."""

    def __init__(self, report):
        user, system, rss_kb = report.split()[-3:]
        self.user, self.system, self.rss = float(user), float(system), int(rss_kb) * 1024


def run_once(argv, stdin_path, pipe_from, out_path, cpu):
    # GNU time starts the process: the peak resident set of a process forked
    # from this one would count this interpreter's pages too.
    report = out_path + ".time"
    argv = ["/usr/bin/time", "-f", "%U %S %M", "-o", report] + argv
    pin = lambda: os.sched_setaffinity(0, {cpu})
    with open(out_path, "wb") as out:
        feeder = None
        stdin = subprocess.DEVNULL
        if pipe_from is not None:
            feeder = subprocess.Popen(["cat", pipe_from], stdout=subprocess.PIPE)
            stdin = feeder.stdout
        elif stdin_path is not None:
            stdin = open(stdin_path, "rb")
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=out, stderr=subprocess.DEVNULL, preexec_fn=pin)
        if feeder is not None:
            feeder.stdout.close()
        status = proc.wait()
        seconds = time.perf_counter() - start
        if feeder is not None:
            feeder.wait()
        elif stdin_path is not None:
            stdin.close()
    with open(report) as f:
        usage = Usage(f.read())
    os.remove(report)
    return seconds, status, usage


def road(label, argv, size, rounds, cpu, out_path, stdin_path=None, pipe_from=None):
    best = None
    for _ in range(rounds):
        seconds, status, usage = run_once(argv, stdin_path, pipe_from, out_path, cpu)
        if status != 0:
            print("  %-28s exit status %d" % (label, status))
            return None
        if best is None or seconds < best[0]:
            best = (seconds, usage)
    seconds, usage = best
    cpu_time = usage.user + usage.system
    mbs = size / seconds / 1e6
    print("  %-28s %8.3f s %7.1f MB/s  peak RSS %7.1f MiB (%.2fx text)  sys %4.1f%%"
          % (label, seconds, mbs, usage.rss / 2**20, usage.rss / size, 100 * usage.system / cpu_time if cpu_time else 0))
    return seconds


def engine_mbs(engine, text, cpu):
    out = subprocess.run([engine, "--text", text], capture_output=True, text=True, check=True,
                         preexec_fn=lambda: os.sched_setaffinity(0, {cpu})).stdout
    return float(out.split()[-2])


def main():
    kelvarine, engine, cpu, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    base = [kelvarine, "--no-config", "--indent-only"]
    # What starting the process costs on this machine, whatever the text.
    start, _, _ = min(run_once(base, "/dev/null", None, "/tmp/kelvarine-bench-empty.out", cpu) for _ in range(10))
    os.remove("/tmp/kelvarine-bench-empty.out")
    print("process start (empty text): %.3f s" % start)
    for text in sys.argv[5:]:
        size = os.path.getsize(text)
        out_path = text + ".out"
        print("%s: %d bytes, %d lines" % (text, size, sum(1 for _ in open(text, "rb"))))
        seconds = {
            "file (--stdout)": road("file (--stdout)", base + ["--stdout", text], size, rounds, cpu, out_path),
            "stdin from the file": road("stdin from the file", base, size, rounds, cpu, out_path, stdin_path=text),
            "stdin from a pipe": road("stdin from a pipe", base, size, rounds, cpu, out_path, pipe_from=text),
        }
        engine_rate = engine_mbs(engine, text, cpu) if engine else None
        if engine_rate:
            print("  %-28s %19.1f MB/s" % ("engine alone (in process)", engine_rate))
            for label, secs in seconds.items():
                if secs:
                    ratio = "%5.0f%%" % (100 * size / secs / 1e6 / engine_rate)
                    # The start was measured apart; a run quicker than it says nothing net.
                    net = "%.0f%%" % (100 * size / (secs - start) / 1e6 / engine_rate) if secs > 2 * start else "n/a"
                    print("  process/engine, %-19s %s   (%s without the process start)" % (label, ratio, net))
        os.remove(out_path)


if __name__ == "__main__":
    main()
