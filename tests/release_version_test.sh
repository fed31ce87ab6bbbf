#!/usr/bin/env bash
# The version of the newest debian/changelog entry is the project version (CMakeLists.txt),
# so that the package names carry the version every command and manual page shows; the
# changelog's trailer names the maintainer of debian/control. The artefact names the README
# and doc/ show (tv2bk_1.2.3_amd64.deb, tv2bk-1.2.3.tar.gz, ...) carry the project version, and
# every find_package(tv2bk X.Y) of the README, doc/ and the examples asks for a version the
# package gives (the same major version, not newer).
set -u
: "${SOURCE_ROOT:?SOURCE_ROOT must name the source tree}"
: "${VERSION:?VERSION must name the project version}"
source "$(dirname "$0")/release_lib.sh"

changelog="$SOURCE_ROOT/debian/changelog"
entry_version=$(sed -n '1s/^tv2bk (\([^)]*\)).*/\1/p' "$changelog")
[[ "$entry_version" == "$VERSION" ]] ||
  fail "debian/changelog's newest entry is '$entry_version', the project is '$VERSION'"

control_maintainer=$(sed -n 's/^Maintainer: //p' "$SOURCE_ROOT/debian/control")
trailer_maintainer=$(sed -n '0,/^ -- /s/^ -- \(.*>\)  .*/\1/p' "$changelog")
[[ -n "$control_maintainer" && "$trailer_maintainer" == "$control_maintainer" ]] ||
  fail "changelog signed by '$trailer_maintainer', control names '$control_maintainer'"

# Each artefact name as FILE:NAME, so that a stale one is told with the document that holds it.
docs=(README.md doc/*.md)
names=$(cd "$SOURCE_ROOT" && grep -o -H -E 'tv2bk(-dev|-dbgsym)?[-_][0-9]+\.[0-9]+\.[0-9]+' \
  "${docs[@]}" | LC_ALL=C sort -u)
[[ -n "$names" ]] || fail "README.md and doc/ name no release artefact with its version"
for name in $names; do
  [[ "${name##*[-_]}" == "$VERSION" ]] || fail "${name%%:*} names ${name#*:}, the project is $VERSION"
done

requests=$(cd "$SOURCE_ROOT" && grep -o -H -E 'find_package\(tv2bk [0-9][0-9.]*' \
  "${docs[@]}" examples/*/CMakeLists.txt | sed 's/find_package(tv2bk //')
[[ -n "$requests" ]] || fail "no find_package(tv2bk VERSION) in README.md, doc/ or examples/"
major=${VERSION%%.*}
for request in $requests; do
  where=${request%%:*} wanted=${request#*:}
  # sort -V puts the older first: the wanted version is at most the project's.
  if [[ "${wanted%%.*}" != "$major" ||
    "$(printf '%s\n' "$wanted" "$VERSION" | sort -V | head -n 1)" != "$wanted" ]]; then
    fail "$where asks for find_package(tv2bk $wanted), the project is $VERSION"
  fi
done

release_done "release version ($VERSION)"
