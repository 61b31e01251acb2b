#!/usr/bin/env bash
# Line-rule driver benchmark: builds bench/line_rule_driver_bench.cpp against
# the release library and runs it pinned to one core: MB/s of the line-rule
# pass (and of the driver alone) over the generated tree, file by file, and
# the growth shapes at full and half size (a ratio near 2 means time linear in
# size).
#
#   bench/run_line_rule_driver_bench.sh [FILES] [LINES]   (defaults: 1000 files, 2000000 lines)
exec "$(dirname "$0")/tree_bench.sh" line_rule_driver_bench "$@"
