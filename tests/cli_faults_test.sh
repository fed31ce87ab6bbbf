#!/usr/bin/env bash
# Real faults: an unreadable input, full disks, and a user interrupt. Each gives its message
# and exit code, and the output holds exactly what reached it before the fault.
source "$(dirname "$0")/lib.sh"

# A conversion long enough to fill many 12,288-byte output buffers.
for i in $(seq 3000); do printf 'Line %05d of the text, see ~Main Menu~ for more.\r\n' "$i"; done >big.in
"$TV2BK" big.in big.full </dev/null >/dev/null 2>&1
expect_eq "full conversion" "$?" 0

CASE="a directory as the input: it opens, its read fails"
mkdir dir.in
run console dir.in dir.out
expect_eq status "$status" 1
if ((ON_WINDOWS)); then
  # Windows opens no directory as a file: the input is not found, and no output is made.
  expect_file_bytes console "$BANNER"$'File dir.in not found\r\n'
  expect_missing dir.out
else
  expect_file_bytes console "$BANNER"$'Error reading dir.in\r\n'
  expect_file_bytes dir.out ""
fi

CASE="a directory as standard input"
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes'; then
  "$TV2BK" "" dir-stdin.out <dir.in >console 2>&1
  expect_eq status "$?" 1
  expect_ends_with console $'Error reading standard input\r\n'
fi

CASE="/dev/full as the output"
run console big.in /dev/full
expect_eq status "$status" 1
expect_ends_with console $'Error writing /dev/full\r\n'

CASE="/dev/full as standard output with one argument"
"$TV2BK" big.in </dev/null >/dev/full 2>console.err
expect_eq status "$?" 1
expect_ends_with console.err $'Error writing standard output\r\n'

# A disk that fills up: the file-size limit makes writes past it fail as a full disk does.
for limit in 100 12287 12288 12289 40000; do
  CASE="disk full at $limit bytes"
  # The console goes through a pipe, which the limit does not touch.
  (trap '' XFSZ; exec prlimit --fsize="$limit" "$TV2BK" big.in "full$limit.out") \
    </dev/null 2>&1 | cat >"full$limit.console"
  expect_eq status "${PIPESTATUS[0]}" 1
  expect_eq "output size" "$(stat -c %s "full$limit.out")" "$limit"
  expect_prefix "full$limit.out" big.full
  expect_ends_with "full$limit.console" $'%\rError writing '"full$limit.out"$'\r\n'
done

CASE="Ctrl-C while blocked on a FIFO input"
if ! skip_on_windows "an open there does not wait for a FIFO's writer"; then
  mkfifo fifo
  "$TV2BK" fifo fifo.out </dev/null >fifo.console 2>&1 &
  pid=$!
  for _ in $(seq 50); do
    [[ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" == S ]] && break
    sleep 0.1
  done
  sleep 0.2
  kill -INT "$pid"
  wait "$pid"
  expect_eq status "$?" 255
  expect_file_bytes fifo.console "$BANNER"
  expect_missing fifo.out
fi

CASE="Ctrl-C while blocked reading a FIFO whose writer stays silent"
mkfifo quiet
exec {writer}<>quiet
"$TV2BK" quiet quiet.out </dev/null >quiet.console 2>&1 &
pid=$!
# Interrupts are taken before the input is opened; once the FIFO is open, wait for the read.
for _ in $(seq 100); do
  [[ "$(readlink "/proc/$pid/fd/"* 2>/dev/null)" == *"$SCRATCH/quiet"* ]] &&
    [[ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" == S ]] && break
  sleep 0.1
done
sleep 0.2
kill -INT "$pid"
wait "$pid"
expect_eq status "$?" 255
expect_file_bytes quiet.console "$BANNER"
expect_file_bytes quiet.out ""
exec {writer}>&-

finish
