#!/usr/bin/env bash
# One long line at growing sizes: for each shape of bench/gen_long_line.py,
# formats a text of each size in the default mode (or the mode given in
# KELVARINE_ARGS) and prints user time, peak memory and, with COUNT=1, the
# instruction count under callgrind, then the ratio per doubling.
#
#   bench/run_long_line_bench.sh [KB...]   (default sizes 1024 2048 4096 8192)
#   SHAPES="call semis expr" TIGHT=1 COUNT=1 KELVARINE=build/release/kelvarine KELVARINE_ARGS=--rewrap
# The texts go to OUT_DIR (default $TMPDIR/kelvarine-long-line), outside the
# checkout, so the differential check does not take megabyte lines for its texts.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${KELVARINE:-build/release/kelvarine}
shapes=${SHAPES:-call semis expr}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1024 2048 4096 8192)
out=${OUT_DIR:-${TMPDIR:-/tmp}/kelvarine-long-line}
mkdir -p "$out"
tight=()
[ "${TIGHT:-0}" = 1 ] && tight=(--tight)
printf '%-6s %8s %10s %10s %14s %8s %8s\n' shape KB user_s peak_MB instructions t_ratio i_ratio
for shape in $shapes; do
    prev_t=""; prev_i=""
    for kb in "${sizes[@]}"; do
        text=$out/$shape${tight:+-tight}-$kb.f90
        [ -f "$text" ] || python3 bench/gen_long_line.py "$text" --shape "$shape" --kb "$kb" "${tight[@]}"
        timing=$(mktemp)
        /usr/bin/time -o "$timing" -f '%U %M' "$bin" --no-config --isolated --stdout ${KELVARINE_ARGS:-} "$text" \
            >/dev/null 2>/dev/null || true
        stats=$(tail -1 "$timing"); rm -f "$timing"
        user=${stats% *}; peak=${stats#* }
        instr=-
        if [ "${COUNT:-0}" = 1 ]; then
            cg=$(mktemp)
            valgrind --tool=callgrind --callgrind-out-file="$cg" "$bin" --no-config --isolated --stdout \
                ${KELVARINE_ARGS:-} "$text" >/dev/null 2>/dev/null || true
            instr=$(callgrind_annotate "$cg" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
            rm -f "$cg"
        fi
        tr=-; ir=-
        [ -n "$prev_t" ] && tr=$(python3 -c "print('%.2f' % ($user / max($prev_t, 0.01)))")
        [ -n "$prev_i" ] && [ "$instr" != - ] && ir=$(python3 -c "print('%.2f' % ($instr / $prev_i))")
        printf '%-6s %8s %10s %10s %14s %8s %8s\n' "$shape" "$kb" "$user" "$((peak / 1024))" "$instr" "$tr" "$ir"
        prev_t=$user; prev_i=$([ "$instr" != - ] && echo "$instr" || echo "")
    done
done
