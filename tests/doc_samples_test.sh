#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What README.md and doc/checking.md show of the commands on the bundled sample is what they
# give, as the fixtures that the command-line tests hold them to: the checker's lines are whole
# lines of tests/fixtures/editor-help.check in its order, each summary counts its errors and
# warnings, and the README's lines before and after the conversion are lines of the sample and,
# at the same line numbers, of tests/fixtures/editor-help.expected (F2h, F3h and F7h shown as ≥ ≤ ≈).
set -u
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
source "$(dirname "$0")/release_lib.sh"
cd "$SOURCE_ROOT" || exit 1
export LC_ALL=C
report=tests/fixtures/editor-help.check
sample=samples/editor-help.tav
expected=tests/fixtures/editor-help.expected

errors=$(grep -c ': error: ' "$report") warnings=$(grep -c ': warning: ' "$report")
summary="$errors errors, $warnings warnings in 1 file"
for doc in README.md doc/checking.md; do
  shown=$(sed -n 's|^samples/\(editor-help\.tav:[0-9]*:[0-9]*: \)|\1|p' "$doc")
  [[ -n "$shown" ]] || fail "$doc shows no line of tv2bk-check on the sample"
  # Each shown line is a whole line of the report, below the one shown before it.
  after=0
  while IFS= read -r line; do
    [[ -z "$line" ]] && continue
    number=$(tail -n +"$((after + 1))" "$report" | grep -n -x -F -e "$line" | head -n 1 | cut -d: -f1)
    if [[ -z "$number" ]]; then
      fail "$doc shows a line tv2bk-check does not give there: $line"
      break
    fi
    after=$((after + number))
  done <<<"$shown"
  grep -q -F "$summary" "$doc" || fail "$doc does not show the summary \"$summary\""
done

# The two code blocks after "Four lines of the sample": the source lines, then their output.
blocks=$(awk '/^Four lines of the sample/ { on = 1; next }
  on && /^```/ { inside = !inside; if (!inside && ++done == 2) exit; next }
  inside { print done + 0 "\t" $0 }' README.md)
mapfile -t before < <(sed -n 's/^0\t//p' <<<"$blocks")
mapfile -t after < <(sed -n 's/^1\t//p' <<<"$blocks" |
  sed -e $'s/\xe2\x89\xa5/\xf2/g' -e $'s/\xe2\x89\xa4/\xf3/g' -e $'s/\xe2\x89\x88/\xf7/g')
((${#before[@]} > 0 && ${#before[@]} == ${#after[@]})) ||
  fail "README.md shows ${#before[@]} sample lines and ${#after[@]} converted ones"
for i in "${!before[@]}"; do
  number=$(tr -d '\r' <"$sample" | grep -n -x -F -e "${before[i]}" | head -n 1 | cut -d: -f1)
  if [[ -z "$number" ]]; then
    fail "README.md shows a line the sample lacks: ${before[i]}"
    continue
  fi
  got=$(sed -n "${number}p" "$expected" | tr -d '\r')
  [[ "$got" == "${after[i]}" ]] ||
    fail "README.md shows line $number converted as '${after[i]}', tv2bk gives '$got'"
done

release_done "documented sample output"
