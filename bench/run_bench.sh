#!/usr/bin/env bash
# Whole-run benchmark: generates a large Git tree of Fortran (once) and times
# `kelvarine --indent-only --check` over it on one core (taskset; the worker
# count follows the online processors) and on all processors, then
# `--indent-only --diff` on all processors, reporting wall time, MB/s and peak
# memory (GNU time's maximum resident set size).
#
#   bench/run_bench.sh [FILES] [LINES]     (defaults: 1000 files, 2000000 lines)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
lines=${2:-2000000}
out=bench/out/tree-$files-$lines
bin=build/release/kelvarine

make -s release >/dev/null
if [ ! -d "$out/.git" ]; then
    rm -rf "$out"
    python3 bench/gen_tree.py "$out" --files "$files" --lines "$lines"
    git -C "$out" init -q
    git -C "$out" add -A
    git -C "$out" -c user.email=bench@localhost -c user.name=bench commit -qm tree
fi
bytes=$(cat "$out"/*/*.f90 | wc -c)
largest=$(find "$out" -name '*.f90' -printf '%s\n' | sort -n | tail -1)
echo "tree: $files files, $lines lines, $bytes bytes (largest file $largest bytes)"

measure() {  # measure LABEL CPUS ARGS...
    local label=$1 cpus=$2
    shift 2
    local t0 t1 status
    t0=$(date +%s.%N)
    set +e
    /usr/bin/time -f '%M' -o /tmp/kelvarine-bench-rss taskset -c "$cpus" "$bin" "$@" >/dev/null 2>&1
    status=$?
    set -e
    t1=$(date +%s.%N)
    python3 - "$label" "$t0" "$t1" "$bytes" "$(tail -n 1 /tmp/kelvarine-bench-rss)" "$status" <<'PY'
import sys
label, t0, t1, size, rss_kb, status = sys.argv[1:]
secs = float(t1) - float(t0)
print("%-22s %7.3f s  %8.1f MB/s  peak RSS %6.1f MiB  status %s"
      % (label, secs, int(size) / secs / 1e6, int(rss_kb) / 1024, status))
PY
}

procs=$(nproc)
for run in 1 2 3; do
    # The last processor: the first one takes much of the machine's interrupt
    # and kernel work, and measured up to half as fast here.
    measure "1 core (run $run)" "$((procs - 1))" --indent-only --check "$out"
    measure "$procs cores (run $run)" "0-$((procs - 1))" --indent-only --check "$out"
done
# Every file of the tree changes: the diff of each is as large as it gets.
measure "$procs cores, --diff" "0-$((procs - 1))" --indent-only --diff "$out"
