#!/bin/sh
# Runs the given program twice over every file of tests/corpus, fuzz/corpus
# and fuzz/regressions, in every mode and in full mode with and without
# rewrap at 60, 80 and 120 columns, each text through standard input. Names
# every run whose second pass changes the text again, and every run that
# writes more lines past column 132 (trailing blanks and a CR not counted)
# than the input held. Status 1 when it named any; nothing is written.
#   sh scripts/check-settled.sh build/release/kelvarine
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Lines longer than 132 bytes once trailing blanks, tabs and CRs go.
long_lines() {
    LC_ALL=C awk '{ sub(/[ \t\r]+$/, ""); if (length($0) > 132) n++ } END { print n + 0 }' "$1"
}

found=0
runs=0
for file in tests/corpus/* fuzz/corpus/* fuzz/regressions/*; do
    [ -f "$file" ] || continue
    case "$file" in *.md) continue ;; esac
    name=$(basename "$file")
    before=$(long_lines "$file")
    for options in "--indent-only" "--normalize-only" "--canonicalize-only" "--canonicalize-and-indent" \
        "--no-wrap" "--line-length=60" "--line-length=80" "--line-length=120" \
        "--rewrap --line-length=60" "--rewrap --line-length=80" "--rewrap --line-length=120"; do
        runs=$((runs + 1))
        # A formatting error (a text the program refuses) is no finding here.
        # shellcheck disable=SC2086
        "$bin" --stdin --stdin-filename="$name" $options <"$file" >"$scratch/once" 2>/dev/null || continue
        # shellcheck disable=SC2086
        "$bin" --stdin --stdin-filename="$name" $options <"$scratch/once" >"$scratch/twice" 2>/dev/null || {
            echo "$file $options: the second run failed"
            found=1
            continue
        }
        if ! cmp -s "$scratch/once" "$scratch/twice"; then
            echo "$file $options: the second run changes the text"
            found=1
        fi
        after=$(long_lines "$scratch/once")
        if [ "$after" -gt "$before" ]; then
            echo "$file $options: $after lines past column 132, $before before"
            found=1
        fi
    done
done
echo "$runs runs checked"
exit $found
