#!/usr/bin/env bash
# Engine-alone benchmark: builds bench/engine_bench.cpp against the release
# library and runs it pinned to one core: MB/s over the generated tree (file
# by file) and the growth shapes (each at full and half size; a ratio near 2
# means time linear in size).
#
#   bench/run_engine_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
exec "$(dirname "$0")/tree_bench.sh" engine_bench "$@"
