#!/usr/bin/env bash
# tv2bk-check end to end: the options, every exit code, the summary, standard input, a file
# named twice, and the diagnostics of the two-file fixture and of the bundled sample, exactly
# and in order.
source "$(dirname "$0")/lib.sh"
: "${VERSION:?VERSION must name the project version}"

# check ARGS...: runs tv2bk-check with stdout to out, stderr to err; sets $status.
check() {
  run out "$@"
  mv out.err err
}

CASE="--help"
check --help
expect_eq status "$status" 0
expect_eq "first line" "$(head -n 1 out)" "usage: tv2bk-check [--warnings-as-errors] [--format=FORMAT] [--fix] FILE..."
expect_file_bytes err ""

CASE="--version"
check --version
expect_eq status "$status" 0
expect_file_bytes out "tv2bk-check $VERSION"$'\n'

CASE="no file"
check
expect_eq status "$status" 2
expect_file_bytes out ""
expect_file_bytes err $'tv2bk-check: no input files\nusage: tv2bk-check [--warnings-as-errors] [--format=FORMAT] [--fix] FILE...\n'

CASE="unknown option"
crlf ":A" >a.tav
check --strict a.tav
expect_eq status "$status" 2
expect_eq message "$(head -n 1 err)" 'tv2bk-check: unknown option "--strict"'

CASE="clean file"
crlf ":A" "~A~" >a.tav
check a.tav
expect_eq status "$status" 0
expect_file_bytes out ""
expect_file_bytes err $'no problems in 1 file\n'

CASE="warnings only"
crlf ":W" "odd ~one" >w.tav
check w.tav
expect_eq status "$status" 0
expect_file_bytes out $'w.tav:2:5: warning: lone "~" left as text [lone-tilde]\n'
expect_file_bytes err $'0 errors, 1 warning in 1 file\n'
check --warnings-as-errors w.tav
expect_eq "status as errors" "$status" 1
check w.tav --warnings-as-errors a.tav
expect_eq "option after a file" "$status" 1
expect_file_bytes err $'0 errors, 1 warning in 2 files\n'

CASE="LF line ends"
# The whole file is one line to the converter, a topic header: an error once, at the first LF.
printf ':A\n~A~\n~B~\n' >lf.tav
check lf.tav
expect_eq status "$status" 1
expect_file_bytes out $'lf.tav:1:3: error: line feed without carriage return does not end a line: the file converts as one line [lf-line-ends]\nlf.tav:1:3: note: --fix rewrites the line ends as CR LF\n'
expect_file_bytes err $'1 error, 0 warnings in 1 file\n'

CASE="an error"
crlf "~B~" >e.tav
check e.tav
expect_eq status "$status" 1
expect_file_bytes out $'e.tav:1:1: error: reference "B" names no topic "B" [dangling-reference]\n'
expect_file_bytes err $'1 error, 0 warnings in 1 file\n'

CASE="a file that cannot be read, then others"
check missing.tav e.tav
expect_eq status "$status" 2
expect_file_bytes out $'e.tav:1:1: error: reference "B" names no topic "B" [dangling-reference]\n'
reason="No such file or directory"
((ON_WINDOWS)) && reason=$(head -n 1 err | sed 's/^tv2bk-check: cannot read missing.tav: //')
expect_eq message "$(head -n 1 err)" "tv2bk-check: cannot read missing.tav: $reason"
expect_eq summary "$(tail -n 1 err)" "1 error, 0 warnings in 1 file; 1 file could not be read"

# A character that the Windows code page lacks names no other file there: it is taken as "*",
# which no name holds, never as its look-alike (a fullwidth "f" as "f", which would check
# file.tav; a fullwidth quote as a quote, which would group the words around it). Elsewhere the
# name is its bytes. The locale tells wine how the names' bytes are written.
CASE="a name is never taken for its look-alike"
fullwidth_f=$'\xef\xbd\x86'
fullwidth_quote=$'\xef\xbc\x82'
crlf "~B~" >file.tav
LC_ALL=C.UTF-8 check "${fullwidth_f}ile.tav" "${fullwidth_quote}a" "b${fullwidth_quote}"
expect_eq status "$status" 2
expect_file_bytes out ""
if ((ON_WINDOWS)); then shown=('*ile.tav' '*a' 'b*'); else shown=("${fullwidth_f}ile.tav" "${fullwidth_quote}a" "b${fullwidth_quote}"); fi
expect_eq names "$(sed 's/^tv2bk-check: cannot read \(.*\): .*/\1/' err | head -n 3)" "$(printf '%s\n' "${shown[@]}")"
expect_eq summary "$(tail -n 1 err)" "3 files could not be read"

CASE="control bytes in a file name"
# The command's own messages show a name as diagnostics do: no byte of it reaches a terminal raw.
check $'a\e[31mb.tav' e.tav
expect_eq status "$status" 2
expect_eq message "$(head -n 1 err | cut -c 1-41)" 'tv2bk-check: cannot read a\x1B[31mb.tav: '

