#!/usr/bin/env bash
# Whole-run benchmark: generates a large Git tree of Fortran (once) and times
# `kelvarine --indent-only --check` over it on one core (taskset; the worker
# count follows the online processors) and on all processors, then
# `--indent-only --diff` on all processors, reporting wall time, MB/s and peak
# memory (GNU time's maximum resident set size). Then write-back: a fresh copy
# of the tree, and of a tree of many small files, is timed under --check and
# rewritten in place, on all processors; the ratio of the two is printed.
#
#   bench/run_bench.sh [FILES] [LINES] [SMALL_FILES]
#       (defaults: 1000 files, 2000000 lines; 50000 small files; SMALL_FILES
#        0 skips the small-file tree)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
lines=${2:-2000000}
small=${3:-50000}
bin=build/release/kelvarine

make -s release >/dev/null

make_tree() {  # make_tree DIR FILES LINES
    local dir=$1
    if [ ! -d "$dir/.git" ]; then
        rm -rf "$dir"
        python3 bench/gen_tree.py "$dir" --files "$2" --lines "$3"
        git -C "$dir" init -q
        git -C "$dir" add -A
        git -C "$dir" -c user.email=bench@localhost -c user.name=bench commit -qm tree
    fi
}

tree_bytes() { find "$1" -name '*.f90' -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

measure() {  # measure LABEL CPUS BYTES ARGS...; the wall time lands in $seconds
    local label=$1 cpus=$2 size=$3
    shift 3
    local t0 t1 status
    t0=$(date +%s.%N)
    set +e
    /usr/bin/time -f '%M' -o /tmp/kelvarine-bench-rss taskset -c "$cpus" "$bin" "$@" >/dev/null 2>&1
    status=$?
    set -e
    t1=$(date +%s.%N)
    seconds=$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$t0" "$t1")
    python3 - "$label" "$seconds" "$size" "$(tail -n 1 /tmp/kelvarine-bench-rss)" "$status" <<'PY'
import sys
label, secs, size, rss_kb, status = sys.argv[1:]
secs = float(secs)
print("%-30s %7.3f s  %8.1f MB/s  peak RSS %6.1f MiB  status %s"
      % (label, secs, int(size) / secs / 1e6, int(rss_kb) / 1024, status))
PY
}

procs=$(nproc)
all="0-$((procs - 1))"

out=bench/out/tree-$files-$lines
make_tree "$out" "$files" "$lines"
bytes=$(tree_bytes "$out")
largest=$(find "$out" -name '*.f90' -printf '%s\n' | sort -n | tail -1)
echo "tree: $files files, $lines lines, $bytes bytes (largest file $largest bytes)"

for run in 1 2 3; do
    # The last processor: the first one takes much of the machine's interrupt
    # and kernel work, and measured up to half as fast here.
    measure "1 core (run $run)" "$((procs - 1))" "$bytes" --indent-only --check "$out"
    measure "$procs cores (run $run)" "$all" "$bytes" --indent-only --check "$out"
done
# Every file of the tree changes: the diff of each is as large as it gets.
measure "$procs cores, --diff" "$all" "$bytes" --indent-only --diff "$out"

# Write-back rewrites the tree, so each run works on a fresh copy (made
# outside the timing, its page cache flushed to disk first so the copy's own
# writing does not land in the timed run).
write_back() {  # write_back LABEL TREE BYTES
    local label=$1 tree=$2 size=$3 copy=bench/out/write-back-copy
    rm -rf "$copy"
    cp -a "$tree" "$copy"
    sync
    measure "$label --check" "$all" "$size" --indent-only --check "$copy"
    local check=$seconds
    measure "$label write-back" "$all" "$size" --indent-only "$copy"
    python3 -c "import sys; print('%-30s %7.2f x the --check time' % (sys.argv[1], float(sys.argv[3]) / float(sys.argv[2])))" \
        "$label" "$check" "$seconds"
    rm -rf "$copy"
}

write_back "$files files" "$out" "$bytes"
if [ "$small" -gt 0 ]; then
    tiny=bench/out/small-$small
    make_tree "$tiny" "$small" "$small"
    tiny_bytes=$(tree_bytes "$tiny")
    echo "small-file tree: $small files, $tiny_bytes bytes"
    write_back "$small small files" "$tiny" "$tiny_bytes"
fi
