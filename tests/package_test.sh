#!/usr/bin/env bash
# The Debian packages of `make package` (tools/package-deb.sh): lintian accepts every .deb with
# no error and no warning; the control fields and contents of tv2bk are as promised; both
# packages unpacked into a scratch root (nothing is installed on the machine) run the command
# on the sample and build the consumers against the unpacked library and CMake package.
# Usage: tests/package_test.sh DEB_DIR
set -u
debs=$(realpath "${1:?usage: $0 DEB_DIR}")
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
root_dir=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-root.XXXXXX")
export TV2BK="$root_dir/usr/bin/tv2bk" FIXTURES="$SOURCE_ROOT/tests/fixtures"
source "$SOURCE_ROOT/tests/lib.sh"
source "$SOURCE_ROOT/tests/consumer_lib.sh"
trap 'rm -rf "$SCRATCH" "$root_dir"' EXIT

version=$(bash "$SOURCE_ROOT/tools/version.sh")
arch=$(dpkg --print-architecture)
deb="$debs/tv2bk_${version}_${arch}.deb"
dev_deb="$debs/tv2bk-dev_${version}_${arch}.deb"
CASE="packages"
checks=$((checks + 1))
[[ -f "$deb" && -f "$dev_deb" ]] || { fail "no $deb or $dev_deb"; finish; }

CASE="lintian"
checks=$((checks + 1))
# Lintian warns about being run as root, which CI is; that line is not about the packages.
lintian --fail-on error,warning "$debs"/*.deb >lintian.log 2>&1 ||
  fail "$(grep -v 'running with root privileges' lintian.log)"
grep -v 'running with root privileges' lintian.log

CASE="control fields of tv2bk"
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq Package "$(field Package)" tv2bk
expect_eq Version "$(field Version)" "$version"
expect_eq Section "$(field Section)" utils
expect_eq Maintainer "$(field Maintainer)" \
  "${TV2BK_MAINTAINER:-$(sed -n 's/^Maintainer: //p' "$SOURCE_ROOT/debian/control")}"
expect_eq "Description synopsis" "$(field Description | head -n 1)" \
  "convert Tavimo help sources into BRISKEL help markup"
# The packaged command is linked dynamically: it depends on the C library with a version.
checks=$((checks + 1))
[[ "$(field Depends)" =~ libc6\ \(\>=\ [0-9] ]] || fail "Depends: $(field Depends)"
expect_eq "tv2bk-dev depends on" "$(dpkg-deb -f "$dev_deb" Depends)" "tv2bk (= $version)"

# Every command has its manual page doc/NAME.1; the package holds each with its page.
commands=$(cd "$SOURCE_ROOT/doc" && ls ./*.1 | sed 's|^\./||; s|\.1$||')
CASE="contents of tv2bk"
expect_eq files "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)" \
  "$( (for c in $commands; do echo "./usr/bin/$c" "./usr/share/man/man1/$c.1.gz"; done
    echo ./usr/share/doc/tv2bk/changelog.gz ./usr/share/doc/tv2bk/copyright) |
    tr ' ' '\n' | LC_ALL=C sort)"

dpkg-deb -x "$deb" "$root_dir"
dpkg-deb -x "$dev_deb" "$root_dir"
CASE="unpacked files"
checks=$((checks + 1))
file "$TV2BK" | grep -q 'dynamically linked' || fail "$(file "$TV2BK")"
checks=$((checks + 1))
grep -q '^License: Expat' "$root_dir/usr/share/doc/tv2bk/copyright" ||
  fail "copyright names no licence"
# The version every command and page shows is the package's. tv2bk itself has no --version:
# its console text is fixed.
for c in $commands; do
  expect_eq "$c.1 .TH version" "$(zcat "$root_dir/usr/share/man/man1/$c.1.gz" |
    sed -n 's/^\.TH [^"]*"tv2bk \([^"]*\)".*/\1/p')" "$version"
  [[ "$c" == tv2bk ]] ||
    expect_eq "$c --version" "$("$root_dir/usr/bin/$c" --version 2>&1)" "$c $version"
done

CASE="unpacked command"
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
    "$root_dir/usr/share/man/man1/tv2bk-check.1.gz"
fi

CASE="unpacked language server"
expect_eq version "$("$root_dir/usr/bin/tv2bk-lsp" --version)" "tv2bk-lsp $version"

for compiler in g++ clang++; do
  check_consumer "$root_dir/usr" "$SCRATCH/consumer-$compiler" "$compiler"
done
check_help_project "$root_dir/usr" "$SCRATCH/help-project"
check_deep_help_project "$root_dir/usr" "$SCRATCH/deep-help-project"
finish
