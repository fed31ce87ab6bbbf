#!/usr/bin/env bash
# The progress percentage: exact console bytes after every line, none for inputs of unknown
# size, and on a real terminal one line that each percentage overwrites.
source "$(dirname "$0")/lib.sh"

CASE="one line shows 100"
crlf "just one" >one.in
run console one.in one.out
expect_file_bytes console "$BANNER"$'100%\r'

CASE="a line without a line end still ends at 100"
printf 'abc\r\ndef' >noend.in
run console noend.in noend.out
expect_file_bytes console "$BANNER"$'63%\r100%\r'

CASE="halves round upwards: 25 of 200 bytes shows 13"
for i in 1 2 3 4 5 6 7 8; do printf 'line %d of eight lines..\r\n' "$i"; done >eighths.in
expect_eq "input size" "$(stat -c %s eighths.in)" 200
run console eighths.in eighths.out
expect_file_bytes console "$BANNER"$'13%\r25%\r38%\r50%\r63%\r75%\r88%\r100%\r'

CASE="halves round upwards at both ends: 0.5 shows 1, 99.5 shows 100"
{ printf '\r'; head -c 196 /dev/zero | tr '\0' 'h'; printf '\r\nx'; } >ends.in
expect_eq "input size" "$(stat -c %s ends.in)" 200
run console ends.in ends.out
expect_file_bytes console "$BANNER"$'1%\r100%\r100%\r'

CASE="an empty input shows no percentage"
: >empty.in
run console empty.in empty.out
expect_file_bytes console "$BANNER"

CASE="a FIFO input shows no percentage and still converts"
if ! skip_on_windows "no FIFOs (under wine the read races the writer)" &&
  ! skip_under_node "Node's file system does not wait on a FIFO: a read that would block fails"; then
  mkfifo fifo
  crlf "from a pipe ~a b~" "second" >fifo.want.in
  (cat fifo.want.in >fifo) &
  run console fifo fifo.out
  wait
  expect_eq status "$status" 0
  expect_file_bytes console "$BANNER"
  expect_file_bytes fifo.out $'from a pipe {a b:a_b}\r\nsecond\r\n'
fi

# On a terminal each percentage is passed on at once and overwrites the one before.
for i in $(seq 40); do printf 'line %02d\r\n' "$i"; done >tty.in
CASE="a pseudo-terminal receives every percentage as it is written"
# The terminal turns each LF into CR LF (onlcr), so a line end arrives as CR CR LF. After the
# last percentage a terminal's line is ended, so that the prompt starts on a line of its own.
TTY_LINE_END=$'\r\r\n'
TTY_BANNER="Tavimo to BRISKEL helpfile convertor${TTY_LINE_END}TV2BK InFile Outfile$TTY_LINE_END"
# script and tmux take a command line that a shell reads: the binary's path is quoted for it, as
# a checkout may lie in a folder whose name holds a blank.
tv2bk_sh=$(printf %q "$TV2BK")
NO_PTY="no pseudo-terminal there; wine's console adds escape codes"
if ! skip_on_windows "$NO_PTY"; then
  script -q -e -c "$tv2bk_sh tty.in tty.out" /dev/null </dev/null >tty.typescript 2>&1
  expect_eq status "$?" 0
  want=$TTY_BANNER
  for k in $(seq 40); do want+="$(((200 * 9 * k + 360) / 720))"$'%\r'; done
  expect_file_bytes tty.typescript "$want$TTY_LINE_END"
fi

# 1000 lines of 9 bytes: ten lines share each percentage. A terminal, which would show the
# same text again, is spared the repeats; every other console gets every line's percentage.
for i in $(seq 1000); do printf 'line%03d\r\n' "$((i % 1000))"; done >repeats.in
CASE="a pseudo-terminal is spared a percentage it already shows"
if ! skip_on_windows "$NO_PTY"; then
  script -q -e -c "$tv2bk_sh repeats.in repeats-tty.out" /dev/null </dev/null >repeats.typescript 2>&1
  expect_eq status "$?" 0
  want=$TTY_BANNER
  for p in $(seq 0 100); do want+="$p"$'%\r'; done
  expect_file_bytes repeats.typescript "$want$TTY_LINE_END"
  expect_file_eq repeats-tty.out repeats.in
fi

every=""
for k in $(seq 1000); do every+="$(((200 * 9 * k + 9000) / 18000))"$'%\r'; done
CASE="a console in a file gets every line's percentage, repeats included"
run console repeats.in repeats-file.out
expect_file_bytes console "$BANNER$every"

CASE="a console on a pipe gets every line's percentage, repeats included"
"$TV2BK" repeats.in repeats-pipe.out </dev/null | cat >pipe.console
expect_file_bytes pipe.console "$BANNER$every"

CASE="with one argument the console on standard error follows the same rule"
if ! skip_on_windows "$NO_PTY"; then
  script -q -e -c "$tv2bk_sh repeats.in 2>&1 >repeats-stdout.out" /dev/null </dev/null \
    >stderr.typescript 2>&1
  want=$TTY_BANNER
  for p in $(seq 0 100); do want+="$p"$'%\r'; done
  expect_file_bytes stderr.typescript "$want$TTY_LINE_END"
  expect_file_eq repeats-stdout.out repeats.in
