#!/usr/bin/env bash
# The fast path against the loop alone, end to end: tv2bk and each way of marking blocks give
# the output, console text and exit code of tv2bk-path exact on every kind of console, and
# (where strace is installed) the same reads and writes in the same order.
source "$(dirname "$0")/lib.sh"
: "${TV2BK_PATH:?TV2BK_PATH must name tv2bk-path}"

letters() { head -c "$1" /dev/zero | tr '\0' 'q'; }
# pad_to N: plain lines up to byte N, then letters, so that the next byte written is byte N.
pad_to() {
  local n=$1
  while ((n >= 42)); do letters 40; printf '\r\n'; n=$((n - 42)); done
  letters "$n"
}

# The sources: the byte cases, a CR at each of bytes 12,286 to 12,289, and the sample repeated.
{
  printf 'a\rb\r\nc\nd\r\r\ne\r\r\r\n\n\r\n\0\x1a\x80\xff\xf3\r\n'
  printf '~\r\n~~\r\n~~~\r\na ~b~ c\r\n~x~~y~\r\n~lone\r\n%%Heading: x\r\n%%a ~r~\r\n:Topic, a-b.c?\r\n'
  printf '@a^b{c}d|\x7f\r\n'
  for ((n = 248; n <= 600; n += 11)); do letters "$n"; printf '\r\n'; letters "$n"; printf '~a b~\r\n'; done
  for ((n = 240; n <= 256; ++n)); do letters "$n"; printf '\t~a b~\tz\r\n'; done
} >cases.tav
for at in 12286 12287 12288 12289; do
  { pad_to "$at"; printf '\r\nafter\r\n'; } >"cr$at.tav"
  { pad_to "$at"; printf '\rafter\r\n'; } >"lonecr$at.tav"
done
for _ in $(seq 30); do cat "$SAMPLES/editor-help.tav"; done >sample30.tav
sources=(cases.tav cr*.tav lonecr*.tav sample30.tav)

# convert_all TAG COMMAND...: the source converted on each console, its files under TAG/.
convert_all() {
  local tag=$1 src
  shift
  for src in "${sources[@]}"; do
    local d="$tag/$src"
    mkdir -p "$d"
    "$@" "$src" "$d/file.out" </dev/null >"$d/file.console" 2>&1
    echo $? >"$d/file.code"
    "$@" "$src" "$d/pipe.out" </dev/null 2>&1 | cat >"$d/pipe.console"
    "$@" "$src" </dev/null >"$d/onearg.out" 2>"$d/onearg.console"
    echo $? >"$d/onearg.code"
    "$@" "$src" "$d/null.out" </dev/null >/dev/null 2>&1
    echo $? >"$d/null.code"
    "$@" "$src" </dev/null >"$d/merged.out" 2>&1
    echo $? >"$d/merged.code"
    if command -v script >/dev/null; then
      script -q -e -c "$(printf '%q ' "$@") '$src' '$d/pty.out'; echo \"exit \$?\"" /dev/null \
        </dev/null >"$d/pty.console"
    fi
    if command -v strace >/dev/null; then
      # A sanitizer build's leak check cannot run under ptrace, and would write why.
      ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=read,write,lseek -e signal=none \
        -o "$d/calls.raw" "$@" "$src" "$d/traced.out" </dev/null >"$d/traced.console"
      # Descriptor and count of each call from the banner on: the loader's reads do not count.
      sed -E 's/^(read|write|lseek)\(([0-9]+), .*\) += ([0-9-]+).*/\1 \2 \3/' "$d/calls.raw" |
        awk '/^write 1 / { started = 1 } started' >"$d/calls"
      rm "$d/calls.raw"
    fi
  done
}

compare() {  # compare TAG: every file of TAG/ as exact/ has it
  local f
  for f in $(cd exact && find . -type f | sort); do
    CASE="$1 ${f#./}"
    expect_file_eq "$1/$f" "exact/$f"
  done
}

convert_all exact "$TV2BK_PATH" exact
convert_all fast "$TV2BK"
compare fast
for form in scalar sse2 avx2; do
  if ! "$TV2BK_PATH" "$form" >/dev/null 2>&1; then
    skipped=$((skipped + 1))
    echo "skipped: the $form form does not run here"
    continue
  fi
  convert_all "$form" "$TV2BK_PATH" "$form"
  compare "$form"
done

CASE="the sources reach the fast path's edges"
expect_eq "the CR of cr12287 is the first block's last byte" \
  "$(head -c 12288 cr12287.tav | tail -c 1 | od -An -tx1 | tr -d ' ')" 0d
expect_eq "a file console's console text" "$(($(stat -c %s fast/sample30.tav/file.console) > 1000))" 1

finish
