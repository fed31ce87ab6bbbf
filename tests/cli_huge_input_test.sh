#!/usr/bin/env bash
# Inputs of 2 GiB and more, whose size a signed 32-bit position cannot hold: the size query
# fails, so no percentage is shown, never a wrapped one (4 GiB + 1000 bytes would wrap to a
# small size), and the conversion still runs. The inputs are sparse files (no disk used), and
# each run is interrupted once output exists.
source "$(dirname "$0")/lib.sh"

# A sparse file reads as one line of NUL bytes, which comes out in pieces of 255 with CR LF.
pieces() { yes "$(printf 'z%.0s' {1..255})r" 2>/dev/null | tr 'zr' '\0\r' 2>/dev/null; }

for size in 2147483647 2147483648 3221225472 $((4294967296 + 1000)); do
  CASE="an input of $size bytes"
  truncate -s "$size" "sparse$size"
  "${DEFAULT_INT[@]}" "$TV2BK" "sparse$size" "sparse$size.out" </dev/null >"sparse$size.console" 2>&1 &
  pid=$!
  wait_for 60 size_at_least "sparse$size.out" $((4 * BLOCK)) || fail "no output came"
  kill -INT "$pid"
  wait "$pid"
  expect_eq status "$?" 255
  checks=$((checks + 1))
  cmp -s -n "$(stat -c %s "sparse$size.out")" "sparse$size.out" <(pieces) ||
    fail "the output is not a run of pieces of 255 NUL bytes"
  if ((size <= 2147483647)); then
    # The largest size that fits: a percentage after each piece, for 255 more bytes consumed.
    # The interrupt may come while one is being written, so the last may lack its "%" and CR.
    shown=$(tr -cd % <"sparse$size.console" | wc -c)
    checks=$((checks + 1))
    ((shown > 0)) || fail "no percentage is shown"
    { printf %s "$BANNER"; awk -v size="$size" -v count=$((shown + 1)) 'BEGIN {
        for (j = 1; j <= count; ++j) printf "%d%%\r", int((200 * 255 * j + size) / (2 * size))
      }'; } >"sparse$size.console.want"
    expect_prefix "sparse$size.console" "sparse$size.console.want"
  else
    expect_file_bytes "sparse$size.console" "$BANNER"
  fi
done

finish
