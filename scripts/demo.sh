#!/bin/sh
# Runs the freshly built program on the sample sources in examples/: shows,
# as unified diffs, what the default full mode would change, and lists the
# files.
# Nothing is written; status 1 from the program only means "would change".
set -eu
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
cd "$(dirname "$0")/.."

echo "== kelvarine --version"
"$bin" --version

files=$(find examples -type f \( -iname '*.f' -o -iname '*.f0[38]' -o -iname '*.f18' -o -iname '*.f23' \
    -o -iname '*.f9[05]' -o -iname '*.fpp' -o -iname '*.pf' \) | LC_ALL=C sort)
if [ -z "$files" ]; then
    echo "no sample sources in examples/"
    exit 0
fi

# Status 0: nothing to change; 1: changes found; anything else is a failure.
run() {
    status=0
    "$bin" "$@" || status=$?
    if [ "$status" -gt 1 ]; then exit "$status"; fi
}

echo "== kelvarine --diff" $files
# shellcheck disable=SC2086
run --diff $files
echo "== kelvarine --check" $files
# shellcheck disable=SC2086
run --check $files
