#!/usr/bin/env bash
# The input shrinks or grows while it is converted. The run is held in the middle of its work
# by an output FIFO that the test does not read yet; while it waits, the test truncates or
# extends the input, then reads the FIFO to the end. The run must end normally, without a hang,
# and its output must be the conversion of exactly the bytes it read: everything it had read
# before the change, then what the changed file still held after that point.
source "$(dirname "$0")/lib.sh"
NO_FIFO="Node's file system does not wait on a FIFO: a read or write that would block fails"

LC_ALL=C awk 'BEGIN {
  for (i = 1; i <= 40000; ++i) printf "Line %05d of the text, see ~Main Menu~ for more.\r\n", i
}' >base.in
LC_ALL=C awk 'BEGIN { for (i = 1; i <= 500; ++i) printf "Added %03d: ~Index (new)~\r\n", i }' >added.in
mkfifo out.fifo

# input_position PID FILE: how far the process has read FILE, from its descriptor's offset.
input_position() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    if [[ "$(readlink "$fd")" == "$2" ]]; then
      awk '/^pos:/ { print $2 }' "/proc/$1/fdinfo/${fd##*/}"
      return
    fi
  done
  echo -1
}

# convert_changing NAME CHANGE...: starts a run on a copy of base.in, waits until it blocks on
# the full FIFO, runs CHANGE with the input's path and the position read so far appended, then
# takes the whole output. Leaves NAME.out, $status and $position.
convert_changing() {
  local name=$1 reader pid
  shift
  cp base.in "$name.in"
  "$TV2BK" "$name.in" out.fifo </dev/null >"$name.console" 2>&1 &
  pid=$!
  exec {reader}<out.fifo
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  position=$(input_position "$pid" "$PWD/$name.in")
  "$@" "$name.in" "$position"
  timeout 60 cat <&"$reader" >"$name.out" || fail "the output never ended"
  exec {reader}<&-
  wait "$pid"
  status=$?
}

# expect_conversion_of OUT BYTES_FILE: OUT is what a run makes of exactly those bytes.
expect_conversion_of() {
  "$TV2BK" "$2" "$2.converted" </dev/null >/dev/null 2>&1
  expect_file_eq "$1" "$2.converted"
}

shrink_to() { truncate -s "$1" "$2"; }
shrink_below_read() { truncate -s $(($2 / 2)) "$1"; }
grow() { cat added.in >>"$1"; }

CASE="truncated to nothing: what was read is converted, then the input ends"
if ! skip_under_node "$NO_FIFO"; then
  convert_changing empty shrink_to 0
  expect_eq status "$status" 0
  expect_eq "read a whole number of blocks first" $((position % BLOCK)) 0
  head -c "$position" base.in >empty.read
  expect_conversion_of empty.out empty.read
fi

CASE="truncated below the part already read"
if ! skip_under_node "$NO_FIFO"; then
  convert_changing below shrink_below_read
  expect_eq status "$status" 0
  head -c "$position" base.in >below.read
  expect_conversion_of below.out below.read
fi

# Within a line, so the last line read has no line end and still comes out whole.
cut_at=$((1000000 + 17))
CASE="truncated ahead of the reading, inside a line"
if ! skip_under_node "$NO_FIFO"; then
  convert_changing ahead shrink_to "$cut_at"
  expect_eq status "$status" 0
  checks=$((checks + 1))
  ((position < cut_at)) || fail "the run had read past $cut_at already"
  head -c "$cut_at" base.in >ahead.read
  expect_conversion_of ahead.out ahead.read
fi

CASE="lines appended while it converts are converted too"
if ! skip_under_node "$NO_FIFO"; then
  convert_changing grown grow
  expect_eq status "$status" 0
  cat base.in added.in >grown.read
  expect_conversion_of grown.out grown.read
fi

finish
