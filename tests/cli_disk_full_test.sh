#!/usr/bin/env bash
# A disk that fills up during the conversion, at many sizes: the file-size limit (prlimit
# --fsize, with SIGXFSZ ignored) makes every write past it fail as a full disk does. The output
# must be exactly the first bytes of the full output, and the console must show the
# percentages up to the line before the one whose write met the full disk, then the message.
source "$(dirname "$0")/lib.sh"

# The input mixes lines that the conversion lengthens with plain ones padded so that output
# block boundaries fall on chosen places: the LF of a line ends the first block, the second
# block ends between a CR and its LF, the third inside a line, the fourth right before a CR.
LC_ALL=C awk -v block="$BLOCK" '
  function next_random() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed }
  function emit(text, grows) { printf "%s\r\n", text; out += length(text) + grows + 2; ++n }
  function random_line(kind) {
    kind = next_random() % 3
    if (kind == 0) emit(sprintf("Line %05d: see ~Main Menu~ and ~Index~.", n), 10)
    else if (kind == 1) emit(sprintf(":Topic %05d", n), 6)
    else emit(sprintf("Text %05d %.*s", n, next_random() % 60, pad), 0)
  }
  # Plain lines up to an output offset, the last one padded to end exactly there.
  function reach(target) {
    while (target - out > 200) random_line()
    emit(sprintf("Pad %05d %.*s", n, target - out - 12, pad), 0)
  }
  BEGIN {
    seed = 6; n = 1
    pad = sprintf("%0300d", 0); gsub(/0/, "p", pad)
    reach(block)            # byte 12288 is the LF of a line
    reach(2 * block + 1)    # byte 24576 is a CR, 24577 its LF
    reach(3 * block + 40)   # block 3 ends inside a line
    reach(4 * block + 2)    # byte 49153 is the CR after the text
    while (n <= 3000) random_line()
  }' >big.in
run big.console big.in big.full
expect_eq "full conversion" "$status" 0
full_size=$(stat -c %s big.full)
line_ends big.in >in.ends
line_ends big.full >out.ends
in_size=$(stat -c %s big.in)
lines=$(wc -l <in.ends)
expect_file_bytes big.console "$BANNER$(percentages in.ends "$in_size" "$lines")"

byte_at() { od -An -tx1 -j "$2" -N 1 "$1" | tr -d ' '; }
CASE="the boundaries fall where the sizes below need them"
expect_eq "last byte of block 1" "$(byte_at big.full $((BLOCK - 1)))" 0a
expect_eq "last byte of block 2" "$(byte_at big.full $((2 * BLOCK - 1)))" 0d
expect_eq "first byte of block 3" "$(byte_at big.full $((2 * BLOCK)))" 0a
expect_eq "first byte of block 5" "$(byte_at big.full $((4 * BLOCK)))" 0d

# expect_full_disk LIMIT OUT CONSOLE STATUS MESSAGE: the run that met a disk full at LIMIT
# bytes left OUT and CONSOLE and ended with STATUS.
expect_full_disk() {
  local limit=$1 out=$2 console=$3 got_status=$4 message=$5
  if ((limit >= full_size)); then
    expect_eq status "$got_status" 0
    expect_file_eq "$out" big.full
    expect_file_bytes "$console" "$BANNER$(percentages in.ends "$in_size" "$lines")"
    return
  fi
  # Whole blocks are written while the buffer fills; the first block that does not fit below
  # the limit fails, and the line whose write filled it is the line the failure ends.
  local failing_block_end=$(((limit / BLOCK + 1) * BLOCK))
  local failing_line
  failing_line=$(first_line_reaching out.ends "$failing_block_end")
  expect_eq status "$got_status" 1
  expect_eq "output size" "$(stat -c %s "$out")" "$limit"
  expect_prefix "$out" big.full
  expect_file_bytes "$console" \
    "$BANNER$(percentages in.ends "$in_size" $((failing_line - 1)))$message"$'\r\n'
}

limits=(0 1 100 4096 12287 12288 12289 20000 24575 24576 24577 24578 36863 36864 36865
  49151 49152 49153 49154 49155 61439 100003 $((full_size - 1)) "$full_size")
for limit in "${limits[@]}"; do
  CASE="disk full at $limit bytes"
  # The console goes through a pipe, which the limit does not touch.
  (trap '' XFSZ; exec prlimit --fsize="$limit" "$TV2BK" big.in "full$limit.out") \
    </dev/null 2>&1 | cat >"full$limit.console"
  expect_full_disk "$limit" "full$limit.out" "full$limit.console" "${PIPESTATUS[0]}" \
    "Error writing full$limit.out"
done

# With one argument the full disk is standard output's, and the console is standard error.
for limit in 0 12289 36864 49153 $((full_size - 1)); do
  CASE="standard output on a disk full at $limit bytes"
  (trap '' XFSZ; exec prlimit --fsize="$limit" "$TV2BK" big.in 2>&1 >"stdout$limit.out") \
    </dev/null | cat >"stdout$limit.console"
  expect_full_disk "$limit" "stdout$limit.out" "stdout$limit.console" "${PIPESTATUS[0]}" \
    "Error writing standard output"
done

# The console itself on a disk that is full, the input small enough that the console text waits
# in its buffer until the end of the run: the last write-out fails, and the exit code and
# standard error say so.
# The output, on another disk or below the limit, is whole; the input is untouched.
crlf "Some text" "~Main Menu~" >small.in
cp small.in small.orig
"$TV2BK" small.in small.full </dev/null >/dev/null 2>&1
CASE="the console appended to a file at its size limit"
head -c 1000 /dev/zero >limited.log
cp limited.log limited.orig
(trap '' XFSZ; exec prlimit --fsize=1000 "$TV2BK" small.in small-limited.out) \
  </dev/null >>limited.log 2>limited.err
expect_eq status "$?" 1
expect_file_eq limited.log limited.orig
expect_file_bytes limited.err "$CONSOLE_FAILURE_TOLD"
expect_file_eq small-limited.out small.full
expect_file_eq small.in small.orig

CASE="the console on a small file system that is full"
mkdir tiny
if ! skip_on_windows "no file system to mount" &&
  mount -t tmpfs -o size=16k tv2bk-test tiny 2>/dev/null; then
  cat /dev/zero >tiny/filler 2>/dev/null
  for args in "small.in small-tiny.out" "small.in"; do
    CASE="the console on a small file system that is full: $args"
    rm -f small-tiny.out
    if [[ $args == small.in ]]; then  # the console on standard error, the text on standard output
      "$TV2BK" $args </dev/null >small-tiny.out 2>tiny/console.log
    else
      "$TV2BK" $args </dev/null >tiny/console.log 2>/dev/null
    fi
    expect_eq status "$?" 1
    expect_file_bytes tiny/console.log ""
    expect_file_eq small-tiny.out small.full
    expect_file_eq small.in small.orig
  done
  umount tiny
else
  skipped=$((skipped + 1))
  echo "skipped: [$CASE] no tmpfs may be mounted here"
fi

finish
