#!/usr/bin/env bash
# A user interrupt (SIGINT) at several points of a conversion: while it runs, while it waits on
# a FIFO to open, to read or to write. Every time the exit code is 255, the console text written
# so far is all there (the interrupt writes it out), and the output holds a prefix of the full
# output: only the whole blocks handed to the system, since the run does not close it. Each run
# has SIGINT at its default, as a foreground job has it. A stop and continue (Ctrl-Z, fg)
# changes nothing.
source "$(dirname "$0")/lib.sh"
NO_SIGNAL="a signal ends Node itself: the run's interrupt handler never runs"

# 400,000 lines of 53 bytes: long enough to be interrupted while it runs.
LC_ALL=C awk 'BEGIN {
  for (i = 1; i <= 400000; ++i) printf "Line %07d of the text, see ~Main Menu~ for more.\r\n", i
}' >big.in
run big.console big.in big.full
expect_eq "full conversion" "$status" 0
line_ends big.in >in.ends
line_ends big.full >out.ends
in_size=$(stat -c %s big.in)

# interrupt PID: the user's Ctrl-C, then the exit code in $status.
interrupt() {
  kill -INT "$1"
  wait "$1"
  status=$?
}

# interrupt_held PID: the user's Ctrl-C while the run is held stopped (see hold), taken when it
# goes on; then the exit code in $status.
interrupt_held() {
  kill -INT "$1"
  kill -CONT "$1"
  wait "$1"
  status=$?
}

# A run of big.in takes some tens of milliseconds: one that ended before the test could hold it
# is run again, a few times at most.
ATTEMPTS=5

# The percentages shown count the lines written. Each of them went into the output buffer,
# which never holds a whole block, and the last block that reached the file was filled by the
# line after the last percentage at the latest.
for blocks in 1 40 400; do
  CASE="interrupted once the output holds $blocks blocks"
  skip_under_node "$NO_SIGNAL" && continue
  out="run$blocks.out"
  for ((attempt = 1; attempt <= ATTEMPTS; ++attempt)); do
    "${DEFAULT_INT[@]}" "$TV2BK" big.in "$out" </dev/null >"run$blocks.console" 2>&1 &
    pid=$!
    wait_for 60 size_at_least "$out" $((blocks * BLOCK)) || fail "the output never got there"
    hold "$pid" && break
    wait "$pid"
  done
  ((attempt <= ATTEMPTS)) || fail "the run ended before the interrupt, $ATTEMPTS times"
  interrupt_held "$pid"
  expect_eq status "$status" 255
  size=$(stat -c %s "$out")
  expect_eq "whole blocks only" $((size % BLOCK)) 0
  expect_prefix "$out" big.full
  expect_prefix "run$blocks.console" big.console
  shown=$(tr -cd % <"run$blocks.console" | wc -c)
  last_written=$( ((shown > 0)) && sed -n "${shown}p" out.ends || echo 0)
  next=$(sed -n "$((shown + 1))p" out.ends)
  checks=$((checks + 1))
  ((last_written < size + BLOCK && next >= size)) ||
    fail "$shown percentages do not fit an output of $size bytes"
done

# A shell starts a background job with SIGINT ignored, so that Ctrl-C at the terminal leaves it
# running: the run keeps it ignored and converts to the end.
CASE="SIGINT ignored when the run starts"
if ! skip_on_windows "Windows has no inherited disposition: Ctrl-C is always taken" &&
  ! skip_under_node "Node sets its own handling of SIGINT"; then
  for ((attempt = 1; attempt <= ATTEMPTS; ++attempt)); do
    "${IGNORE_INT[@]}" "$TV2BK" big.in ignored.out </dev/null >ignored.console 2>&1 &
    pid=$!
    wait_for 60 size_at_least ignored.out "$BLOCK" || fail "the output never got there"
    hold "$pid" && break
    wait "$pid"
  done
  checks=$((checks + 1))
  ((attempt <= ATTEMPTS)) || fail "the run ended before the interrupt, $ATTEMPTS times"
  interrupt_held "$pid"
  expect_eq status "$status" 0
  expect_file_eq ignored.out big.full
  expect_file_eq ignored.console big.console
fi

# Blocked writing to a FIFO that the test reads from: the run stops in the write of the block
# that holds the first byte the FIFO has not taken, so the console must show exactly the
# percentages of the lines before the one whose write filled that block.
mkfifo out.fifo
for taken in 0 40000 300001; do
  CASE="interrupted while blocked writing to a FIFO after $taken bytes were read"
  skip_under_node "$NO_SIGNAL" && continue
  got="fifo$taken.out"
  "${DEFAULT_INT[@]}" "$TV2BK" big.in out.fifo </dev/null >"fifo$taken.console" 2>&1 &
  pid=$!
  exec {reader}<out.fifo
  : >"$got"
  ((taken == 0)) || dd bs="$taken" count=1 iflag=fullblock <&"$reader" >"$got" 2>/dev/null
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  interrupt "$pid"
  cat <&"$reader" >>"$got"
  exec {reader}<&-
  expect_eq status "$status" 255
  expect_prefix "$got" big.full
  size=$(stat -c %s "$got")
  blocked_line=$(first_line_reaching out.ends $(((size / BLOCK + 1) * BLOCK)))
  expect_file_bytes "fifo$taken.console" \
    "$BANNER$(percentages in.ends "$in_size" $((blocked_line - 1)))"
