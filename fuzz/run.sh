#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time, each from its committed seeds, and
# prints what libFuzzer reports at the end: runs, executions per second, coverage, features and
# corpus. A crash, a failed check or a hang (10 s on one input) fails the run and keeps the input.
#   fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=${1:?build directory}
seconds=${2:?seconds per target}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus

shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
((${#targets[@]})) || { echo "no fuzz target in $build/fuzz" >&2; exit 1; }

summary=()
for binary in "${targets[@]}"; do
  name=$(basename "$binary" _fuzz)
  work="$build/corpus/$name"  # new inputs land here, never in the committed seeds
  artifacts="$build/artifacts/$name/"
  log="$build/fuzz-$name.log"
  mkdir -p "$work" "$artifacts"
  echo "fuzzing $name for $seconds s (log: $log)"
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$work" "$seeds/$name" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz target $name failed; the input that did it is in $artifacts" >&2
    exit 1
  fi
  # The last status line, e.g. "#123 DONE cov: 88 ft: 301 corp: 40/1.2Kb lim: 4096 exec/s: 9 rss: 30Mb".
  last=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  field() { awk -v key="$1" '{ for (i = 1; i < NF; ++i) if ($i == key) print $(i + 1) }' <<<"$last"; }
  summary+=("$(printf '%-13s runs %-9s exec/s %-7s cov %-5s ft %-6s corp %s' "$name" \
    "$(awk '{ print substr($1, 2) }' <<<"$last")" "$(field exec/s:)" "$(field cov:)" \
    "$(field ft:)" "$(field corp:)")")
done
printf '%s\n' "${summary[@]}"
