#!/usr/bin/env bash
# Whole-run benchmark: generates a large Git tree of Fortran (once) and times
# `kelvarine --indent-only --check` over it on one core (taskset; the worker
# count follows the online processors) and on all processors, then
# `--indent-only --diff` on all processors, then every other mode with
# `--check` (normalize-only, canonicalize-only, canonicalize-and-indent,
# `--no-wrap`, the default full mode and `--rewrap`) on one core and on all,
# reporting wall time, MB/s and peak
# memory (GNU time's maximum resident set size). Then write-back: a fresh copy
# of the tree, and of a tree of many small files, is timed under --check and
# rewritten in place, on all processors; the ratio of the two is printed.
# Last the facts phase: full-mode `--check` with KELVARINE_PROFILE_IO set
# over trees of FILES/2 and FILES files (LINES scaled alike) that also hold
# shared, partly nested INCLUDE files; the phase is the analysis time minus
# the read time of the profile lines, on one core and on all processors.
#
#   bench/run_bench.sh [FILES] [LINES] [SMALL_FILES] [INCLUDES]
#       (defaults: 1000 files, 2000000 lines; 50000 small files; SMALL_FILES
#        0 skips the small-file tree; 40 shared INCLUDE files, 0 skips the
#        facts phase)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
lines=${2:-2000000}
small=${3:-50000}
includes=${4:-40}
bin=build/release/kelvarine

make -s release >/dev/null

make_tree() {  # make_tree DIR FILES LINES [GEN_TREE_OPTIONS...]
    local dir=$1 count=$2 total=$3
    shift 3
    if [ ! -d "$dir/.git" ]; then
        rm -rf "$dir"
        python3 bench/gen_tree.py "$dir" --files "$count" --lines "$total" "$@"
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
# The pipeline's cheapest mode over the same tree.
measure "1 core, --normalize-only" "$((procs - 1))" "$bytes" --normalize-only --check "$out"
measure "$procs cores, --normalize-only" "$all" "$bytes" --normalize-only --check "$out"
# The case pass and the rest of the canonicalize pipeline: goal within 2x of
# the indent-only run above, on the same tree and processors.
for run in 1 2; do
    measure "$procs cores canonicalize-only (run $run)" "$all" "$bytes" --canonicalize-only --check "$out"
done
measure "1 core, --canonicalize-only" "$((procs - 1))" "$bytes" --canonicalize-only --check "$out"
measure "1 core, --canonicalize-and-indent" "$((procs - 1))" "$bytes" --canonicalize-and-indent --check "$out"
measure "$procs cores, --canonicalize-and-indent" "$all" "$bytes" --canonicalize-and-indent --check "$out"
# Full mode without wrapping: the pass sequence, then the layout post-pass.
for run in 1 2; do
    measure "1 core, --no-wrap (run $run)" "$((procs - 1))" "$bytes" --no-wrap --check "$out"
    measure "$procs cores, --no-wrap (run $run)" "$all" "$bytes" --no-wrap --check "$out"
done
# The default run: full mode with wrapping.
for run in 1 2; do
    measure "1 core, default (run $run)" "$((procs - 1))" "$bytes" --check "$out"
    measure "$procs cores, default (run $run)" "$all" "$bytes" --check "$out"
done
# The rewrap settlement on top of the default run.
measure "1 core, --rewrap" "$((procs - 1))" "$bytes" --rewrap --check "$out"
measure "$procs cores, --rewrap" "$all" "$bytes" --rewrap --check "$out"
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

# The facts phase of a full-mode run: the profile lines tell how long
# reading took and when the analysis was done; the whole run formats too.
facts_phase() {  # facts_phase LABEL CPUS TREE BYTES
    local label=$1 cpus=$2 tree=$3 size=$4
    local t0 t1
    t0=$(date +%s.%N)
    set +e
    KELVARINE_PROFILE_IO=1 /usr/bin/time -f '%M' -o /tmp/kelvarine-bench-rss taskset -c "$cpus" "$bin" --check "$tree" \
        >/dev/null 2>/tmp/kelvarine-bench-profile
    set -e
    t1=$(date +%s.%N)
    python3 - "$label" "$t0" "$t1" "$size" "$(tail -n 1 /tmp/kelvarine-bench-rss)" /tmp/kelvarine-bench-profile <<'PY'
import re, sys
label, t0, t1, size, rss_kb, profile = sys.argv[1:]
units = {"s": 1.0, "ms": 1e-3, "\u00b5s": 1e-6, "ns": 1e-9}
def seconds(key):
    text = open(profile, encoding="utf-8").read()
    m = re.search(r"\b%s=([0-9.]+)(s|ms|\u00b5s|ns)\b" % key, text)
    return float(m.group(1)) * units[m.group(2)]
read, analysis = seconds("read"), seconds("analysis")
facts = analysis - read
print("%-30s facts %6.3f s (%6.1f MB/s)  whole run %6.3f s  peak RSS %6.1f MiB"
      % (label, facts, int(size) / facts / 1e6, float(t1) - float(t0), int(rss_kb) / 1024))
PY
}

if [ "$includes" -gt 0 ]; then
    for count in $((files / 2)) "$files"; do
        tree=bench/out/facts-$count-$((lines * count / files))-$includes
        make_tree "$tree" "$count" "$((lines * count / files))" --includes "$includes"
        size=$(tree_bytes "$tree")
        echo "facts tree: $count files, $size bytes, $includes shared INCLUDE files"
        for run in 1 2 3; do
            measure "$count files indent-only, 1 core" "$((procs - 1))" "$size" --indent-only --check "$tree"
            facts_phase "$count files full, 1 core" "$((procs - 1))" "$tree" "$size"
            measure "$count files indent-only, $procs cores" "$all" "$size" --indent-only --check "$tree"
            facts_phase "$count files full, $procs cores" "$all" "$tree" "$size"
        done
    done
fi
