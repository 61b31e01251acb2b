#!/usr/bin/env bash
# Pipeline benchmark: builds bench/pipeline_bench.cpp against the release
# library and runs it pinned to one core: normalize-only and full mode
# without wrapping, MB/s over the generated tree (file by file) beside the
# engine's, and the growth shapes (each at full and half size; a ratio near 2
# means time linear in size).
#
#   bench/run_pipeline_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
exec "$(dirname "$0")/tree_bench.sh" pipeline_bench "$@"
