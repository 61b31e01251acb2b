#!/usr/bin/env bash
# Line-rule benchmark: builds bench/line_rules_bench.cpp against the release
# library and runs it pinned to one core: each rule on 1 MB lines of patterns
# that look across the line, at full and half size (a ratio near 2 means time
# linear in the line's length).
#
#   bench/run_line_rules_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
make -s release >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/line_rules_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/line_rules_bench -lpthread
taskset -c "$(($(nproc) - 1))" build/release/line_rules_bench
