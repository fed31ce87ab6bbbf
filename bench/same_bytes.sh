#!/usr/bin/env bash
# Tells whether two builds of tv2bk give the same bytes: each converts the sample and the
# generated 10 and 100 MiB sources (the usual mix and lines averaging 48 bytes) with the console
# in a file, in a pipe, with one argument (console on standard error in a file) and on a
# pseudo-terminal, and the output, the console text and the exit code of each run are compared;
# where strace is installed, so are the sizes and order of the reads and writes of the run with
# the console in a file (sources up to 10 MiB).
# Usage: bench/same_bytes.sh OLD_TV2BK NEW_TV2BK [BUILD_DIR]; exit 0 when all are the same.
set -euo pipefail

old=$1
new=$2
build=${3:-build}
gen=$build/bench/tv2bk-gen-help
here=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-same.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/samples/editor-help.tav" "$work/sample.tav"
"$gen" 10 "$work/gen10.tav"
"$gen" 100 "$work/gen100.tav"
"$gen" --line-length 48 10 "$work/short10.tav"
"$gen" --line-length 48 100 "$work/short100.tav"

# convert TV2BK TAG SOURCE: the three ways of running, each leaving its files under TAG.
convert() {
  local tv2bk=$1 dir=$work/$2/$(basename "$3" .tav)
  mkdir -p "$dir"
  local code=0
  "$tv2bk" "$3" "$dir/file.out" >"$dir/file.console" || code=$?
  echo "$code" >"$dir/file.code"
  code=0
  "$tv2bk" "$3" >"$dir/onearg.out" 2>"$dir/onearg.console" || code=$?
  echo "$code" >"$dir/onearg.code"
  "$tv2bk" "$3" "$dir/pipe.out" | cat >"$dir/pipe.console"
  if command -v strace >/dev/null && (($(stat -c %s "$3") <= 11 << 20)); then
    # Descriptor and byte count of every read and write from the banner on, in order (what a
    # dynamic loader reads before it does not count).
    strace -qq -e trace=read,write -e signal=none -o "$dir/calls.raw" \
      "$tv2bk" "$3" "$dir/traced.out" >"$dir/traced.console"
    sed -E 's/^(read|write)\(([0-9]+), .*\) += ([0-9-]+).*/\1 \2 \3/' "$dir/calls.raw" |
      awk '/^write 1 / { started = 1 } started' >"$dir/calls"
    rm "$dir/calls.raw"
  fi
  script -q -e -c "'$tv2bk' '$3' '$dir/pty.out'; echo \"exit \$?\"" /dev/null </dev/null \
    >"$dir/pty.console"
}

status=0
for source in "$work"/*.tav; do
  convert "$old" old "$source"
  convert "$new" new "$source"
  name=$(basename "$source" .tav)
  for f in "$work/old/$name"/*; do
    if cmp -s "$f" "$work/new/$name/$(basename "$f")"; then
      printf '  same   %-8s %-16s %12s bytes\n' "$name" "$(basename "$f")" "$(stat -c %s "$f")"
    else
      printf '  DIFFER %-8s %s\n' "$name" "$(basename "$f")"
      status=1
    fi
  done
  rm -rf "${work:?}/old/$name" "${work:?}/new/$name"
done
exit "$status"
