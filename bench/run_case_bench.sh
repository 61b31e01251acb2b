#!/usr/bin/env bash
# Identifier-case benchmark: the whole program in --canonicalize-only mode,
# pinned to one core.
#  1. Growth shapes, each at half and full size, formatted from standard
#     input (the text's own facts): one declaration line of 100,000 entities
#     with an expression of 100,000 terms, a USE ONLY list of 100,000 names,
#     a call continued over 100,000 lines, 10,000 nested ASSOCIATE constructs.
#     A ratio near 2 means time linear in size.
#  2. Many modules (bench/gen_modules.py) as Git projects, `--check` over the
#     whole project: 250, 500 and 1,000 modules in USE chains 100 deep
#     (near-linear growth is the goal), one chain of 1,000 modules, and one
#     chain of 40 modules each defined in two sources. The indent-only run of
#     the same project is shown beside each for scale.
#
#   bench/run_case_bench.sh [SCALE] [PART]
#       (SCALE divides every size, default 1; PART is shapes, modules or all,
#        default all)
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
part=${2:-all}
bin=build/release/kelvarine
cpu=$(($(nproc) - 1))

make -s release >/dev/null

seconds_of() {  # seconds_of CMD...; prints the wall time of one run
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$t0" "$t1"
}

run_stdin() { taskset -c "$cpu" "$bin" --no-config --canonicalize-only --stdin-filename shape.f90 <"$1"; }

[ "$part" = modules ] || echo "growth shapes (standard input, one core):"
[ "$part" = modules ] || for shape in entities:100000 use_list:100000 continued:100000 associate:10000; do
    kind=${shape%%:*}
    full=$((${shape##*:} / scale))
    half=$((full / 2))
    gen="bench/out/case-$kind"
    mkdir -p bench/out
    python3 bench/gen_case_shapes.py "$kind" "$half" >"$gen-half.f90"
    python3 bench/gen_case_shapes.py "$kind" "$full" >"$gen-full.f90"
    t_half=$(seconds_of run_stdin "$gen-half.f90")
    t_full=$(seconds_of run_stdin "$gen-full.f90")
    python3 - "$kind" "$half" "$full" "$t_half" "$t_full" "$(stat -c %s "$gen-full.f90")" <<'PY'
import sys
kind, half, full, th, tf, size = sys.argv[1:]
th, tf = float(th), float(tf)
print("  %-10s %7s: %7.3f s   %7s: %7.3f s   ratio %.2f   (%.1f MB)"
      % (kind, half, th, full, tf, tf / th if th > 0 else 0.0, int(size) / 1e6))
PY
done

make_project() {  # make_project DIR GEN_MODULES_OPTIONS...
    local dir=$1
    shift
    if [ ! -d "$dir/.git" ]; then
        rm -rf "$dir"
        python3 bench/gen_modules.py "$dir" "$@"
        git -C "$dir" init -q
        git -C "$dir" add -A
        git -C "$dir" -c user.email=bench@localhost -c user.name=bench commit -qm modules
    fi
}

project_row() {  # project_row LABEL DIR
    local case_time indent_time
    case_time=$(seconds_of taskset -c "$cpu" "$bin" --no-config --canonicalize-only --check "$2")
    indent_time=$(seconds_of taskset -c "$cpu" "$bin" --no-config --indent-only --check "$2")
    printf '  %-34s %8.3f s   (indent-only %6.3f s)\n' "$1" "$case_time" "$indent_time"
}

[ "$part" = shapes ] && exit 0
echo "many modules (--check over the project, one core):"
for modules in 250 500 1000; do
    count=$((modules / scale))
    dir=bench/out/modules-$count
    make_project "$dir" --modules "$count" --depth 100
    project_row "$count modules, chains 100 deep" "$dir"
done
count=$((1000 / scale))
dir=bench/out/modules-chain-$count
make_project "$dir" --modules "$count" --depth "$count"
project_row "one chain of $count modules" "$dir"
dir=bench/out/modules-twins-40
make_project "$dir" --twins 40
project_row "40 modules, each in two sources" "$dir"
