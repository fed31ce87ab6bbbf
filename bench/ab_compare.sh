#!/usr/bin/env bash
# Compares two builds in one run, alternating round by round so that both see the same machine:
# the micro-benchmarks of the per-line conversion and analysis, tv2bk converting and tv2bk-check
# checking the generated 100 MiB source (console in a file), each the median of ROUNDS; and,
# where valgrind is installed, callgrind's instructions per line of tv2bk on the 10 MiB source.
# Usage: bench/ab_compare.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]   (ROUNDS defaults to 9)
set -euo pipefail
old=${1:?old build directory}
new=${2:?new build directory}
rounds=${3:-9}
filter='BM_(ConvertSourceLine|AnalyzeLine)_GeneratedMix$'

work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-ab.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$new/bench/tv2bk-gen-help" 100 "$work/gen100.tav"
"$new/bench/tv2bk-gen-help" 10 "$work/gen10.tav"

# seconds COMMAND...: the wall time of one run, in seconds with three decimals.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((round = 1; round <= rounds; round++)); do
  for side in old new; do
    build=${!side}
    "$build/bench/tv2bk-micro-bench" --benchmark_filter="$filter" --benchmark_min_time=0.5 \
      --benchmark_format=csv 2>/dev/null |
      awk -F, -v side="$side" '/^"BM_/ { gsub(/"/, "", $1); print side, $1, $3 }' >>"$work/micro"
    echo "$side tv2bk $(seconds "$build/app/tv2bk" "$work/gen100.tav" "$work/$side.hlp")" \
      >>"$work/runs"
    echo "$side tv2bk-check $(seconds "$build/check/tv2bk-check" "$work/gen100.tav")" \
      >>"$work/runs"
  done
done

printf '%-34s %12s %12s %8s\n' "median of $rounds rounds" old new new/old
report() {  # report FILE NAME UNIT
  local o n
  o=$(awk -v k="$2" '$1 == "old" && $2 == k { print $3 }' "$1" | median)
  n=$(awk -v k="$2" '$1 == "new" && $2 == k { print $3 }' "$1" | median)
  printf '%-34s %10s %s %10s %s %8.4f\n' "$2" "$o" "$3" "$n" "$3" "$(awk -v o="$o" -v n="$n" \
    'BEGIN { print n / o }')"
}
report "$work/micro" BM_ConvertSourceLine_GeneratedMix ns
report "$work/micro" BM_AnalyzeLine_GeneratedMix ns
report "$work/runs" tv2bk s
report "$work/runs" tv2bk-check s

if command -v valgrind >/dev/null; then
  lines=$(tr -cd '\r' <"$work/gen10.tav" | wc -c)
  for side in old new; do
    build=${!side}
    valgrind --tool=callgrind --callgrind-out-file="$work/$side.cg" \
      "$build/app/tv2bk" "$work/gen10.tav" "$work/$side.hlp" >/dev/null 2>"$work/$side.vg"
    ir=$(sed -n 's/^summary: //p' "$work/$side.cg")
    echo "$side $ir" >>"$work/ir"
  done
  o=$(awk '$1 == "old" { print $2 }' "$work/ir")
  n=$(awk '$1 == "new" { print $2 }' "$work/ir")
  awk -v o="$o" -v n="$n" -v l="$lines" 'BEGIN {
    printf "%-34s %12.1f %12.1f %8.4f\n", "callgrind instructions per line", o / l, n / l, n / o }'
fi
