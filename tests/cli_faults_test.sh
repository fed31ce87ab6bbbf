#!/usr/bin/env bash
# Real faults met at the two files themselves: an input that opens but cannot be read, and an
# output device that refuses every write. Each gives its message and exit code. The full-disk
# matrix is in cli_disk_full_test.sh, interrupts in cli_interrupt_test.sh.
source "$(dirname "$0")/lib.sh"

# A conversion long enough to fill many 12,288-byte output buffers.
for i in $(seq 3000); do printf 'Line %05d of the text, see ~Main Menu~ for more.\r\n' "$i"; done >big.in

CASE="a directory as the input: it opens, its read fails"
mkdir dir.in
run console dir.in dir.out
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Error reading dir.in\r\n'
expect_file_bytes dir.out ""

# /dev/full is a character device: each line is handed over as it ends, so the first line's
# write fails and no percentage is shown.
CASE="/dev/full as the output"
run console big.in /dev/full
expect_eq status "$status" 1
expect_file_bytes console "$BANNER"$'Error writing /dev/full\r\n'

CASE="/dev/full as standard output with one argument"
"$TV2BK" big.in </dev/null >/dev/full 2>console.err
expect_eq status "$?" 1
expect_file_bytes console.err "$BANNER"$'Error writing standard output\r\n'

finish
