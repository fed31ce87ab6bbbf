#!/usr/bin/env bash
# The command line: banner, arguments, the messages for files that cannot be opened, and the
# exit codes a script sees.
source "$(dirname "$0")/lib.sh"

crlf "Some text" "~Main Menu~" >in.tav
crlf "Some text" "{Main Menu:Main_Menu}" >in.want

CASE="no argument: banner only, exit 0"
run console
expect_eq status "$status" 0
expect_file_bytes console "$BANNER"
expect_file_bytes console.err ""

CASE="two arguments: banner, then one percentage per line"
run console in.tav out.hlp
expect_eq status "$status" 0
expect_file_eq out.hlp in.want
expect_file_bytes console "$BANNER"$'46%\r100%\r'

CASE="a third argument is ignored"
run console in.tav out3.hlp extra words
expect_eq status "$status" 0
expect_file_eq out3.hlp in.want
expect_missing extra

CASE="an existing output is replaced"
printf 'old content that is longer than the new output, by far, by very far indeed\r\n' >old.hlp
run console in.tav old.hlp
expect_file_eq old.hlp in.want

CASE="one argument: the text on standard output, console text on standard error"
run console in.tav
expect_eq status "$status" 0
expect_file_eq console in.want
expect_file_bytes console.err "$BANNER"$'46%\r100%\r'

CASE="missing input: message with the name as typed, exit 1, no output"
run console No/Such.File out-missing.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File No/Such.File not found\r\n'
expect_missing out-missing.hlp

CASE="output in a missing directory"
run console in.tav no-dir/out.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Can\'t open no-dir/out.hlp\r\n'

CASE="an input name longer than 255 bytes is shown whole and never cut"
long=$(printf 'n%.0s' {1..300})
ln -s in.tav "${long:0:255}"
run console "$long" out-long.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File '"$long"$' not found\r\n'
expect_missing out-long.hlp

CASE="an output name longer than 255 bytes is not cut to another file"
run console in.tav "${long:0:256}"
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Can\'t open '"${long:0:256}"$'\r\n'
expect_missing "${long:0:255}x"

CASE="quotes are ordinary characters of a name"
run console "'in.tav'" out-q.hlp
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'File \'in.tav\' not found\r\n'

# Naming the input as the output would truncate it before it is read.
mkdir sub
ln in.tav hard.tav
ln -s in.tav soft.tav
for spelling in in.tav ./in.tav sub/../in.tav "$PWD/in.tav" hard.tav soft.tav; do
  CASE="same file as output: $spelling"
  cp in.tav before
  run console in.tav "$spelling"
  expect_eq status "$status" 1
  expect_file_bytes console "$BANNER"$'Input and output are the same file\r\n'
  expect_file_eq in.tav before
done

# With one argument, standard output appended to the input would feed the run its own output.
CASE="same file as standard output"
cp in.tav before
if ! skip_on_windows "wine tells no identity of an inherited standard handle" &&
  ! skip_under_node "emscripten under Node tells no identity of the standard handles"; then
  "$TV2BK" in.tav </dev/null >>in.tav 2>console.err
  expect_eq status "$?" 1
  expect_file_bytes console.err "$BANNER"$'Input and output are the same file\r\n'
  expect_file_eq in.tav before
fi

CASE="same file as standard input and standard output"
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes' &&
  ! skip_under_node "emscripten under Node tells no identity of the standard handles"; then
  "$TV2BK" "" <in.tav >>in.tav 2>console.err
  expect_eq status "$?" 1
  expect_file_eq in.tav before
fi

CASE="a device as both input and output is no same-file case"
run console /dev/null /dev/null
expect_eq status "$status" 0

CASE="a console that cannot be written: exit 1, nothing opened or created"
if ! skip_under_node "a write to Node's own standard output that fails is not told to the run"; then
  "$TV2BK" in.tav never.hlp </dev/null >/dev/full 2>console.err
  expect_eq status "$?" 1
  expect_missing never.hlp
  "$TV2BK" in.tav </dev/null >never.hlp 2>/dev/full
  expect_eq status "$?" 1
  expect_file_bytes never.hlp ""
fi

CASE="standard input as the input (an empty first argument)"
if ! skip_on_windows 'its command line has no empty word: "" is a name of two quotes' &&
  ! skip_under_node "emscripten's standard input under Node is a terminal reader of text, not the handle"; then
  "$TV2BK" "" out-stdin.hlp <in.tav >console 2>console.err
  expect_eq status "$?" 0
  expect_file_eq out-stdin.hlp in.want
fi

CASE="an argument with a blank in it"
run console "my in.tav" out-blank.hlp
expect_eq status "$status" 1
if ((ON_WINDOWS)); then
  # The command line holds "my in.tav" in quotes: the blank still ends the word, the quotes
  # stay in both words, and out-blank.hlp is the third word, ignored.
  expect_file_bytes console "$BANNER"$'File "my not found\r\n'
else
  expect_file_bytes console "$BANNER"$'File my in.tav not found\r\n'
fi
expect_missing out-blank.hlp

finish
