#!/usr/bin/env bash
# The figures of `make bench`: tv2bk against cat and a sed peer on a 100 MiB help source in the
# page cache, peak resident memory for 10 and 200 MiB inputs, a 20 MiB conversion with the
# console on a pseudo-terminal against the console in a file, then the micro-benchmarks.
# It reports figures and never fails on a slow machine. Usage: bench/run.sh [BUILD_DIR]
# (BENCH_RUNS=N sets the number of alternating runs, at least 5).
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

work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
in=$work/in.tav
out=$work/out

# generate MEBIBYTES FILE, then read it once so that it sits in the page cache.
generate() {
  "$gen" "$1" "$2"
  cat "$2" >/dev/null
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

ms() { awk -v us="$1" 'BEGIN { printf "%8.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "NOT met") }'; }

run_tv2bk() { "$tv2bk" "$in" "$out" >"$work/console.log"; }
run_cat() { cat "$in" >"$out"; }
run_sed() { sed 's/[@^]/ /g' "$in" >"$out"; }
run_floor() { "$floor" "$in" "$out" >"$work/floor.log"; }
run_pty() { script -q -c "'$tv2bk' '$in' '$out'" /dev/null </dev/null >"$work/pty.log"; }
run_script_file() { script -q -c "'$tv2bk' '$in' '$out' >'$work/console.log'" /dev/null \
  </dev/null >"$work/script.log"; }

# alternate NAME... : BENCH_RUNS rounds, each running every contender once, in turn; the times
# of run_NAME collect in $work/NAME.times.
alternate() {
  local name
  for name in "$@"; do : >"$work/$name.times"; done
  for ((round = 0; round < runs; ++round)); do
    for name in "$@"; do time_us "run_$name" >>"$work/$name.times"; done
  done
}

line() {  # line LABEL NAME: the median and every run, in milliseconds
  local m
  m=$(median <"$work/$2.times")
  printf '  %-44s median %s ms   runs:' "$1" "$(ms "$m")"
  while read -r t; do printf ' %.1f' "$(awk -v us="$t" 'BEGIN { print us / 1000 }')"; done \
    <"$work/$2.times"
  echo
  eval "median_$2=$m"
}

echo "tv2bk benchmarks on $(nproc) CPUs, $(uname -sr); $runs alternating runs of each command"
echo

generate 100 "$in"
echo "Throughput: $(stat -c %s "$in") bytes ($(tr -cd '\r' <"$in" | wc -c) lines) in the page cache"
alternate tv2bk cat sed floor
line "tv2bk in out > console.log" tv2bk
line "cat in > out" cat
line "sed 's/[@^]/ /g' in > out" sed
line "floor: the same block I/O, no conversion" floor
r_cat=$(ratio "$median_tv2bk" "$median_cat")
r_sed=$(ratio "$median_tv2bk" "$median_sed")
echo "  tv2bk/cat   = $r_cat   (target <= 3.0: $(verdict "$r_cat" 3.0))"
echo "  tv2bk/sed   = $r_sed   (target < 1.0: $(verdict "$r_sed" 0.999))"
echo "  floor/cat   = $(ratio "$median_floor" "$median_cat")   (what the 12,288- and 128-byte blocks cost alone)"
echo "  tv2bk/floor = $(ratio "$median_tv2bk" "$median_floor")"
echo

# Peak resident memory, with `time -v` where it is installed, else the getrusage helper.
peak_kb() {
  local report=$work/rss.txt
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -v -o "$report" "$@" >"$work/console.log"
  else
    "$peak_rss" "$@" >"$work/console.log" 2>"$report"
  fi
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$report"
}
tool=$([[ -x /usr/bin/time ]] && echo "/usr/bin/time -v" || echo "tv2bk-peak-rss (getrusage)")
echo "Peak resident memory ($tool):"
generate 10 "$in"
rm -f "$out"
rss10=$(peak_kb "$tv2bk" "$in" "$out")
generate 200 "$in"
rm -f "$out"
rss200=$(peak_kb "$tv2bk" "$in" "$out")
rm -f "$out"
rss_cat=$(peak_kb cat "$in")
diff=$((rss200 > rss10 ? rss200 - rss10 : rss10 - rss200))
echo "  tv2bk, 10 MiB input:  $rss10 KB"
echo "  tv2bk, 200 MiB input: $rss200 KB   (target <= 2048 KB: $(verdict "$rss200" 2048))"
echo "  difference:           $diff KB   (target <= 64 KB: $(verdict "$diff" 64))"
echo "  cat, 200 MiB input:   $rss_cat KB   (for comparison)"
echo

generate 20 "$in"
echo "Console on a pseudo-terminal: a $(stat -c %s "$in")-byte conversion"
alternate pty tv2bk script_file
line "console on a pty (script -q -c ... /dev/null)" pty
line "console in a file" tv2bk
line "(script, console in a file: the wrapper alone)" script_file
r_pty=$(ratio "$median_pty" "$median_tv2bk")
echo "  pty/file    = $r_pty   (target <= 1.5: $(verdict "$r_pty" 1.5))"
echo "  the terminal received $(stat -c %s "$work/pty.log") bytes of console text," \
  "the file $(stat -c %s "$work/console.log")"
echo

if [[ -x $micro ]]; then
  echo "Micro-benchmarks:"
  "$micro"
else
  echo "Micro-benchmarks not built (Google Benchmark was not found)."
fi
