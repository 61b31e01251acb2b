#!/usr/bin/env bash
# One file from an editor inside a large project: generates a project of
# MODULES modules in USE chains (bench/gen_modules.py) as a Git checkout,
# then times `kelvarine --stdin-filename FILE < FILE` for a module in the
# middle of a chain, best of five, and compares its output with the one of
# REFERENCE (a build that analyses the whole project, e.g. the base build
# of scripts/compare-release.sh) when given. Also times --isolated, which
# reads no project, as the floor.
#
#   bench/run_editor_bench.sh [MODULES] [REFERENCE]   (default 1500 modules)
set -euo pipefail
cd "$(dirname "$0")/.."
modules=${1:-1500}
reference=${2:-}
out=$PWD/bench/out/editor-$modules
make -s release >/dev/null
if [ ! -d "$out/.git" ]; then
    rm -rf "$out"
    python3 bench/gen_modules.py "$out" --modules "$modules" --depth 100
    (cd "$out" && git init -q && git add -A &&
        git -c user.name=bench -c user.email=bench@invalid commit -qm tree)
fi
bin=$PWD/build/release/kelvarine
chains=$(((modules + 99) / 100))
target=$out/chain$(printf '%03d' $((chains / 2)))/m0050.f90
[ -f "$target" ] || target=$(find "$out" -name '*.f90' | LC_ALL=C sort | head -n 1)

best() {  # best BINARY ARGS...: the best wall, user and system seconds of five runs
    local bestline="" best=""
    for _ in 1 2 3 4 5; do
        local start end
        start=$(date +%s.%N)
        local times
        times=$( { /usr/bin/time -f '%U %S' "$@" <"$target" >/dev/null 2>/dev/null; } 2>&1 | tail -n 1)
        end=$(date +%s.%N)
        local wall
        wall=$(echo "$end - $start" | bc)
        if [ -z "$best" ] || [ "$(echo "$wall < $best" | bc)" = 1 ]; then
            best=$wall
            bestline="wall ${wall}s user/sys ${times}"
        fi
    done
    echo "$bestline"
}

cd "$out"
echo "project: $modules modules, $(du -sh --exclude=.git . | cut -f1); target ${target#$out/}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "stdin-filename: $(best "$bin" --stdin-filename "$target")"
echo "isolated:       $(best "$bin" --isolated --stdin-filename "$target")"
if [ -n "$reference" ]; then
    echo "reference:      $(best "$reference" --stdin-filename "$target")"
    "$bin" --stdin-filename "$target" <"$target" >/tmp/editor-bench-new.out 2>&1 || true
    "$reference" --stdin-filename "$target" <"$target" >/tmp/editor-bench-old.out 2>&1 || true
    if cmp -s /tmp/editor-bench-new.out /tmp/editor-bench-old.out; then
        echo "output: equal to the reference"
    else
        echo "output: DIFFERS from the reference"
    fi
fi
