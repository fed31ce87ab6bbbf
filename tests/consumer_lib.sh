# Consumers of an installed tv2bk, for the install and package tests. Sourced after lib.sh;
# needs $SOURCE_ROOT.

# check_consumer PREFIX DIR [COMPILER]: builds examples/convert-line against the tv2bk package
# installed under PREFIX, in DIR (with COMPILER, else CMake's default), and checks what it
# prints.
check_consumer() {
  local prefix=$1 dir=$2 compiler=()
  [[ -n "${3:-}" ]] && compiler=(-DCMAKE_CXX_COMPILER="$3")
  CASE="consumer built against $prefix${3:+ with $3}"
  checks=$((checks + 1))
  if ! cmake -S "$SOURCE_ROOT/examples/convert-line" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
      "${compiler[@]}" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$dir.log" 2>&1 ||
    ! cmake --build "$dir" >>"$dir.log" 2>&1; then
    fail "example does not build: $(tail -n 20 "$dir.log")"
    return
  fi
  # The package must come from PREFIX, not from a build tree or another installation.
  expect_eq "tv2bk_DIR" "$(sed -n 's/^tv2bk_DIR:PATH=//p' "$dir/CMakeCache.txt")" \
    "$prefix/lib/cmake/tv2bk"
  # The package hands the consumer its include directory and C++20, none of the flags tv2bk is
  # built with, and nothing of the source tree.
  local compile
  compile=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$dir/compile_commands.json")
  checks=$((checks + 1))
  [[ "$compile" == *"-isystem $prefix/include "* ]] || fail "no include directory: $compile"
  checks=$((checks + 1))
  if [[ "$compile" == *"$SOURCE_ROOT/include"* || "$compile" =~ -fsanitize|-flto|-Werror=|-static ]]; then
    fail "the package leaks its build into the consumer: $compile"
  fi
  # The fixed line, then one from the command line with a tab expanded before the rules.
  expect_eq "fixed line" "$("$dir/convert-line")" $'See {Main Menu:Main_Menu} \xF3now\xF2'
  expect_eq "argument line" "$("$dir/convert-line" $':File-Open, Save')" \
    '.topic File__Open__Save'
  expect_eq "tab expanded" "$("$dir/convert-line" $'a\t~x y~')" 'a       {x y:x_y}'
}

# check_help_project PREFIX DIR: builds a copy of examples/help-project in DIR against the tv2bk
# installed under PREFIX, then changes one source, touches the command and breaks a source,
# checking after each build what was converted and what the build log shows.
check_help_project() {
  local prefix=$1 dir=$2
  local src="$dir/src" bld="$dir/build" tool="$prefix/bin/tv2bk"
  CASE="help project against $prefix"
  mkdir -p "$dir"
  cp -R "$SOURCE_ROOT/examples/help-project" "$src"
  checks=$((checks + 1))
  if ! cmake -S "$src" -B "$bld" -DCMAKE_PREFIX_PATH="$prefix" >"$dir/configure.log" 2>&1; then
    fail "configure: $(tail -n 20 "$dir/configure.log")"
    return
  fi
  # Every output equals what the installed command makes of its source by hand.
  expect_converted() {
    local name
    for name in "$@"; do
      "$tool" "$src/help/$name.tav" "$dir/$name.want" >/dev/null
      expect_file_eq "$bld/hlp/$name.hlp" "$dir/$name.want"
    done
  }
  # build LOG: builds, keeping the log; the status is in $status.
  build() {
    cmake --build "$bld" >"$dir/$1" 2>&1
    status=$?
  }
  converted() { sed -n 's/.*Converting help\/\([a-z]*\)\.tav into.*/\1/p' "$dir/$1" | sort | xargs; }

  build first.log
  expect_eq "first build" "$status" 0
  expect_eq "first build converts" "$(converted first.log)" "contents editing"
  expect_converted contents editing
  # The console text of a run that succeeds (banner, percentages) stays out of the log.
  checks=$((checks + 1))
  ! grep -q -e 'Tavimo to BRISKEL' -e $'%\r' "$dir/first.log" ||
    fail "console text in the build log: $(grep -a -m 1 -e Tavimo -e $'%\r' "$dir/first.log")"
  # The check as a test: it passes on the clean sources, and a lone tilde, only a warning,
  # fails it under WARNINGS_AS_ERRORS with the diagnostic in the test's output.
  checks=$((checks + 1))
  ctest --test-dir "$bld" --output-on-failure >"$dir/ctest.log" 2>&1 ||
    fail "tv2bk_check_help test: $(tail -n 20 "$dir/ctest.log")"
  checks=$((checks + 1))
  grep -q 'help-check .*Passed' "$dir/ctest.log" || fail "no test help-check: $(cat "$dir/ctest.log")"
  printf 'Press ~ once.\r\n' >>"$src/help/contents.tav"
  checks=$((checks + 1))
  ! ctest --test-dir "$bld" --output-on-failure >"$dir/ctest-lone.log" 2>&1 &&
    grep -q 'help/contents.tav:[0-9]*:7: warning: lone "~"' "$dir/ctest-lone.log" ||
    fail "the check did not fail on a lone tilde: $(tail -n 20 "$dir/ctest-lone.log")"

  # One source changed: only its output is made again.
  sleep 1
  printf 'Also see ~Editing Text~.\r\n' >>"$src/help/contents.tav"
  local editing_time
  editing_time=$(stat -c %Y.%y "$bld/hlp/editing.hlp")
  build second.log
  expect_eq "second build" "$status" 0
  expect_eq "after one change, converted" "$(converted second.log)" contents
  expect_eq "untouched output" "$(stat -c %Y.%y "$bld/hlp/editing.hlp")" "$editing_time"
  expect_converted contents

  # A newer command makes every output again.
  sleep 1
  touch "$tool"
  build third.log
  expect_eq "after the command changed, converted" "$(converted third.log)" "contents editing"

  # A source that cannot be read (a directory in its place): the build stops with the tool's
  # message and its console text, and the output is gone, so the next build tries again.
  rm "$src/help/editing.tav"
  mkdir "$src/help/editing.tav"
  build broken.log
  checks=$((checks + 1))
  ((status != 0)) || fail "the build with a broken source succeeded"
  # tv2bk runs in the source directory and names the source as the project writes it.
  checks=$((checks + 1))
  grep -q "^Can't open help/editing.tav\$" "$dir/broken.log" ||
    fail "no message from tv2bk naming help/editing.tav in: $(tail -n 20 "$dir/broken.log")"
  checks=$((checks + 1))
  grep -q '^Tavimo to BRISKEL helpfile convertor' "$dir/broken.log" ||
    fail "the failed run's console text is not shown"
  checks=$((checks + 1))
  [[ ! -e "$bld/hlp/editing.hlp" && ! -e "$bld/hlp/editing.hlp.part" ]] ||
    fail "a failed conversion left $(ls "$bld/hlp")"
  build broken-again.log
  checks=$((checks + 1))
  ((status != 0)) && grep -q "^Can't open" "$dir/broken-again.log" ||
    fail "the second build after the failure did not run the conversion again"
}

