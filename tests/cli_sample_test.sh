#!/usr/bin/env bash
# The bundled sample converts to the reviewed expected file, byte for byte.
source "$(dirname "$0")/lib.sh"

CASE="bundled sample"
# A copy beside the output: tv2bk.exe ends a name at a blank, and the source tree's path may
# hold one.
cp "$SAMPLES/editor-help.tav" .
run console editor-help.tav sample.hlp
expect_eq status "$status" 0
expect_file_eq sample.hlp "$FIXTURES/editor-help.expected"
expect_eq "last percentage" "$(tail -c 5 console | cat -v)" '100%^M'

CASE="tabs near the last tab stop before column 256"
# 247 digits, a tab and 7 letters fill 255 columns; being 255 bytes long the input line is
# followed by an empty piece. 248 or 250 digits then a tab end the line at the tab.
# The rules see the expanded line: a "~" that the expansion pushes off the end leaves a
# heading without a reference; one that stays is still paired.
a247=$(printf 'a%.0s' $(seq 247))
x236=$(printf 'x%.0s' $(seq 236))
{
  printf '%0247d\tbbbbbbb\r\n' 0
  printf '%0248d\tx\r\n' 0
  printf '%0250d\tx\r\n' 0
  printf 'a\t~x y~\tb\r\n'
  printf '%%\t%s~\r\n' "$a247"
  printf '\t%s~b c~\r\n' "$x236"
} >tabs.in
{
  printf '%0247d bbbbbbb\r\n\r\n' 0
  printf '%0248d\r\n' 0
  printf '%0250d\r\n' 0
  printf 'a       {x y:x_y}   b\r\n'
  printf '{       %s\r\n' "$a247"
  printf '        %s{b c:b_c}\r\n' "$x236"
} >tabs.want
run console tabs.in tabs.out
expect_file_eq tabs.out tabs.want

finish
