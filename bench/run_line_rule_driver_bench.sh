#!/usr/bin/env bash
# Line-rule driver benchmark: builds bench/line_rule_driver_bench.cpp against
# the release library and runs it pinned to one core: MB/s of the line-rule
# pass (and of the driver alone) over the generated tree, file by file, and
# the growth shapes at full and half size (a ratio near 2 means time linear in
# size).
#
#   bench/run_line_rule_driver_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
lines=${2:-2000000}
out=bench/out/tree-$files-$lines

make -s release >/dev/null
[ -d "$out" ] || python3 bench/gen_tree.py "$out" --files "$files" --lines "$lines"
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/line_rule_driver_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/line_rule_driver_bench -lpthread
# The last processor: the first one takes much of the machine's interrupt and
# kernel work.
taskset -c "$(($(nproc) - 1))" build/release/line_rule_driver_bench "$out"
