#!/usr/bin/env bash
# `cmake --install` of a build tree into a scratch prefix: the command and its manual page, the
# library with its headers and CMake package, and consumers built against that package: the
# example program with g++ and with clang++, and the example help project (also in deep
# folders); then the library built with clang++ and installed, with the example program built
# against it with g++.
# Usage: [JOBS=N] tests/install_test.sh BUILD_DIR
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
for file in bin/tv2bk bin/tv2bk-check share/man/man1/tv2bk.1 share/man/man1/tv2bk-check.1 \
  lib/cmake/tv2bk/tv2bkConfig.cmake lib/cmake/tv2bk/tv2bkConfigVersion.cmake \
  lib/cmake/tv2bk/tv2bkHelp.cmake share/doc/tv2bk/LICENSE; do
  checks=$((checks + 1))
  [[ -f "$prefix/$file" ]] || fail "$file not installed"
done
# The public headers, all of them in include/tv2bk/ and nothing else there: the scan and the
# copy routines behind them stay private.
CASE="installed headers"
expect_eq headers "$(cd "$prefix/include" && find . -type f | sort)" \
  "$(printf './tv2bk/%s.h\n' convert_line diagnostic file_scan help_index line_analysis \
    line_facts line_spans pos_search rule_bytes short_string tabs)"

CASE="installed command"
TV2BK="$prefix/bin/tv2bk"
run console "$SOURCE_ROOT/samples/editor-help.tav" sample.hlp
expect_eq status "$status" 0
expect_file_eq sample.hlp "$FIXTURES/editor-help.expected"

CASE="installed checker"
expect_eq version "$("$prefix/bin/tv2bk-check" --version)" "tv2bk-check $(sed -n \
  's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
cp "$SOURCE_ROOT/samples/editor-help.tav" .
"$prefix/bin/tv2bk-check" editor-help.tav >check.out 2>/dev/null
expect_eq "checker status" "$?" 1
expect_file_eq check.out "$FIXTURES/editor-help.check"

if command -v man >/dev/null; then
  CASE="man finds the pages"
  for page in tv2bk tv2bk-check; do
    expect_eq "man -w $page" "$(man -M "$prefix/share/man" -w $page 2>&1)" \
      "$prefix/share/man/man1/$page.1"
  done
fi

CASE="installed manual page"
expect_eq ".TH version" "$(sed -n 's/^\.TH [^"]*"tv2bk \([^"]*\)".*/\1/p' "$prefix/share/man/man1/tv2bk.1")" \
  "$(bash "$SOURCE_ROOT/tools/version.sh")"

# The archive holds machine code that any compiler's link takes, with or without LTO.
for compiler in g++ clang++; do
  check_consumer "$prefix" "$SCRATCH/consumer-$compiler" "$compiler"
done
# So does the archive of a tree built with clang, whose link-time optimisation leaves only its
# own intermediate code in the objects: only the library and the commands are built, a few
# seconds, and installed; a g++ program links against them.
CASE="install built with clang++"
clang_build="$SCRATCH/clang-build"
checks=$((checks + 1))
if cmake -S "$SOURCE_ROOT" -B "$clang_build" -DCMAKE_CXX_COMPILER=clang++ -DTV2BK_BUILD_TESTS=OFF \
    -DTV2BK_BUILD_BENCHMARKS=OFF >clang.log 2>&1 &&
  cmake --build "$clang_build" -j "${JOBS:-2}" --target tv2bk_core tv2bk-commands >>clang.log 2>&1 &&
  cmake --install "$clang_build" --prefix "$SCRATCH/clang-prefix" >>clang.log 2>&1; then
  # The case exists only where the clang build optimises at link time: the objects outside the
  # archive are its intermediate code.
  expect_eq "LTO in the clang build" "$(file -b \
    "$clang_build/textio/CMakeFiles/tv2bk_textio.dir/text_file.cc.o" | cut -d , -f 1)" \
    "LLVM IR bitcode"
  check_consumer "$SCRATCH/clang-prefix" "$SCRATCH/consumer-clang-install" g++
else
  fail "$(tail -n 20 clang.log)"
fi
check_help_project "$prefix" "$SCRATCH/help-project"
check_deep_help_project "$prefix" "$SCRATCH/deep-help-project"
finish
