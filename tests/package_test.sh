#!/usr/bin/env bash
# The Debian packages of a build tree: builds them with CPack, checks the control fields and
# contents of tv2bk, unpacks both into a scratch root (nothing is installed on the machine),
# runs the unpacked command on the sample and builds a consumer against the unpacked library.
# Usage: tests/package_test.sh BUILD_DIR
set -u
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
root_dir=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-root.XXXXXX")
export TV2BK="$root_dir/usr/bin/tv2bk" FIXTURES="$SOURCE_ROOT/tests/fixtures"
source "$SOURCE_ROOT/tests/lib.sh"
source "$SOURCE_ROOT/tests/consumer_lib.sh"
trap 'rm -rf "$SCRATCH" "$root_dir"' EXIT

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
arch=$(dpkg --print-architecture)
deb="$build/tv2bk_${version}_${arch}.deb"
dev_deb="$build/tv2bk-dev_${version}_${arch}.deb"

CASE="cpack"
rm -f "$deb" "$dev_deb"
checks=$((checks + 1))
cmake --build "$build" --target package >package.log 2>&1 || fail "$(tail -n 20 package.log)"
[[ -f "$deb" && -f "$dev_deb" ]] || { fail "no $deb or $dev_deb"; finish; }

CASE="control fields of tv2bk"
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq Package "$(field Package)" tv2bk
expect_eq Version "$(field Version)" "$version"
expect_eq Section "$(field Section)" utils
expect_eq Maintainer "$(field Maintainer)" "$(cache TV2BK_MAINTAINER)"
expect_eq "Description synopsis" "$(field Description | head -n 1)" \
  "convert Tavimo help sources into BRISKEL help markup"
# Computed from the binary: a statically linked command needs no shared library at all,
# a dynamically linked one the C library with a version.
checks=$((checks + 1))
if [[ "$(cache TV2BK_STATIC)" == ON ]]; then
  [[ -z "$(field Depends)" ]] || fail "Depends of a static command: $(field Depends)"
else
  [[ "$(field Depends)" =~ libc6\ \(\>=\ [0-9] ]] || fail "Depends: $(field Depends)"
fi

CASE="contents of tv2bk"
expect_eq files "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}')" \
  $'./usr/bin/tv2bk\n./usr/bin/tv2bk-check\n./usr/share/man/man1/tv2bk-check.1\n./usr/share/man/man1/tv2bk.1'
expect_eq "dev package" "$(dpkg-deb -f "$dev_deb" Package)" tv2bk-dev

CASE="unpacked command"
dpkg-deb -x "$deb" "$root_dir"
dpkg-deb -x "$dev_deb" "$root_dir"
run console "$SOURCE_ROOT/samples/editor-help.tav" sample.hlp
expect_eq status "$status" 0
expect_file_eq sample.hlp "$FIXTURES/editor-help.expected"
# One argument: the converted text alone on standard output, the console text on stderr.
run stdout.hlp "$SOURCE_ROOT/samples/editor-help.tav"
expect_eq "status, one argument" "$status" 0
expect_file_eq stdout.hlp "$FIXTURES/editor-help.expected"

CASE="unpacked checker"
expect_eq version "$("$root_dir/usr/bin/tv2bk-check" --version)" "tv2bk-check $version"
cp "$SOURCE_ROOT/samples/editor-help.tav" .
"$root_dir/usr/bin/tv2bk-check" editor-help.tav >check.out 2>/dev/null
expect_eq "checker status" "$?" 1
expect_file_eq check.out "$FIXTURES/editor-help.check"
if command -v man >/dev/null; then
  expect_eq "man -w" "$(man -M "$root_dir/usr/share/man" -w tv2bk-check 2>&1)" \
    "$root_dir/usr/share/man/man1/tv2bk-check.1"
fi

check_consumer "$root_dir/usr" "$SCRATCH/consumer"
finish
