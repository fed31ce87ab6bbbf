#!/usr/bin/env bash
# The version of the newest debian/changelog entry is the project version (CMakeLists.txt),
# so that the package names carry the version every command and manual page shows; the
# changelog's trailer names the maintainer of debian/control.
set -u
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
: "${VERSION:?VERSION must name the project version}"
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$*" >&2
}

changelog="$SOURCE_ROOT/debian/changelog"
entry_version=$(sed -n '1s/^tv2bk (\([^)]*\)).*/\1/p' "$changelog")
[[ "$entry_version" == "$VERSION" ]] ||
  fail "debian/changelog's newest entry is '$entry_version', the project is '$VERSION'"

control_maintainer=$(sed -n 's/^Maintainer: //p' "$SOURCE_ROOT/debian/control")
trailer_maintainer=$(sed -n '0,/^ -- /s/^ -- \(.*>\)  .*/\1/p' "$changelog")
[[ -n "$control_maintainer" && "$trailer_maintainer" == "$control_maintainer" ]] ||
  fail "changelog signed by '$trailer_maintainer', control names '$control_maintainer'"

((failures == 0)) || exit 1
echo "release version: ok ($VERSION)"
