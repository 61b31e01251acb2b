#!/usr/bin/env bash
# Single-text benchmark of the whole process: generates (once) a numerical
# library's worth of Fortran as one large text and a 1 MB file, then times
# `kelvarine --indent-only` on each from a file, from standard input and from
# a pipe, pinned to one processor, against the in-process engine on the same
# text (bench/large_text_bench.py says what is reported).
#
#   bench/run_large_bench.sh [MB] [ROUNDS] [KELVARINE]   (defaults: 80 MB, 3 rounds, the release build)
#   BENCH_CPU=N pins to processor N instead of the last one.
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-80}
rounds=${2:-3}
bin=${3:-build/release/kelvarine}
out=bench/out
large=$out/large-$mb.f90
small=$out/file-1.f90

make -s release >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/engine_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/engine_bench -lpthread
mkdir -p "$out"
[ -f "$large" ] || python3 bench/gen_large_text.py "$large" --mb "$mb"
[ -f "$small" ] || python3 bench/gen_large_text.py "$small" --mb 1 --seed 2
# The last processor: the first one takes much of the machine's interrupt and
# kernel work, and measured up to half as fast here.
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
python3 bench/large_text_bench.py "$bin" build/release/engine_bench "$cpu" "$((rounds * 5))" "$small"
python3 bench/large_text_bench.py "$bin" build/release/engine_bench "$cpu" "$rounds" "$large"
