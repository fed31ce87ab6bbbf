#!/usr/bin/env bash
# How input lines reach the output: line ends, pieces of at most 255 characters, buffer-load
# boundaries and every byte value. No byte may be lost, altered or invented.
source "$(dirname "$0")/lib.sh"

# convert_bytes NAME INPUT_BYTES EXPECTED_OUTPUT_BYTES (printf escapes, so NUL is possible)
convert_bytes() {
  CASE=$1
  printf "$2" >"$1.in"
  printf "$3" >"$1.want"
  run "$1.console" "$1.in" "$1.out"
  expect_eq status "$status" 0
  expect_file_eq "$1.out" "$1.want"
}

# Line ends: CR ends a line and takes a following LF with it; LF alone and 1Ah are text.
convert_bytes empty '' ''
convert_bytes cr-only 'abc\rdef' 'abc\r\ndef\r\n'
convert_bytes lf-is-text 'abc\ndef' 'abc\ndef\r\n'
convert_bytes cr-lf-lf 'abc\r\n\ndef' 'abc\r\n\ndef\r\n'
convert_bytes lone-cr-empty-lines '\r\r\n\r' '\r\n\r\n\r\n'
convert_bytes ctrl-z-after-last-line 'abc\r\n\x1a' 'abc\r\n\x1a\r\n'
convert_bytes no-final-line-end 'abc\r\nlast' 'abc\r\nlast\r\n'
convert_bytes nul-and-high-bytes 'a\x00b\xff\x80\r\n' 'a\x00b\xff\x80\r\n'

CASE="empty input: empty output and no percentage"
expect_file_bytes empty.console "$BANNER"

# Pieces of 255: a line of n letters becomes n div 255 full pieces and the rest, which is an
# empty line when n is a multiple of 255.
for n in 254 255 256 510 511; do
  CASE="a line of $n letters"
  head -c "$n" /dev/zero | tr '\0' 'L' >"len$n.in"
  printf '\r\n' >>"len$n.in"
  { head -c "$n" /dev/zero | tr '\0' 'L' | fold -b -w 255; echo; } |
    sed 's/$/\r/' >"len$n.want"
  ((n % 255 == 0)) && printf '\r\n' >>"len$n.want"
  run "len$n.console" "len$n.in" "len$n.out"
  expect_file_eq "len$n.out" "len$n.want"
done
# fold adds no empty piece itself; the line of 254 must stay whole.
expect_eq "254 stays one line" "$(wc -l <len254.out)" 1
expect_eq "510 gives two pieces and an empty line" "$(wc -l <len510.out)" 3

CASE="one line of several megabytes"
head -c 3000000 /dev/zero | tr '\0' 'm' >huge.in
{ fold -b -w 255 huge.in; echo; } | sed 's/$/\r/' >huge.want
run huge.console huge.in huge.out
expect_eq status "$status" 0
expect_file_eq huge.out huge.want

# A CR as the last byte of the first 12,288-byte load and its LF as the first of the next.
CASE="CR LF split across a buffer load"
for i in $(seq 122); do printf '%098d\r\n' 0; done >split.in
head -c 87 /dev/zero | tr '\0' 'y' >>split.in
printf '\r\nzzz\r\n' >>split.in
expect_eq "CR offset" "$(head -c 12288 split.in | tail -c 1 | od -An -tx1 | tr -d ' ')" 0d
run split.console split.in split.out
expect_file_eq split.out split.in

# Every byte value but CR and the markup characters passes through unchanged.
CASE="every byte value"
: >bytes.in
for b in $(seq 0 255); do
  case $b in 9 | 13 | 64 | 94 | 123 | 125 | 126) continue ;; esac  # tab CR @ ^ { } ~
  printf "\\x$(printf %02x "$b")" >>bytes.in
  ((b % 100 == 99)) && printf '\r\n' >>bytes.in
done
printf '\r\n' >>bytes.in
# The lines begin with NUL, "d" and a high byte: none is a markup mark.
cp bytes.in bytes.want
run bytes.console bytes.in bytes.out
expect_file_eq bytes.out bytes.want

finish
