#!/usr/bin/env bash
# Line wrapper benchmark: builds bench/wrap_bench.cpp against the release
# library and runs it pinned to one core: statements of 10 KB, 100 KB and
# 1 MB at width 120 (a ratio near 10 per step means time linear in length).
#
#   bench/run_wrap_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
make -s release >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/wrap_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/wrap_bench -lpthread
taskset -c "$(($(nproc) - 1))" build/release/wrap_bench
