#!/bin/sh
# Runs the freshly built program on the sample sources.
set -eu
bin=$1
echo "== $bin --version"
"$bin" --version
