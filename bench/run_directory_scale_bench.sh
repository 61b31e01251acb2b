#!/usr/bin/env bash
# How a directory run in the default mode scales from one core to all: the
# project of bench/run_editor_bench.sh (MODULES modules in USE chains, a Git
# checkout), `kelvarine --check .` pinned to one core and then to all, best
# of ROUNDS wall times each, with the task clock, page faults and context
# switches of that run (perf stat, when it may count) and the peak RSS; then
# the profile lines (KELVARINE_PROFILE_IO) of one run of each, which time the
# phases (discovery and reading, facts and context, formatting).
# The number of workers is the number of online processors either way, so
# the one-core run shows the same threads taking turns.
#
#   bench/run_directory_scale_bench.sh [MODULES] [ROUNDS]   (default 1500, 5)
# KELVARINE=PATH times that program instead of this tree's release build;
# OUT=DIR puts the project there instead of bench/out.
set -euo pipefail
cd "$(dirname "$0")/.."
modules=${1:-1500}
rounds=${2:-5}
bin=$(realpath "${KELVARINE:-build/release/kelvarine}")
out=${OUT:-$PWD/bench/out}/editor-$modules
[ -n "${KELVARINE:-}" ] || make -s release >/dev/null
if [ ! -d "$out/.git" ]; then
    rm -rf "$out"
    python3 bench/gen_modules.py "$out" --modules "$modules" --depth 100
    (cd "$out" && git init -q && git add -A &&
        git -c user.name=bench -c user.email=bench@invalid commit -qm tree)
fi
last=$(($(nproc) - 1))
counting=0
perf stat -e task-clock true >/dev/null 2>&1 && counting=1

# run CPUS: one run's "wall user sys peak_kib [task_ms faults switches]".
run() {
    local stats times
    stats=$(mktemp)
    times=$(mktemp)
    local start end
    start=$(date +%s.%N)
    if [ "$counting" = 1 ]; then
        taskset -c "$1" perf stat -x, -o "$stats" -e task-clock,page-faults,context-switches \
            /usr/bin/time -f '%U %S %M' -o "$times" "$bin" --check . >/dev/null 2>&1 || true
    else
        taskset -c "$1" /usr/bin/time -f '%U %S %M' -o "$times" "$bin" --check . >/dev/null 2>&1 || true
    fi
    end=$(date +%s.%N)
    local line
    line="$(echo "$end - $start" | bc) $(tail -n 1 "$times")"
    if [ "$counting" = 1 ]; then
        line="$line $(grep -v '^#' "$stats" | grep , | cut -d, -f1 | tr '\n' ' ')"
    fi
    rm -f "$stats" "$times"
    echo "$line"
}

# best CPUS: the run with the shortest wall time of $rounds.
best() {
    local best="" line
    for _ in $(seq "$rounds"); do
        line=$(run "$1")
        if [ -z "$best" ] || [ "$(echo "${line%% *} < ${best%% *}" | bc)" = 1 ]; then best=$line; fi
    done
    echo "$best"
}

cd "$out"
echo "project: $modules modules, $(du -sh --exclude=.git . | cut -f1); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "columns: wall user sys peak_KiB [task_clock_ms page_faults context_switches]"
one=$(best "$last")
all=$(best "0-$last")
echo "one core:  $one"
echo "all cores: $all"
echo "scaling:   $(echo "scale=2; ${one%% *} / ${all%% *}" | bc)x"
for cpus in "$last" "0-$last"; do
    echo "profile on $cpus: $(KELVARINE_PROFILE_IO= taskset -c "$cpus" "$bin" --check . 2>&1 >/dev/null |
        sed -n 's/^kelvarine profile: //p' | tr '\n' ' ')"
done
