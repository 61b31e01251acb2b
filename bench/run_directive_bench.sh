#!/usr/bin/env bash
# OpenMP directive and continuation-marker benchmark: builds
# bench/directive_bench.cpp against the release library and runs it pinned to
# one core: a directive continued over 100,000 lines, one 1 MB directive
# line and 1,000,000 continued lines, each at half and full size (a ratio
# near 2 means time linear in size).
#
#   bench/run_directive_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
make -s release >/dev/null
g++ -std=c++20 -O2 -DNDEBUG -Isrc bench/directive_bench.cpp build/release/libkelvarine_core.a \
    -o build/release/directive_bench -lpthread
taskset -c "$(($(nproc) - 1))" build/release/directive_bench
