#!/usr/bin/env bash
# With one argument, standard output a pipe whose reader is gone before the first write, as in
# `tv2bk help.tav | true`. With SIGPIPE at its default the run ends as filters do: killed by
# the signal (status 141), quietly, without a hang. The disposition is inherited and a parent
# (CI's, for one) may ignore it, so each run here sets it itself; with it ignored the write
# fails instead, and the run reports it and exits with 1.
source "$(dirname "$0")/lib.sh"

# closed_stdout NAME HOW ARGS...: runs tv2bk with ARGS and standard output the write end of a
# FIFO that no longer has a reader (opened for reading and writing, then the reading side
# closed), SIGPIPE as HOW says and standard error in NAME.err; sets $status. A hang ends after
# 20 s.
closed_stdout() {
  rm -f pipe.fifo
  mkfifo pipe.fifo
  (
    exec 3<>pipe.fifo 4>pipe.fifo 3<&-
    with_signal "$2" PIPE timeout 20 "$TV2BK" "${@:3}" </dev/null >&4 4>&- 2>"$1.err"
  )
  status=$?
}

crlf "Some text" "~Main Menu~" >small.in
for i in $(seq 3000); do printf 'Line %05d of the text, see ~Main Menu~ for more.\r\n' "$i"; done >big.in
for input in small big; do
  "$TV2BK" "$input.in" </dev/null >"$input.full" 2>"$input.console"
  line_ends "$input.in" >"$input.in.ends"
  line_ends "$input.full" >"$input.out.ends"
done

for input in small big; do
  CASE="$input input, SIGPIPE at its default"
  if ! skip_on_windows "no SIGPIPE there: a closed pipe is a failed write, as when it is ignored" &&
    ! skip_under_node "Node ignores SIGPIPE: a closed pipe is a failed write, as when it is ignored"; then
    closed_stdout "$input-default" default "$input.in"
    expect_eq status "$status" 141
    # Console text goes out in blocks of 128 bytes, so some of it, never a message, may be there.
    expect_prefix "$input-default.err" "$input.console"
  fi

  # The write that meets the closed pipe is the first one: at the close for the small input,
  # when the first block fills for the big one.
  CASE="$input input, SIGPIPE ignored"
  closed_stdout "$input-ignored" ignore "$input.in"
  expect_eq status "$status" 1
  failing_line=$(first_line_reaching "$input.out.ends" "$BLOCK")
  expect_file_bytes "$input-ignored.err" "$BANNER$(percentages "$input.in.ends" \
    "$(stat -c %s "$input.in")" $((failing_line - 1)))"$'Error writing standard output\r\n'
done

# With two arguments the closed pipe is the console. A small input's console text waits in its
# buffer to the end, so the failing write is the last one: the output is whole all the same,
# the exit code tells the failure, and so does standard error when the run lives to write it.
for how in default ignore; do
  CASE="the console a closed pipe at the end of the run, SIGPIPE $how"
  rm -f small-console.out
  closed_stdout "small-console-$how" "$how" small.in small-console.out
  if [[ $how == default ]]; then
    skip_on_windows "no SIGPIPE there" ||
      skip_under_node "Node ignores SIGPIPE for itself" || {
      expect_eq status "$status" 141
      expect_file_bytes "small-console-$how.err" ""
    }
  else
    expect_eq status "$status" 1
    expect_file_bytes "small-console-$how.err" "$CONSOLE_FAILURE_TOLD"
  fi
  expect_file_eq small-console.out small.full
done

finish
