# check_consumer PREFIX DIR: builds examples/convert-line against the tv2bk package installed
# under PREFIX, in DIR, and checks what it prints. Sourced after lib.sh; needs $SOURCE_ROOT.
check_consumer() {
  local prefix=$1 dir=$2
  CASE="consumer built against $prefix"
  checks=$((checks + 1))
  if ! cmake -S "$SOURCE_ROOT/examples/convert-line" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >"$dir.log" 2>&1 ||
    ! cmake --build "$dir" >>"$dir.log" 2>&1; then
    fail "example does not build: $(tail -n 20 "$dir.log")"
    return
  fi
  # The package must come from PREFIX, not from a build tree or another installation.
  expect_eq "tv2bk_DIR" "$(sed -n 's/^tv2bk_DIR:PATH=//p' "$dir/CMakeCache.txt")" \
    "$prefix/lib/cmake/tv2bk"
  # The fixed line, then one from the command line with a tab expanded before the rules.
  expect_eq "fixed line" "$("$dir/convert-line")" $'See {Main Menu:Main_Menu} \xF3now\xF2'
  expect_eq "argument line" "$("$dir/convert-line" $':File-Open, Save')" \
    '.topic File__Open__Save'
  expect_eq "tab expanded" "$("$dir/convert-line" $'a\t~x y~')" 'a       {x y:x_y}'
}
