#!/bin/sh
# Installs what a fresh Debian machine lacks for one build of kelvarine. As
# root it uses apt-get; otherwise it names what is missing.
#   ensure-deps.sh release   the program alone: cmake, g++, make, toml++, and
#                            git, which the program runs to list a checkout
#   ensure-deps.sh test      the same, and GoogleTest and gfortran, which the
#                            test suite builds with and judges outputs by
set -eu

target=${1:-test}
case $target in
    release | test) ;;
    *)
        echo "usage: ensure-deps.sh release|test" >&2
        exit 2
        ;;
esac

missing=""
need() {  # need PACKAGE TEST-COMMAND...
    pkg=$1
    shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}

need cmake command -v cmake
need g++ command -v g++
need make command -v make
need libtomlplusplus-dev test -f /usr/include/toml++/toml.h
need git command -v git
if [ "$target" = test ]; then
    need libgtest-dev test -f /usr/include/gtest/gtest.h
    need gfortran command -v gfortran
fi

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "kelvarine: installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing
else
    echo "kelvarine: missing packages:$missing" >&2
    echo "kelvarine: install them with: sudo apt-get install$missing" >&2
    exit 1
fi
