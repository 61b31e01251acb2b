#!/usr/bin/env bash
# What the in-process tree benchmarks share: builds the release library,
# generates the tree of FILES files and LINES lines (once), builds
# bench/NAME.cpp against the library and runs it on the tree, pinned to the
# last processor (the first one takes much of the machine's interrupt and
# kernel work, and measured up to half as fast here).
#
#   bench/tree_bench.sh NAME [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
files=${2:-1000}
lines=${3:-2000000}
out=bench/out/tree-$files-$lines

make -s release >/dev/null
[ -d "$out" ] || python3 bench/gen_tree.py "$out" --files "$files" --lines "$lines"
g++ -std=c++20 -O2 -DNDEBUG -Isrc "bench/$name.cpp" build/release/libkelvarine_core.a \
    -o "build/release/$name" -lpthread
taskset -c "$(($(nproc) - 1))" "build/release/$name" "$out"