fi

# With one argument on one terminal for the text and the console, a percentage would overwrite
# the text: none is written.
CASE="one argument, the text and the console on one terminal"
if ! skip_on_windows "$NO_PTY" &&
  ! skip_under_node "emscripten under Node tells no identity of the standard handles"; then
  script -q -e -c "$tv2bk_sh repeats.in" /dev/null </dev/null >text.typescript 2>&1
  expect_eq status "$?" 0
  { printf %s "$TTY_BANNER"; sed 's/\r$/\r\r/' repeats.in; } >text.want
  expect_file_eq text.typescript text.want
fi

# A message after a percentage starts a line of its own: a disk full for the output (SIGXFSZ
# ignored, the limit 0) fails at the close, after the last percentage.
CASE="a message after the percentages on a terminal"
if ! skip_on_windows "$NO_PTY"; then
  script -q -e -c "trap '' XFSZ; exec prlimit --fsize=0 $tv2bk_sh tty.in full.out" /dev/null \
    </dev/null >message.typescript 2>&1
  expect_eq status "$?" 1
  want=$TTY_BANNER
  for k in $(seq 40); do want+="$(((200 * 9 * k + 360) / 720))"$'%\r'; done
  expect_file_bytes message.typescript "$want${TTY_LINE_END}Error writing full.out$TTY_LINE_END"
fi

# tmux_screen NAME COMMAND: runs COMMAND on a terminal of 60 by 8 in tmux, then "$ " as a
# prompt would, and sets $screen to the screen's lines without the empty ones. KEYS, when set,
# is typed once the screen shows a percentage.
tmux_screen() {
  local sock="tv2bk-test-$$-$1"
  TERM=xterm tmux -L "$sock" new-session -d -x 60 -y 8 \
    "$2; printf '\$ '; tmux -L $sock wait-for -S done; sleep 30"
  if [[ -n ${KEYS:-} ]]; then
    wait_for 20 eval "tmux -L $sock capture-pane -p | grep -q '%'" || fail "no percentage shown"
    tmux -L "$sock" send-keys "$KEYS"
  fi
  timeout 20 tmux -L "$sock" wait-for done
  screen=$(tmux -L "$sock" capture-pane -p | sed '/^$/d')
  tmux -L "$sock" kill-server
}

# On a real terminal the percentages share one line, and the prompt that follows the run starts
# a line of its own below the last one.
CASE="on a terminal screen the percentages share one line, the prompt comes below"
tmux_screen run "$tv2bk_sh tty.in tty2.out"
expect_eq screen "$screen" \
  $'Tavimo to BRISKEL helpfile convertor\nTV2BK InFile Outfile\n100%\n$'

# Ctrl-C typed at the terminal while the run waits to write its output to a full FIFO: the
# last percentage stays readable, and the prompt comes below it.
CASE="Ctrl-C on a terminal screen"
if ! skip_on_windows "$NO_PTY" &&
  ! skip_under_node "a signal ends Node itself: the run's interrupt handler never runs"; then
  for i in $(seq 20000); do printf 'line %05d\r\n' "$i"; done >long.in
  mkfifo stuck.fifo
  exec {stuck}<>stuck.fifo
  # The terminal's own echo of ^C would overwrite the start of the percentage: it is turned off.
  KEYS=C-c tmux_screen interrupt "stty -echoctl; $tv2bk_sh long.in stuck.fifo; echo exit \$?"
  exec {stuck}<&-
  checks=$((checks + 1))
  [[ $screen =~ ^$'Tavimo to BRISKEL helpfile convertor\nTV2BK InFile Outfile\n'[0-9]+$'%\nexit 255\n$'$ ]] ||
    fail "screen: $(printf %q "$screen")"
fi

# The null device keeps nothing, so it too is spared the repeats: told by the device it is, not
# by its name. Another device that swallows its bytes still gets every line's percentage. The
# bytes are gone either way; the system calls show what was written.
console_writes() { grep -c '^write(1,' "$1"; }
# A sanitizer build's leak check cannot run under strace's ptrace; the other checks still do.
traced() { ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace "$@"; }
CASE="the null device, by any name, is spared a percentage written already"
if ! skip_on_windows "strace follows Linux processes" &&
  ! skip_under_node "Node writes its standard output in its own way"; then
  ln -s /dev/null quiet
  traced -qq -e trace=write -e signal=none -o null.trace "$TV2BK" repeats.in repeats-null.out \
    </dev/null >quiet
  expect_eq status "$?" 0
  expect_eq "console writes: the banner's two lines and 0% to 100%" \
    "$(console_writes null.trace)" $((2 + 101))
  expect_file_eq repeats-null.out repeats.in
fi

CASE="another device that swallows its bytes gets every line's percentage"
if ! skip_on_windows "strace follows Linux processes" &&
  ! skip_under_node "Node writes its standard output in its own way"; then
  traced -qq -e trace=write -e signal=none -o zero.trace "$TV2BK" repeats.in repeats-zero.out \
    </dev/null >/dev/zero
  expect_eq status "$?" 0
  expect_eq "console writes: the banner's two lines and 1000 percentages" \
    "$(console_writes zero.trace)" $((2 + 1000))
fi

finish
