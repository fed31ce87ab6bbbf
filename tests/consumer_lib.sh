# check_consumer PREFIX DIR [COMPILER]: builds examples/convert-line against the tv2bk package
# installed under PREFIX, in DIR (with COMPILER, else CMake's default), and checks what it
# prints. Sourced after lib.sh; needs $SOURCE_ROOT.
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
