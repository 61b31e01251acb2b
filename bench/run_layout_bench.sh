#!/usr/bin/env bash
# Layout post-pass benchmark: builds bench/layout_bench.cpp against the
# release library and runs it pinned to one core: the post-pass beside the
# indent engine over the generated tree, and the growth shapes (each at full
# and half size; a ratio near 2 means time linear in size).
#
#   bench/run_layout_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
lines=${2:-2000000}
out=bench/out/tree-$files-$lines

make -s release >/dev/null
[ -d "$out" ] || python3 bench/gen_tree.py "$out" --files "$files" --lines "$lines"
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/layout_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/layout_bench -lpthread
taskset -c "$(($(nproc) - 1))" build/release/layout_bench "$out"
