#!/usr/bin/env bash
# `cmake --install` of a build tree into a scratch prefix: the command and its manual page, the
# library with its headers and CMake package, and a consumer built against that package.
# Usage: tests/install_test.sh BUILD_DIR
set -u
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
# lib.sh wants the binary's name; it is known once the install below has run.
export TV2BK=pending FIXTURES="$SOURCE_ROOT/tests/fixtures"
source "$SOURCE_ROOT/tests/lib.sh"
source "$SOURCE_ROOT/tests/consumer_lib.sh"

prefix="$SCRATCH/prefix"
CASE="cmake --install"
checks=$((checks + 1))
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || fail "$(cat install.log)"
for file in bin/tv2bk share/man/man1/tv2bk.1 lib/cmake/tv2bk/tv2bkConfig.cmake \
  lib/cmake/tv2bk/tv2bkConfigVersion.cmake; do
  checks=$((checks + 1))
  [[ -f "$prefix/$file" ]] || fail "$file not installed"
done
# The public headers, all of them in include/tv2bk/ and nothing else there: the scan and the
# copy routines behind them stay private.
CASE="installed headers"
expect_eq headers "$(cd "$prefix/include" && find . -type f | sort)" \
  $'./tv2bk/convert_line.h\n./tv2bk/pos_search.h\n./tv2bk/short_string.h\n./tv2bk/tabs.h'

CASE="installed command"
TV2BK="$prefix/bin/tv2bk"
run console "$SOURCE_ROOT/samples/editor-help.tav" sample.hlp
expect_eq status "$status" 0
expect_file_eq sample.hlp "$FIXTURES/editor-help.expected"

if command -v man >/dev/null; then
  CASE="man finds the page"
  expect_eq "man -w" "$(man -M "$prefix/share/man" -w tv2bk 2>&1)" \
    "$prefix/share/man/man1/tv2bk.1"
fi

check_consumer "$prefix" "$SCRATCH/consumer"
# A consumer built with another compiler than the library links it too.
if command -v clang++ >/dev/null; then
  check_consumer "$prefix" "$SCRATCH/consumer-clang" clang++
fi
finish
