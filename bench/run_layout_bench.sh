#!/usr/bin/env bash
# Layout post-pass benchmark: builds bench/layout_bench.cpp against the
# release library and runs it pinned to one core: the post-pass beside the
# indent engine over the generated tree, and the growth shapes (each at full
# and half size; a ratio near 2 means time linear in size).
#
#   bench/run_layout_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
exec "$(dirname "$0")/tree_bench.sh" layout_bench "$@"