# check_deep_help_project PREFIX DIR: builds a copy of examples/help-project whose folders lie
# deeper than the 255 bytes tv2bk takes in a name, against the tv2bk installed under PREFIX:
# with the build folder inside the source folder, beside it, and with the source reached
# through a link (a ".." in the output's name must lead where the system goes, not back along
# the link); then a copy that names its sources by absolute paths, converted and checked.
check_deep_help_project() {
  local prefix=$1 dir=$2 deep=$2 part layout src bld name
  printf -v part '%50s' ''
  for name in 1 2 3 4 5 6; do deep+=/${part// /d}$name; done
  mkdir -p "$deep"
  cp -R "$SOURCE_ROOT/examples/help-project" "$deep/src"
  ln -s "$deep" "$dir/link"
  for name in contents editing; do
    (cd "$deep/src" && "$prefix/bin/tv2bk" "help/$name.tav" "$dir/$name.want" >/dev/null)
  done
  for layout in "$deep/src|$deep/src/build|inside" "$deep/src|$deep/build|beside" \
    "$dir/link/src|$dir/build|through a link"; do
    IFS='|' read -r src bld CASE <<<"$layout"
    CASE="help project in deep folders, build folder $CASE"
    checks=$((checks + 1))
    if ! { cmake -S "$src" -B "$bld" -DCMAKE_PREFIX_PATH="$prefix" &&
      cmake --build "$bld"; } >"$dir/build.log" 2>&1; then
      fail "$(tail -n 20 "$dir/build.log")"
      continue
    fi
    for name in contents editing; do
      expect_file_eq "$bld/hlp/$name.hlp" "$dir/$name.want"
    done
  done
  CASE="help project in deep folders, its sources named by absolute paths"
  cp -R "$SOURCE_ROOT/examples/help-project" "$deep/absolute"
  sed -i 's|^set(help_sources help/contents.tav help/editing.tav)$|set(help_sources ${CMAKE_CURRENT_SOURCE_DIR}/help/contents.tav ${CMAKE_CURRENT_SOURCE_DIR}/help/editing.tav)|' \
    "$deep/absolute/CMakeLists.txt"
  expect_eq "sources made absolute" "$(grep -c 'CMAKE_CURRENT_SOURCE_DIR}/help/' \
    "$deep/absolute/CMakeLists.txt")" 1
  bld=$deep/absolute-build
  checks=$((checks + 1))
  if ! { cmake -S "$deep/absolute" -B "$bld" -DCMAKE_PREFIX_PATH="$prefix" &&
    cmake --build "$bld" && ctest --test-dir "$bld" --output-on-failure; } >"$dir/build.log" 2>&1; then
    fail "$(tail -n 20 "$dir/build.log")"
    return
  fi
  for name in contents editing; do
    expect_file_eq "$bld/hlp/$name.hlp" "$dir/$name.want"
  done
}
