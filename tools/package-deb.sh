#!/usr/bin/env bash
# Builds the Debian packages tv2bk and tv2bk-dev with dpkg-buildpackage into OUT_DIR, from a
# copy of the source: in a clone, the tracked files as they are in the work tree (committed or
# not; untracked files are left out); in an unpacked source tarball, its files. The build
# never writes into the source tree or beside it. SOURCE_DATE_EPOCH is the last commit's time.
# DEB_BUILD_OPTIONS=nocheck skips the test suite; TV2BK_MAINTAINER sets the Maintainer field.
#   tools/package-deb.sh OUT_DIR
set -euo pipefail
# The physical path: git names the top of a clone so, also when it is reached through a link.
root=$(cd "$(dirname "$0")/.." && pwd -P)
out=${1:?usage: $0 OUT_DIR}
version=$(bash "$root/tools/version.sh")
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(bash "$root/tools/source-date-epoch.sh")
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/src" "$out"/*.deb "$out"/*.buildinfo "$out"/*.changes
src="$out/src/tv2bk-$version"
mkdir -p "$src"

# A source tarball carries .source-date-epoch; unpacked inside another project's work tree, it
# is still built from its own files.
if [[ ! -f "$root/.source-date-epoch" ]] &&
  [[ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  # git stash create makes a commit of the work tree's tracked files without touching them,
  # and prints nothing when there is no change. While the index holds stale stat data (a file
  # touched or saved unchanged since git last looked) it fails, saying nothing: the index is
  # refreshed first, as git status would.
  git -C "$root" update-index -q --refresh
  tree=$(GIT_AUTHOR_NAME=tv2bk GIT_AUTHOR_EMAIL=tv2bk@localhost GIT_COMMITTER_NAME=tv2bk \
    GIT_COMMITTER_EMAIL=tv2bk@localhost git -C "$root" stash create)
  git -C "$root" archive --format=tar "${tree:-HEAD}" | tar -x -C "$src"
  echo "$SOURCE_DATE_EPOCH" >"$src/.source-date-epoch"
else
  tar -C "$root" --exclude="./build*" --exclude="./obj-*" -cf - . | tar -x -C "$src"
fi

jobs=${JOBS:-$(nproc)}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$jobs"
# The nocheck profile also drops the test tools from the build dependencies.
if [[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]]; then
  export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:-} nocheck"
fi
(cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "$0: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
mv "$out/src"/*.deb "$out/src"/*.buildinfo "$out/src"/*.changes "$out/"
rm -rf "$out/src"
ls "$out"/*.deb
