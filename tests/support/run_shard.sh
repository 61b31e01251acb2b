#!/bin/sh
# Runs one shard of a test binary, as ctest calls it: `run_shard.sh BINARY I/N`.
# GoogleTest prints only what fails (the failing test's name and its output)
# and a closing count. A test that takes the process down (a sanitizer
# report, a signal) is named, and the shard goes on after it, so every other
# test of the shard still runs and reports.
binary=$1
shard=$2
progress=$(mktemp "${TMPDIR:-/tmp}/kelvarine-shard.XXXXXX") || exit 2
trap 'rm -f "$progress"' EXIT

failed=0
resume=
while :; do
    : > "$progress"
    KELVARINE_SHARD=$shard KELVARINE_RESUME_AFTER=$resume KELVARINE_PROGRESS=$progress \
        "$binary" --gtest_brief=1 --gtest_color=no
    status=$?
    crashed=$(cat "$progress")
    if [ -z "$crashed" ]; then
        # Every test of the shard ran: 0 when all passed, 1 when one failed;
        # anything else ended the process after its tests (a leak report).
        if [ "$status" -ne 0 ]; then failed=1; fi
        if [ "$status" -gt 1 ]; then echo "[  ENDED   ] shard $shard of $binary ended with status $status after its tests"; fi
        break
    fi
    echo "[  CRASHED ] $crashed (status $status); shard $shard goes on after it"
    failed=1
    resume=$crashed
done
exit "$failed"
