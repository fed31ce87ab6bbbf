#!/usr/bin/env bash
# tv2bk-check on bad input: each gets a clear answer, nothing hangs, and memory stays bounded
# however large a file is. Binary bytes, one line of 10 MB, 10^5 topics, names of 255 bytes, a
# directory, a FIFO, /dev/null, a file that vanishes before its turn, a full standard output.
source "$(dirname "$0")/lib.sh"

check() {
  run out "$@"
  mv out.err err
}

# Every diagnostic line is plain ASCII in the form FILE:LINE:COLUMN: KIND: TEXT.
expect_well_formed() {
  checks=$((checks + 1))
  local bad
  bad=$(LC_ALL=C grep -avcE '^[^:]+:[0-9]+:[0-9]+: (error|warning|note): [ -~]+$' "$1")
  [[ "$bad" == 0 ]] || fail "$bad malformed diagnostic lines in $1: $(LC_ALL=C grep -avE \
    '^[^:]+:[0-9]+:[0-9]+: (error|warning|note): [ -~]+$' "$1" | head -n 2 | cat -v)"
}

# peak_kib COMMAND...: runs COMMAND and prints its peak resident memory in KiB, as the
# helper $PEAK_RSS reports it.
peak_kib() {
  "$PEAK_RSS" "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# Bytes of every value, the same on every run so that a failure can be met again: a fixed seed.
CASE="binary file"
LC_ALL=C awk 'BEGIN { srand(2024); for (i = 0; i < 300000; i++) printf "%c", int(rand() * 256) }' \
  >binary.tav
check binary.tav
((status == 0 || status == 1)) || fail "status $status"
expect_well_formed out
expect_eq summary "$(grep -c . err)" 1

CASE="one line of 10 MB"
head -c $((10 << 20)) /dev/zero | tr '\0' 'x' >long.tav
printf '~\r\n' >>long.tav
check long.tav
expect_eq status "$status" 0
expect_file_bytes out "long.tav:1:256: warning: line of 10485761 characters continues as a separate line after column 255 [long-line]
long.tav:1:10485761: warning: lone \"~\" left as text [lone-tilde]
"
if ! skip_on_windows "no peak-memory helper there" &&
  ! skip_under_node "Node's garbage collector, not the checker, decides when read buffers go"; then
  # The same memory for 10 MB as for 100 KB: it does not grow with the size of a file.
  head -c $((100 << 10)) /dev/zero | tr '\0' 'x' >short.tav
  small=$(peak_kib "$TV2BK" short.tav)
  large=$(peak_kib "$TV2BK" long.tav)
  ((large < small + 1024)) || fail "peak memory $large KiB for 10 MB, $small KiB for 100 KB"
fi

CASE="100000 topics"
awk 'BEGIN { for (i = 0; i < 100000; i++) printf ":Topic %d\r\nSee ~Topic %d~\r\n", i, 99999 - i
             printf "~Topic 100000~\r\n:Topic 7\r\n" }' >many.tav
check many.tav
expect_eq status "$status" 1
expect_file_bytes out "\
many.tav:200001:1: error: reference \"Topic 100000\" names no topic \"Topic_100000\" [dangling-reference]
many.tav:200002:1: error: topic \"Topic_7\" defined a second time [duplicate-topic]
many.tav:15:1: note: \"Topic_7\" first defined here
"

CASE="names of 255 characters"
name=$(printf 'n%.0s' {1..254})
# A topic line of 255 characters keeps 248 of its name; a reference to those 248 resolves.
printf ':%s\r\n~%s~\r\n' "$name" "${name:0:248}" >topic.tav
check topic.tav
expect_eq status "$status" 0
expect_file_bytes out "topic.tav:1:1: warning: 6 characters cut off at column 255 by the conversion [cut-off]
topic.tav:1:256: warning: line of 255 characters is followed by an empty line [long-line]
"
# A file name of 255 bytes, the most a directory entry holds, is read; a longer path is refused
# rather than cut to another name.
long_name="$(printf 'f%.0s' {1..251}).tav"
crlf "~x~" >"$long_name"
check "$long_name"
expect_eq "255-byte name" "$status" 1
expect_file_bytes out "$long_name:1:1: error: reference \"x\" names no topic \"x\" [dangling-reference]"$'\n'
check "./$long_name"
expect_eq "longer path" "$status" 2
expect_eq message "$(head -n 1 err)" "tv2bk-check: cannot read ./$long_name: file name too long"

CASE="a directory"
mkdir folder
check folder topic.tav
expect_eq status "$status" 2
expect_eq message "$(head -n 1 err | cut -c 1-33)" "tv2bk-check: cannot read folder: "
expect_eq summary "$(tail -n 1 err)" "0 errors, 2 warnings in 1 file; 1 file could not be read"

CASE="/dev/null"
if ! skip_on_windows "no /dev/null"; then
  check /dev/null
  expect_eq status "$status" 0
  expect_file_bytes err $'no problems in 1 file\n'
fi

CASE="a FIFO"
if ! skip_on_windows "no FIFOs" &&
  ! skip_under_node "Node's file system does not wait on a FIFO: a read that would block fails"; then
  mkfifo pipe.tav
  "$TV2BK" pipe.tav >out 2>err &
  pid=$!
  # It waits for a writer, as cat does, and reads what comes.
  wait_for 10 sleeping "$pid" || fail "not waiting on the FIFO"
  crlf ":A" "~A~ ~B~" >pipe.tav
  wait "$pid"
  expect_eq status "$?" 1
  expect_file_bytes out $'pipe.tav:2:5: error: reference "B" names no topic "B" [dangling-reference]\n'
fi

CASE="a file that vanishes before its turn"
if ! skip_on_windows "no FIFOs" &&
  ! skip_under_node "Node's file system does not wait on a FIFO: a read that would block fails"; then
  crlf ":Gone" >gone.tav
  "$TV2BK" pipe.tav gone.tav >out 2>err &
  pid=$!
  wait_for 10 sleeping "$pid" || fail "not waiting on the FIFO"
  rm gone.tav
  crlf "~Gone~" >pipe.tav
  wait "$pid"
  expect_eq status "$?" 2
  expect_file_bytes out $'pipe.tav:1:1: error: reference "Gone" names no topic "Gone" [dangling-reference]\n'
  expect_file_bytes err $'tv2bk-check: cannot read gone.tav: No such file or directory\n1 error, 0 warnings in 1 file; 1 file could not be read\n'
fi

CASE="a full standard output"
if ! skip_on_windows "no /dev/full"; then
  crlf "~B~" >e.tav
  "$TV2BK" e.tav >/dev/full 2>err
  expect_eq status "$?" 2
  expect_eq message "$(head -n 1 err)" "tv2bk-check: cannot write standard output: No space left on device"
fi

# --help and --version write nothing but standard output: its failure is the run's trouble.
for option in --help --version; do
  CASE="a full standard output for $option"
  if ! skip_on_windows "no /dev/full"; then
    "$TV2BK" "$option" >/dev/full 2>err
    expect_eq status "$?" 2
  fi
done

finish