CASE="an empty file name"
# It names no file, as for cat; standard input, which holds a reference here, is not read.
crlf "~Q~" >q.tav
"$TV2BK" "" e.tav <q.tav >out 2>err
expect_eq status "$?" 2
expect_file_bytes out $'e.tav:1:1: error: reference "B" names no topic "B" [dangling-reference]\n'
expect_file_bytes err $'tv2bk-check: cannot read : empty file name\n1 error, 0 warnings in 1 file; 1 file could not be read\n'

CASE="-- ends the options"
crlf ":A" >-x.tav
check -- -x.tav
expect_eq status "$status" 0
expect_file_bytes err $'no problems in 1 file\n'

CASE="standard input"
crlf "~Z~" >z.tav
"$TV2BK" - a.tav <z.tav >out 2>err
expect_eq status "$?" 1
expect_file_bytes out $'<stdin>:1:1: error: reference "Z" names no topic "Z" [dangling-reference]\n'

CASE="standard input twice"
if ! skip_on_windows "wine tells no identity of an inherited standard handle" &&
  ! skip_under_node "emscripten under Node tells no identity of the standard handles"; then
  "$TV2BK" - - <z.tav >out 2>err
  expect_eq status "$?" 1
  expect_file_bytes out $'<stdin>:1:1: error: reference "Z" names no topic "Z" [dangling-reference]\n<stdin>:1:1: warning: same file as "<stdin>", checked once [same-file]\n'
fi

CASE="the same file twice"
check a.tav e.tav ./a.tav
expect_eq status "$status" 1
expect_file_bytes out $'e.tav:1:1: error: reference "B" names no topic "B" [dangling-reference]\n./a.tav:1:1: warning: same file as "a.tav", checked once [same-file]\n'
expect_file_bytes err $'1 error, 1 warning in 2 files\n'
if ! skip_on_windows "symbolic links need privileges there"; then
  ln -s a.tav link.tav
  check link.tav a.tav
  expect_file_bytes out $'a.tav:1:1: warning: same file as "link.tav", checked once [same-file]\n'
fi

CASE="a device named twice"
if ! skip_on_windows "no /dev/null there"; then
  check /dev/null /dev/null
  expect_eq status "$status" 0
  expect_file_bytes out $'/dev/null:1:1: warning: same file as "/dev/null", checked once [same-file]\n'
  expect_file_bytes err $'0 errors, 1 warning in 1 file\n'
fi

# Standard input named twice while it is a terminal: read once. The line is typed with no line
# end, so the first Ctrl-D hands it over and the second ends the read; a third follows, which
# a second read would take.
CASE="standard input twice, a terminal"
if ! skip_on_windows "no pseudo-terminal there" &&
  ! skip_under_node "emscripten under Node tells no identity of the standard handles"; then
  rm -f out err
  { printf '~Z~\004\004\004'; sleep 0.5; } |
    timeout 20 script -q -e -c "$(printf %q "$TV2BK") - - >out 2>err" /dev/null >/dev/null
  expect_eq status "$?" 1
  expect_file_bytes out $'<stdin>:1:1: error: reference "Z" names no topic "Z" [dangling-reference]\n<stdin>:1:1: warning: same file as "<stdin>", checked once [same-file]\n'
  expect_file_bytes err $'1 error, 1 warning in 1 file\n'
fi

CASE="two-file fixture"
check "$FIXTURES/check/main.tav" "$FIXTURES/check/more.tav"
expect_eq status "$status" 1
main="$FIXTURES/check/main.tav"
more="$FIXTURES/check/more.tav"
expect_file_bytes out "\
$main:4:5: error: reference \"Nowhere\" names no topic \"Nowhere\" [dangling-reference]
$main:5:10: warning: lone \"~\" left as text [lone-tilde]
$more:4:1: error: topic \"Main_Menu\" defined a second time [duplicate-topic]
$main:1:1: note: \"Main_Menu\" first defined here
$more:5:5: error: reference \"Missing Page\" names no topic \"Missing_Page\" [dangling-reference]
"
expect_file_bytes err $'3 errors, 1 warning in 2 files\n'
# In the other order the first definition is the other one, and references still resolve.
check "$more" "$main"
expect_file_bytes out "\
$more:5:5: error: reference \"Missing Page\" names no topic \"Missing_Page\" [dangling-reference]
$main:1:1: error: topic \"Main_Menu\" defined a second time [duplicate-topic]
$more:4:1: note: \"Main_Menu\" first defined here
$main:4:5: error: reference \"Nowhere\" names no topic \"Nowhere\" [dangling-reference]
$main:5:10: warning: lone \"~\" left as text [lone-tilde]
"

CASE="the bundled sample"
cp "$SAMPLES/editor-help.tav" .
check editor-help.tav
expect_eq status "$status" 1
expect_file_eq out "$FIXTURES/editor-help.check"
expect_file_bytes err $'6 errors, 3 warnings in 1 file\n'

finish