done

# Ctrl-Z and fg while the run waits on a slow reader: the stop lets the blocked write return
# with part of its block taken, and the run must write the rest on, not take it for a full
# disk. The run ends as if never stopped: the output whole, every percentage, exit 0.
for args in "big.in out.fifo" "big.in"; do
  CASE="stopped and continued while blocked writing to a FIFO: tv2bk $args"
  skip_on_windows "no job-control signals there" && continue
  skip_under_node "Node does not wait on a full FIFO: the write fails" && continue
  if [[ $args == big.in ]]; then  # the converted text on standard output, the console aside
    "$TV2BK" $args </dev/null >out.fifo 2>stopped.console &
  else
    "$TV2BK" $args </dev/null >stopped.console 2>&1 &
  fi
  pid=$!
  exec {reader}<out.fifo
  dd bs=40000 count=1 iflag=fullblock <&"$reader" >stopped.out 2>/dev/null
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  kill -STOP "$pid"
  wait_for 20 stopped "$pid" || fail "the run never stopped"
  kill -CONT "$pid"
  cat <&"$reader" >>stopped.out
  exec {reader}<&-
  wait "$pid"
  expect_eq status "$?" 0
  expect_file_eq stopped.out big.full
  expect_file_eq stopped.console big.console
done

# The same on a terminal, the text written to it (one argument), where the rest of a cut write
# was dropped without a word. The terminal is script's, whose own output waits in a FIFO so that
# the run blocks. The run is the child of script's shell, not of script, which would stop
# itself when its child stops.
CASE="stopped and continued while blocked writing to a terminal: tv2bk big.in"
if ! skip_on_windows "no pseudo-terminal there" &&
  ! skip_under_node "Node writes its standard output in its own way"; then
  mkfifo tty.fifo
  script -q -e -c "$(printf %q "$TV2BK") big.in; exit \$?" /dev/null </dev/null >tty.fifo &
  script_pid=$!
  exec {reader}<tty.fifo
  wait_for 20 eval 'pid=$(child_of "$(child_of "$script_pid")") && sleeping "$pid"' ||
    fail "the run never blocked"
  kill -STOP "$pid"
  wait_for 20 stopped "$pid" || fail "the run never stopped"
  kill -CONT "$pid"
  cat <&"$reader" >tty.typescript
  exec {reader}<&-
  wait "$script_pid"
  expect_eq status "$?" 0
  # The terminal turns each LF into CR LF; with the text and the console on one terminal no
  # percentage is written.
  { printf 'Tavimo to BRISKEL helpfile convertor\r\r\nTV2BK InFile Outfile\r\r\n'
    sed 's/\r$/\r\r/' big.full; } >tty.want
  expect_file_eq tty.typescript tty.want
fi

CASE="interrupted while blocked opening a FIFO output that no one reads"
if ! skip_on_windows "an open there does not wait for the other end of a FIFO" &&
  ! skip_under_node "$NO_SIGNAL"; then
  mkfifo unread.fifo
  "${DEFAULT_INT[@]}" "$TV2BK" big.in unread.fifo </dev/null >unread.console 2>&1 &
  pid=$!
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  interrupt "$pid"
  expect_eq status "$status" 255
  expect_file_bytes unread.console "$BANNER"
fi

CASE="interrupted while blocked opening a FIFO input that no one writes"
if ! skip_on_windows "an open there does not wait for the other end of a FIFO" &&
  ! skip_under_node "$NO_SIGNAL"; then
  mkfifo unwritten.fifo
  "${DEFAULT_INT[@]}" "$TV2BK" unwritten.fifo unwritten.out </dev/null >unwritten.console 2>&1 &
  pid=$!
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  interrupt "$pid"
  expect_eq status "$status" 255
  expect_file_bytes unwritten.console "$BANNER"
  expect_missing unwritten.out
fi

# The first 600 lines are converted before the run waits for more; a FIFO has no size, so no
# percentage is shown, and of their 37,800 converted bytes the three whole blocks reached the
# output.
CASE="interrupted while blocked reading a FIFO input"
if ! skip_under_node "$NO_SIGNAL"; then
  mkfifo in.fifo
  "${DEFAULT_INT[@]}" "$TV2BK" in.fifo partial.out </dev/null >partial.console 2>&1 &
  pid=$!
  exec {writer}>in.fifo
  head -n 600 big.in >&"$writer"
  wait_for 20 sleeping "$pid" || fail "the run never blocked"
  interrupt "$pid"
  exec {writer}>&-
  expect_eq status "$status" 255
  expect_file_bytes partial.console "$BANNER"
  expect_eq "output size" "$(stat -c %s partial.out)" $((3 * BLOCK))
  expect_prefix partial.out big.full
fi

finish
