#!/usr/bin/env bash
# With one argument, standard output a pipe whose reader is gone before the first write, as in
# `tv2bk help.tav | true`. With SIGPIPE at its default the run ends as filters do: killed by
# the signal (status 141), quietly, without a hang. The disposition is inherited and a parent
# (CI's, for one) may ignore it, so each run here sets it itself; with it ignored the write
# fails instead, and the run reports it and exits with 1.
source "$(dirname "$0")/lib.sh"

# with_sigpipe default|ignore COMMAND...: runs COMMAND with SIGPIPE reset or ignored.
if env --default-signal=PIPE true 2>/dev/null; then
  with_sigpipe() {
    local how=$1
    shift
    if [[ $how == default ]]; then env --default-signal=PIPE "$@"; else env --ignore-signal=PIPE "$@"; fi
  }
else  # an env too old for it: perl sets the disposition and execs
  with_sigpipe() {
    local how=$1
    shift
    perl -e '$SIG{PIPE} = shift; exec { $ARGV[0] } @ARGV or die "exec: $!\n"' \
      "$([[ $how == default ]] && echo DEFAULT || echo IGNORE)" "$@"
  }
fi

# closed_stdout NAME HOW INPUT: runs tv2bk on INPUT with standard output the write end of a FIFO
# that no longer has a reader (opened for reading and writing, then the reading side closed),
# SIGPIPE as HOW says and standard error in NAME.err; sets $status. A hang ends after 20 s.
closed_stdout() {
  rm -f pipe.fifo
  mkfifo pipe.fifo
  (
    exec 3<>pipe.fifo 4>pipe.fifo 3<&-
    with_sigpipe "$2" timeout 20 "$TV2BK" "$3" </dev/null >&4 4>&- 2>"$1.err"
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

finish
