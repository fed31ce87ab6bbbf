#!/usr/bin/env bash
# Real faults met at the two files themselves: an input that opens but cannot be read, and an
# output device that refuses every write. Each gives its message and exit code. The full-disk
# matrix is in cli_disk_full_test.sh, interrupts in cli_interrupt_test.sh.
source "$(dirname "$0")/lib.sh"

# A conversion long enough to fill many 12,288-byte output buffers.
for i in $(seq 3000); do printf 'Line %05d of the text, see ~Main Menu~ for more.\r\n' "$i"; done >big.in

# A directory is refused when it is opened, before the output is created: an existing output
# keeps its bytes.
CASE="a directory as the input"
mkdir dir.in
printf 'keep\r\n' >dir.out
run console dir.in dir.out
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Can\'t open dir.in\r\n'
expect_file_bytes console.err ""
expect_file_bytes dir.out $'keep\r\n'
run console dir.in
expect_eq "status with one argument" "$status" 1
expect_file_bytes console ""
expect_file_bytes console.err "$BANNER"$'Can\'t open dir.in\r\n'

CASE="a directory as the output"
run console big.in dir.in
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Can\'t open dir.in\r\n'

CASE="a directory as standard input"
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes'; then
  "$TV2BK" "" dir-stdin.out <dir.in >console 2>&1
  expect_eq status "$?" 1
  expect_ends_with console $'Error reading standard input\r\n'
fi

# /dev/full is a character device: each line is handed over as it ends, so the first line's
# write fails and no percentage is shown.
CASE="/dev/full as the output"
run console big.in /dev/full
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Error writing /dev/full\r\n'

CASE="/dev/full as standard output with one argument"
if ! skip_under_node "a write to Node's own standard output that fails is not told to the run"; then
  "$TV2BK" big.in </dev/null >/dev/full 2>console.err
  expect_eq status "$?" 1
  expect_file_bytes console.err "$BANNER"$'Error writing standard output\r\n'
fi

CASE="Ctrl-C while blocked reading a FIFO whose writer stays silent"
if ! skip_under_node "a signal ends Node itself: the run's interrupt handler never runs"; then
  mkfifo quiet
  exec {writer}<>quiet
  # The run gets no copy of the test's writer: what it holds open is its own.
  "${DEFAULT_INT[@]}" "$TV2BK" quiet quiet.out </dev/null >quiet.console 2>&1 {writer}>&- &
  pid=$!
  # Interrupts are taken before the input is opened, and the output is created after it, just
  # before the first read: once quiet.out is there, a Ctrl-C is the run's. Natively the run
  # asleep is then the run waiting in that read; wine's process sleeps on its server as well,
  # so there the output's presence is the sign.
  wait_for 20 eval '[[ -e quiet.out ]] && { ((ON_WINDOWS)) || sleeping "$pid"; }' ||
    fail "the run never waited on the FIFO"
  kill -INT "$pid"
  wait "$pid"
  expect_eq status "$?" 255
  expect_file_bytes quiet.console "$BANNER"
  expect_file_bytes quiet.out ""
  exec {writer}>&-
fi

finish
