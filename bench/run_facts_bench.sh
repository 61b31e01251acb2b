#!/usr/bin/env bash
# Declaration-analysis benchmark: builds bench/facts_bench.cpp against the
# release library and runs it pinned to one core: MB/s over the generated tree
# (file by file) for the syntax view alone, for view, scope tree and facts
# together, and for scope tree and index alone; then the growth shapes (each
# at full and half size; a ratio near 2 means time linear in size).
#
#   bench/run_facts_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
exec "$(dirname "$0")/tree_bench.sh" facts_bench "$@"
