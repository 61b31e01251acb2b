#!/usr/bin/env bash
# Differential check for changes that must not change what the program
# writes: builds the release program at commit BASE beside the working
# tree's, runs both over every Fortran text the repository holds (tests,
# fixtures, fuzz inputs, examples and texts the bench generators write) in
# every mode and in the settings the harness's variants use, one file at a
# time and as Git checkouts, and reports every run whose standard output,
# standard error or status differs. Not a test: a tool for the change.
#
#   scripts/compare-release.sh BASE [JOBS]
#
# Status 0 when nothing differs, 1 when something does, 2 on a usage or
# build failure. Work lands in build/compare/.
#
# The runs of BASE are kept in COMPARE_CACHE (default
# ~/.cache/kelvarine-compare), keyed by the commit, the variant, the text's
# name and its content, so several changes checked against one commit pay for
# its runs once. COMPARE_VARIANTS="0 14 15" limits a quick check to some
# variants (their indexes are listed when something differs).
set -euo pipefail

base=${1:?"usage: scripts/compare-release.sh BASE [JOBS]"}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
top=$(git rev-parse --show-toplevel)
cd "$top"
work=$top/build/compare
base_sha=$(git rev-parse --verify "$base^{commit}") || exit 2
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

build() {  # build SOURCE_DIR BUILD_DIR
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKELVARINE_TESTS=OFF "${launcher[@]}" >/dev/null
    cmake --build "$2" -j "$jobs" >"$2.log" 2>&1 || { tail -n 40 "$2.log"; return 1; }
}

mkdir -p "$work"
rm -rf "$work/base-src"
mkdir -p "$work/base-src"
git archive "$base_sha" | tar -x -C "$work/base-src"
echo "== building $base (${base_sha:0:12}) and the working tree"
build "$work/base-src" "$work/base-build" || exit 2
build "$top" "$work/head-build" || exit 2
old=$work/base-build/kelvarine
new=$work/head-build/kelvarine

# The texts: every Fortran-looking file of the repository, each copied under
# a name of its own into one folder outside any checkout, plus what the bench
# generators write.
texts=$work/texts
rm -rf "$texts" "$work/projects"
mkdir -p "$texts" "$work/projects"
while IFS= read -r -d '' f; do
    # Named by the path's hash, so a file added elsewhere renames no other
    # text and the cached runs of the base stay valid.
    cp "$f" "$texts/$(printf '%s' "$f" | sha1sum | cut -c1-8)_$(basename "$f")"
done < <(find tests fuzz examples bench -type f \( -iname '*.f' -o -iname '*.f9[05]' -o -iname '*.f0[38]' \
    -o -iname '*.f18' -o -iname '*.f23' -o -iname '*.fpp' -o -iname '*.pf' -o -iname '*.bin' -o -iname '*.inc' \
    -o -iname '*.h' \) -print0 | LC_ALL=C sort -z)
python3 bench/gen_tree.py "$work/projects/tree" --files 12 --lines 4800 >/dev/null
python3 bench/gen_large_text.py "$texts/large_text.f90" --mb 1 >/dev/null
for f in "$work/projects/tree"/*; do
    [ -f "$f" ] && cp "$f" "$texts/tree_$(basename "$f")"
done
# The lookup projects of the case tests, as checkouts of their own.
for d in tests/fixtures/lookups/*/; do
    cp -r "$d" "$work/projects/lookups_$(basename "$d")"
