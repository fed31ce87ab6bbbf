#!/usr/bin/env bash
# The Windows zip of `make package-windows`: it holds the commands, LICENSE, the README with the
# documents of doc/, and the manual pages as text; the unpacked tv2bk.exe converts the sample
# under wine to the expected bytes; and packing the same build again, later, with another umask
# and time zone, gives the same zip. Run inside cmake/wine-session.sh.
# Usage: tests/windows_zip_test.sh WINDOWS_BUILD_DIR
set -u
build=$(realpath "${1:?usage: $0 WINDOWS_BUILD_DIR}")
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
version=$(bash "$SOURCE_ROOT/tools/version.sh")
name="tv2bk-$version-win64"
zip="$build/$name.zip"
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-zip-test.XXXXXX")
unzip -q "$zip" -d "$unpacked" || { echo "FAIL cannot unpack $zip" >&2; exit 1; }
export TV2BK="$unpacked/$name/tv2bk.exe" FIXTURES="$SOURCE_ROOT/tests/fixtures"
source "$SOURCE_ROOT/tests/lib.sh"
trap 'rm -rf "$SCRATCH" "$unpacked"' EXIT

CASE="zip contents"
commands=$(sed -n 's|.*/\([^/]*\)\.exe$|\1|p' "$build/release-files.txt")
want=$( (echo LICENSE.txt README.md; for c in $commands; do echo "$c.exe" "$c.txt"; done
  cd "$SOURCE_ROOT" && ls doc/*.md) | tr ' ' '\n' | LC_ALL=C sort)
expect_eq files "$(cd "$unpacked/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" "$want"
checks=$((checks + 1))
grep -q $'^# Using tv2bk\r$' "$unpacked/$name/doc/usage.md" ||
  fail "doc/usage.md is not the document with CR LF line ends"
checks=$((checks + 1))
grep -q '^Copyright (c) 2026 the tv2bk developers' "$unpacked/$name/LICENSE.txt" ||
  fail "LICENSE.txt holds no copyright line"
checks=$((checks + 1))
grep -q "^TV2BK(1) .*User Commands" "$unpacked/$name/tv2bk.txt" ||
  fail "tv2bk.txt is no rendered manual page: $(head -n 2 "$unpacked/$name/tv2bk.txt")"

CASE="unpacked tv2bk.exe"
checks=$((checks + 1))
((ON_WINDOWS)) || fail "tv2bk.exe is no Windows program"
cp "$SOURCE_ROOT/samples/editor-help.tav" editor-help.tav
run console editor-help.tav editor-help.hlp
expect_eq status "$status" 0
expect_file_eq editor-help.hlp "$FIXTURES/editor-help.expected"

# The other commands answer --version with the project version (tv2bk has none).
for c in $commands; do
  [[ "$c" == tv2bk ]] && continue
  CASE="unpacked $c.exe"
  expect_eq "--version" "$(wine "$unpacked/$name/$c.exe" --version 2>&1 | tr -d '\r')" "$c $version"
done

CASE="zip packed again"
(umask 0077 && TZ=Pacific/Kiritimati faketime -f +400d \
  bash "$SOURCE_ROOT/tools/package-windows.sh" "$build" "$SCRATCH/again") >again.log 2>&1 ||
  fail "$(cat again.log)"
checks=$((checks + 1))
cmp -s "$zip" "$SCRATCH/again/$name.zip" || fail "a second packing differs from $zip"
finish
