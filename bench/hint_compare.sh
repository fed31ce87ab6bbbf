#!/usr/bin/env bash
# tv2bk-check's hints at their worst: 100,000 references that name no topic against 100,000
# topics, in four shapes of names (none close, all close to many, one edit off, another case),
# checked by two builds alternating round by round; prints the median CPU time (user + system)
# of each and their ratio, and the peak resident memory of each.
# Usage: bench/hint_compare.sh OLD_TV2BK_CHECK NEW_TV2BK_CHECK [ROUNDS]   (ROUNDS defaults to 9)
set -euo pipefail
old=${1:?old tv2bk-check}
new=${2:?new tv2bk-check}
rounds=${3:-9}

work=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-hints.XXXXXX")
trap 'rm -rf "$work"' EXIT
gen() { awk -v ref="$2" -v shift_by="$3" 'BEGIN {
  for (i = 0; i < 100000; i++) printf ":Topic %d\r\nSee ~%s %d~\r\n", i, ref, i + shift_by }' >"$work/$1.tav"; }
gen unrelated Subject 0
gen numbered Topic 100000
gen misspelt Topik 0
gen lowercase topic 0

# cpu COMMAND...: user plus system seconds of one run.
cpu() {
  local TIMEFORMAT='%3U %3S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || true
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$times"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

for shape in unrelated numbered misspelt lowercase; do
  : >"$work/old.times"
  : >"$work/new.times"
  for ((round = 1; round <= rounds; round++)); do
    cpu "$old" "$work/$shape.tav" >>"$work/old.times"
    cpu "$new" "$work/$shape.tav" >>"$work/new.times"
  done
  o=$(median <"$work/old.times")
  n=$(median <"$work/new.times")
  printf '%-10s old %6.3f s  new %6.3f s  ratio %.2f  peak %s KB / %s KB\n' "$shape" "$o" "$n" \
    "$(awk -v o="$o" -v n="$n" 'BEGIN { print n / o }')" "$(peak "$old" "$work/$shape.tav")" \
    "$(peak "$new" "$work/$shape.tav")"
done
