#!/usr/bin/env bash
# Static analysis of the product code: clang-tidy with the checks of .clang-tidy, then cppcheck.
# Both read the compile commands of a build configured without tests: the product sources of
# analysis/, app/, check/, markup/, strutil/ and textio/ and the benchmark tools, which are left
# out; any finding fails.
#   [JOBS=N] tools/lint.sh BUILD_DIR   (configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
set -euo pipefail
build=${1:?build directory}
cd "$(dirname "$0")/.."
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json" >&2; exit 1; }
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "clang-tidy: $(grep -c '"file"' "$build/compile_commands.json") files"
# Only the product code: the benchmark tools are built from the same compile commands. The
# folders are matched below the source tree's own root, so a checkout that lies under a folder
# of the same name as one of them (/check/..., /srv/app/...) does not bring other code in.
root=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[[ -n $root ]] || { echo "no source directory in $build/CMakeCache.txt" >&2; exit 1; }
root_re=$(printf '%s' "$root" | sed 's/[][\\.*+?^$(){}|]/\\&/g')
product='(analysis|app|check|markup|strutil|textio)'
# run-clang-tidy always asks for colours; the log is kept without them.
status=0
run-clang-tidy -p "$build" -j "$jobs" -quiet \
  -header-filter "^$root_re/(include/tv2bk|$product)/[^/]*\\.h\$" "^$root_re/$product/" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' >"$build/clang-tidy.log" || status=$?
if ((status != 0)) || grep -q -E ': (warning|error):' "$build/clang-tidy.log"; then
  grep -v -E '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings?( and [0-9]+ errors?)? generated|Suppressed |Use -header-filter)' \
    "$build/clang-tidy.log" >&2
  echo "clang-tidy found problems (full log: $build/clang-tidy.log)" >&2
  exit 1
fi

echo "cppcheck"
cppcheck --project="$build/compile_commands.json" --std=c++20 --quiet --inline-suppr -ibench \
  --enable=warning,style,performance,portability --error-exitcode=1
echo "lint: clean"
