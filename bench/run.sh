#!/usr/bin/env bash
# The figures of `make bench`: on a 100 MiB help source in the page cache, and on a variant whose
# lines average 48 bytes, tv2bk with its console in a file, on a pseudo-terminal, on the null
# device and (one argument) on standard error in a file, each against the floors of its own I/O
# (writing the input's volume, and writing the output's real volume), with cat, dd and a sed
# peer beside them; then peak resident memory for 10 and 200 MiB inputs, the cost of a line by
# kind, and the other micro-benchmarks.
# It reports figures and never fails on a slow machine. Usage: bench/run.sh [BUILD_DIR]
# (BENCH_RUNS=N sets the number of alternating runs, at least 5; BENCH_BEFORE=OTHER_TV2BK, or
# the build directory that holds it, times another build of tv2bk in the same rounds and prints
# the speed-up of this one over it).
set -euo pipefail

build=${1:-build}
runs=${BENCH_RUNS:-5}
((runs >= 5)) || runs=5
tv2bk=$build/app/tv2bk
gen=$build/bench/tv2bk-gen-help
floor=$build/bench/tv2bk-io-floor
peak_rss=$build/bench/tv2bk-peak-rss
micro=$build/bench/tv2bk-micro-bench
for tool in "$tv2bk" "$gen" "$floor" "$peak_rss"; do
  [[ -x $tool ]] || { echo "missing $tool: run 'make build' first" >&2; exit 1; }
