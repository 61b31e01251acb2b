#!/usr/bin/env bash
# Growth of the identifier-case work with the size of what it walks: the
# whole program in --canonicalize-only mode, pinned to one core, at three
# sizes each double the one before. A ratio near 2 per doubling means time
# (or memory) linear in size; the goal is at most 2.3.
#  - one USE chain of 1,000, 2,000 and 4,000 modules (bench/gen_modules.py,
#    each module using the one before), `--check` over the project;
#  - nested ASSOCIATE constructs, 2,500, 5,000 and 10,000 levels;
#  - nested BLOCK constructs with one declaration each, 4,000, 8,000 and
#    16,000 levels (peak memory too);
#  - procedures nested under CONTAINS, 2,000, 4,000 and 8,000 deep;
# the last three from bench/gen_case_shapes.py through standard input.
# With CALLGRIND=1 the instructions of each run are counted as well
# (valgrind --tool=callgrind; slow), which a loaded machine leaves alone.
#
#   bench/run_scale_bench.sh [SCALE]   (SCALE divides every size, default 1)
# KELVARINE=PATH times that program instead of this tree's release build
# (another commit's, for a before and after).
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
bin=${KELVARINE:-build/release/kelvarine}
cpu=$(($(nproc) - 1))
mkdir -p bench/out

[ -n "${KELVARINE:-}" ] || make -s release JOBS="${JOBS:-3}" >/dev/null

# measure CMD...: with standard input from $input, prints "SECONDS PEAK_KIB [INSTRUCTIONS]" for one run.
measure() {
    local stats
    stats=$(mktemp)
    /usr/bin/time -f '%e %M' -o "$stats" taskset -c "$cpu" "$@" <"${input:-/dev/null}" >/dev/null 2>&1 || true
    local result
    result=$(tail -n 1 "$stats")
    if [ "${CALLGRIND:-0}" = 1 ]; then
        local out
        out=$(mktemp)
        valgrind --tool=callgrind --callgrind-out-file="$out" "$@" <"${input:-/dev/null}" >/dev/null 2>"$stats" || true
        result="$result $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$stats" | head -1)"
        rm -f "$out"
    fi
    rm -f "$stats"
    echo "$result"
}

# row LABEL SIZE MEASURE...: one line per size, with the ratios to the last.
previous=""
row() {
    local label=$1 size=$2
    shift 2
    python3 - "$label" "$size" "$previous" "$@" <<'PY'
import sys
label, size, previous = sys.argv[1:4]
now = sys.argv[4:]
line = "  %-28s %6s: %8.3f s  %9.1f MB" % (label, size, float(now[0]), int(now[1]) / 1024.0)
if len(now) > 2:
    line += "  %14s instr" % now[2]
if previous:
    before = previous.split()
    ratios = ["time x%.2f" % (float(now[0]) / max(float(before[0]), 1e-3)),
              "memory x%.2f" % (int(now[1]) / max(int(before[1]), 1))]
    if len(now) > 2 and len(before) > 2 and before[2]:
        ratios.append("instr x%.2f" % (int(now[2]) / max(int(before[2]), 1)))
    line += "   (" + ", ".join(ratios) + ")"
print(line)
PY
    previous="$*"
}

chain_project() {  # chain_project N: a Git checkout of one chain of N modules
    local dir=bench/out/scale-chain-$1
    if [ ! -d "$dir/.git" ]; then
        rm -rf "$dir"
        python3 bench/gen_modules.py "$dir" --modules "$1" --depth "$1" >/dev/null
        git -C "$dir" init -q
        git -C "$dir" add -A
        git -C "$dir" -c user.email=bench@localhost -c user.name=bench commit -qm modules
    fi
    echo "$dir"
}

echo "one USE chain (--check over the project, one core):"
previous=""
for modules in 1000 2000 4000; do
    count=$((modules / scale))
    dir=$(chain_project "$count")
    row "modules" "$count" $(measure "$bin" --no-config --canonicalize-only --check "$dir")
done

for shape in associate:2500 block:4000 contains:2000; do
    kind=${shape%%:*}
    base=$((${shape##*:} / scale))
    echo "nested $kind (standard input, one core):"
    previous=""
    for size in "$base" $((base * 2)) $((base * 4)); do
        text=bench/out/scale-$kind-$size.f90
        [ -f "$text" ] || python3 bench/gen_case_shapes.py "$kind" "$size" >"$text"
        input=$text
        row "$kind levels" "$size" $(measure "$bin" --no-config --canonicalize-only --stdin-filename shape.f90)
        input=""
    done
done