done
for d in "$work/projects"/*/; do
    (cd "$d" && git init -q && git add -A && git -c user.name=c -c user.email=c@c commit -qm texts)
done

# The settings variants: every mode, and the options the harness's variants
# turn (widths, case, markers, layout, wrapping and rewrapping).
variants=(
    "--indent-only"
    "--indent-only -K --align-paren --reduce-whitespace -RR"
    "--indent-only -Ia -M6"
    "--indent-only -I50 -k40 -M0"
    "--indent-only -lastindent"
    "--indent-only -lastusable"
    "--normalize-only"
    "--canonicalize-only"
    "--canonicalize-and-indent"
    "--canonicalize-and-indent -Ia --keyword-case=upper -Rr"
    "--normalize-only --target-standard=f95 --continuation-markers=false"
    "--normalize-only --modernize-decls -Rr --remove-terminal-return=false"
    "--canonicalize-only --modernize-decls -Rr --remove-redundant-parens=false"
    "--canonicalize-and-indent --modernize-decls -Rr --normalize-semicolons=false"
    "--no-wrap"
    "--no-wrap --align-comments=true --max-blank-lines=0"
    "--no-wrap --max-blank-lines=preserve --program-unit-spacing=false --align-paren --align-comments=true"
    "--full"
    "--keyword-case=upper"
    "--keyword-case=preserve --relational-symbols=false --array-brackets=false"
    "--line-length=60 --align-paren --reduce-whitespace --align-comments=true"
    "--line-length=80"
    "--line-length=20"
    "--line-length=132"
    "--rewrap"
    "--rewrap --line-length=80"
    "--rewrap --line-length=60 --align-paren"
    "--last-indent"
)

# One line per run: variant index, text, and the hashes of standard output,
# standard error and the status. A run found in the cache directory CACHE
# (when given) is read from there; a fresh one is written there.
cache_root=${COMPARE_CACHE:-$HOME/.cache/kelvarine-compare}/v2
selected=${COMPARE_VARIANTS:-${!variants[*]}}
run_all() {  # run_all BINARY OUT [CACHE]
    local bin=$1 out=$2 cache=${3:-}
    : >"$out"
    for i in $selected; do
        [ -n "$cache" ] && mkdir -p "$cache/$i"
        # From inside the folder, so a message that names its file names it
        # the same from every working tree (the cached runs were made in
        # another).
        # shellcheck disable=SC2086
        (cd "$texts" && find . -type f -print0 | LC_ALL=C sort -z |
            xargs -0 -P "$jobs" -I{} sh -c '
                name=$(basename "$3")
                if [ -n "$5" ]; then
                    key="$5/$4/${name}_$(sha1sum <"$3" | cut -c1-16)"
                    if [ -f "$key" ]; then cat "$key"; exit 0; fi
                fi
                o=$(mktemp); e=$(mktemp); s=0
                case "$3" in
                    *.bin) timeout 120 "$1" --no-config --isolated $2 --stdin-filename=text.f90 <"$3" >"$o" 2>"$e" || s=$? ;;
                    *) timeout 120 "$1" --no-config --isolated $2 --stdout "$3" >"$o" 2>"$e" </dev/null || s=$? ;;
                esac
                line="$4 $name $(sha1sum <"$o" | cut -c1-16) $(sha1sum <"$e" | cut -c1-16) $s"
                echo "$line"
                if [ -n "$5" ]; then printf "%s\n" "$line" >"$key.$$" && mv "$key.$$" "$key"; fi
                rm -f "$o" "$e"' sh "$bin" "${variants[$i]}" {} "$i" "$cache")
        for d in "$work/projects"/*/; do
            local o e s=0 key=""
            if [ -n "$cache" ]; then
                key="$cache/$i/project:$(basename "$d")_$(git -C "$d" rev-parse HEAD^{tree})"
                if [ -f "$key" ]; then cat "$key"; continue; fi
            fi
            o=$( (cd "$d" && timeout 300 "$bin" --no-config ${variants[$i]} --diff . 2>"$work/err") ) || s=$?
            e=$(cat "$work/err")
            local line="$i project:$(basename "$d") $(printf '%s' "$o" | sha1sum | cut -c1-16) $(printf '%s' "$e" | sha1sum | cut -c1-16) $s"
            echo "$line"
            if [ -n "$key" ]; then printf '%s\n' "$line" >"$key.$$" && mv "$key.$$" "$key"; fi
        done
    done | LC_ALL=C sort >"$out"
}

echo "== $(find "$texts" -type f | wc -l) texts, $(find "$work/projects" -mindepth 1 -maxdepth 1 -type d | wc -l) projects, ${#variants[@]} variants"
run_all "$old" "$work/base.runs" "$cache_root/$base_sha"
run_all "$new" "$work/head.runs"

if cmp -s "$work/base.runs" "$work/head.runs"; then
    echo "== no difference in $(wc -l <"$work/head.runs") runs"
    exit 0
fi
# diff's own status 1 and a listing cut short must not end the script
# before it names the variants and says its status.
echo "== $(comm -13 <(sort "$work/base.runs") <(sort "$work/head.runs") | wc -l) runs differ (variant, text, stdout, stderr, status: base then head; the first 60 lines):"
{ diff "$work/base.runs" "$work/head.runs" || true; } | awk '/^[<>]/ && shown++ < 60'
for i in "${!variants[@]}"; do echo "   variant $i: ${variants[$i]}"; done
echo "   texts are in $texts; re-run one pair by hand to see the bytes."
exit 1