done
before=${BENCH_BEFORE:-}
[[ -z $before || ! -d $before ]] || before=$before/app/tv2bk
[[ -z $before || -x $before ]] || { echo "BENCH_BEFORE: no program $before" >&2; exit 1; }
command -v script >/dev/null || { echo "missing script (util-linux) for the terminal runs" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in.tav
out=$work/out

# generate [--line-length N] MEBIBYTES FILE, then read it once so that it sits in the page cache.
generate() {
  "$gen" "$@"
  cat "${@: -1}" >/dev/null
}

# The wall time of one run of "$@" in microseconds. The output is removed first, outside the
# timing, so that no run pays for truncating the file the one before it wrote.
time_us() {
  rm -f "$out"
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo $((${end//[.,]/} - ${start//[.,]/}))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

ms() { awk -v us="$1" 'BEGIN { printf "%7.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%5.2f", a / b }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "NOT met") }'; }

# The contenders. Each console has two floors: the same reads and writes without converting,
# writing as many bytes as were read (floor_*) or as many as the conversion writes (real_*),
# the output's true volume. A file console gets console text too: 4 bytes a line, or for the
# real floor the bytes the conversion wrote there, in 128-byte writes. A terminal or the null
# device gets none, as a conversion spares them a repeated percentage. On a terminal every
# command runs under the same `script` wrapper. The sizes come from one untimed conversion.
out_size=0
console_size=0
onearg_console_size=0
run_file() { "$tv2bk" "$in" "$out" >"$work/console.log"; }
run_floor_file() { "$floor" "$in" "$out" >"$work/floor.log"; }
run_real_file() { "$floor" --output-size "$out_size" --console-size "$console_size" "$in" "$out" \
  >"$work/floor.log"; }
run_pty() { script -q -c "'$tv2bk' '$in' '$out'" /dev/null </dev/null >"$work/pty.log"; }
run_floor_pty() { script -q -c "'$floor' --console none '$in' '$out'" /dev/null </dev/null \
  >"$work/floor_pty.log"; }
run_real_pty() { script -q -c "'$floor' --console none --output-size $out_size '$in' '$out'" \
  /dev/null </dev/null >"$work/floor_pty.log"; }
run_null() { "$tv2bk" "$in" "$out" >/dev/null; }
run_floor_null() { "$floor" --console none "$in" "$out" >/dev/null; }
run_real_null() { "$floor" --console none --output-size "$out_size" "$in" "$out" >/dev/null; }
run_onearg() { "$tv2bk" "$in" >"$out" 2>"$work/console.log"; }
run_floor_onearg() { "$floor" "$in" - >"$out" 2>"$work/floor.log"; }
run_real_onearg() { "$floor" --output-size "$out_size" --console-size "$onearg_console_size" \
  "$in" - >"$out" 2>"$work/floor.log"; }
run_before_file() { "$before" "$in" "$out" >"$work/console.log"; }
run_before_pty() { script -q -c "'$before' '$in' '$out'" /dev/null </dev/null >"$work/pty.log"; }
run_before_null() { "$before" "$in" "$out" >/dev/null; }
run_before_onearg() { "$before" "$in" >"$out" 2>"$work/console.log"; }
run_dd() { dd if="$in" of="$out" bs=12288 status=none; }
run_cat() { cat "$in" >"$out"; }
run_sed() { sed 's/[@^]/ /g' "$in" >"$out"; }

# alternate NAME... : BENCH_RUNS rounds, each running every contender once, in turn; the times
# of run_NAME collect in $work/NAME.times, and their median in median_NAME.
alternate() {
  local name
  for name in "$@"; do : >"$work/$name.times"; done
  for ((round = 0; round < runs; ++round)); do
    for name in "$@"; do time_us "run_$name" >>"$work/$name.times"; done
  done
  for name in "$@"; do eval "median_$name=$(median <"$work/$name.times")"; done
}

runs_of() {  # every run of NAME, in milliseconds
  local t
  while read -r t; do printf ' %.1f' "$(awk -v us="$t" 'BEGIN { print us / 1000 }')"; done \
    <"$work/$1.times"
}

# console_row LABEL NAME GOAL: tv2bk's median, both floors', the ratios to them (the one to the
# real floor against GOAL), the ratio to cat and, with BENCH_BEFORE, the other build's median
# and the speed-up of this one over it.
console_row() {
  local t f g r b=""
  t=$(eval echo "\$median_$2")
  f=$(eval echo "\$median_floor_$2")
  g=$(eval echo "\$median_real_$2")
  r=$(ratio "$t" "$g")
  if [[ -n $before ]]; then
    local o
    o=$(eval echo "\$median_before_$2")
    b="   $(ms "$o")  $(ratio "$o" "$t")x"
  fi
  printf '  %-22s %s %s %s   %s   %s (<= %s %-7s)  %s%s\n' "$1" "$(ms "$t")" "$(ms "$f")" \
    "$(ms "$g")" "$(ratio "$t" "$f")" "$r" "$3" "$(verdict "$r" "$3")" \
    "$(ratio "$t" "$median_cat")" "$b"
}

throughput() {  # throughput LABEL GENERATOR-ARGS...
  local label=$1
  shift
  generate "$@" 100 "$in"
  local bytes lines
  bytes=$(stat -c %s "$in")
  lines=$(tr -cd '\r' <"$in" | wc -c)
  echo "$label: $bytes bytes, $lines lines ($(awk -v b="$bytes" -v l="$lines" \
    'BEGIN { printf "%.1f", b / l }') bytes a line), in the page cache"
  rm -f "$out"
  run_file
  out_size=$(stat -c %s "$out")
  console_size=$(stat -c %s "$work/console.log")
  run_onearg
  onearg_console_size=$(stat -c %s "$work/console.log")
  echo "  output $out_size bytes; console text $console_size bytes in a file," \
    "$onearg_console_size on standard error"
  local names=(file floor_file real_file pty floor_pty real_pty null floor_null real_null
    onearg floor_onearg real_onearg dd cat sed)
  local header="  console                  tv2bk   floor    real  /floor   /real (goal)            /cat"
  if [[ -n $before ]]; then
    names+=(before_file before_pty before_null before_onearg)
    header+="    before  speed-up"
  fi
  alternate "${names[@]}"
  echo "$header   (ms, medians)"
  console_row "in a file" file 1.45
  console_row "on a pty (script)" pty 1.9
  console_row "on the null device" null 2.0
  console_row "one argument, stderr" onearg 1.45
  printf '  %-22s %s          dd/cat %s\n' "dd bs=12288" "$(ms "$median_dd")" \
    "$(ratio "$median_dd" "$median_cat")"
  printf '  %-22s %s\n' "cat in > out" "$(ms "$median_cat")"
  printf '  %-22s %s          tv2bk(file)/sed %s\n' "sed 's/[@^]/ /g'" "$(ms "$median_sed")" \
    "$(ratio "$median_file" "$median_sed")"
  echo "  console bytes: in a file $(stat -c %s "$work/console.log"), on the pty $(stat -c %s \
    "$work/pty.log")"
  echo "  every run (ms):"
  local name
  for name in "${names[@]}"; do
    printf '    %-13s%s\n' "$name" "$(runs_of "$name")"
  done
  echo
}

echo "tv2bk benchmarks on $(nproc) CPUs, $(uname -sr); $runs alternating runs of each command"
[[ -z $before ]] || echo "before: $before"
echo
throughput "The generated source"
throughput "Lines averaging 48 bytes" --line-length 48

# Peak resident memory, read from the process as it exits (tv2bk-peak-rss): `time -v` takes
# it from per-CPU counters that are not summed and reports less than the process held.
peak_kb() {
  local report=$work/rss.txt
  "$peak_rss" --by-mapping "$@" >"$work/console.log" 2>"$report"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$report"
}
echo "Peak resident memory (VmHWM and the resident pages at exit, tv2bk-peak-rss):"
generate 10 "$in"
rm -f "$out"
rss10=$(peak_kb "$tv2bk" "$in" "$out")
# Where the pages of the 10 MiB run are, by mapping.
sed -n 's/^\tresident in \(.*\) (kbytes): \(.*\)/    \2 KB  \1/p' "$work/rss.txt" |
  sed -E 's|KB  /.*/([^/]+) \(|KB  \1 (|' >"$work/rss10_by_mapping.txt"
rss10_before=""
[[ -z $before ]] || { rm -f "$out"; rss10_before=$(peak_kb "$before" "$in" "$out"); }
generate 200 "$in"
rm -f "$out"
rss200=$(peak_kb "$tv2bk" "$in" "$out")
rss200_before=""
[[ -z $before ]] || { rm -f "$out"; rss200_before=$(peak_kb "$before" "$in" "$out"); }
rm -f "$out"
rss_cat=$(peak_kb cat "$in")
diff=$((rss200 > rss10 ? rss200 - rss10 : rss10 - rss200))
echo "  tv2bk, 10 MiB input:  $rss10 KB   (target <= 600 KB: $(verdict "$rss10" 600))"
echo "  tv2bk, 200 MiB input: $rss200 KB   (target <= 600 KB: $(verdict "$rss200" 600))"
echo "  difference:           $diff KB   (target <= 64 KB: $(verdict "$diff" 64))"
echo "  cat, 200 MiB input:   $rss_cat KB   (for comparison)"
[[ -z $before ]] || echo "  before, 10 MiB input: $rss10_before KB; 200 MiB input: $rss200_before KB"
echo "  where the 10 MiB run's pages are, at its exit:"
cat "$work/rss10_by_mapping.txt"
echo

if [[ -x $micro ]]; then
  echo "The conversion of one line, by kind (micro-benchmarks, ns a line):"
  "$micro" --benchmark_filter='^BM_Line_' --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_Line_/ { gsub(/"/, "", $1); sub(/^BM_Line_/, "", $1); printf "  %-16s %6.1f\n", $1, $3 }'
  echo
  echo "Micro-benchmarks:"
  "$micro" --benchmark_filter='-^BM_Line_'
else
  echo "Micro-benchmarks not built (Google Benchmark was not found)."
fi
