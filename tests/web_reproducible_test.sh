#!/usr/bin/env bash
# Two builds of the page's zip (`package-web`) from the last commit, each from a clone of its
# own in a different folder, give the same bytes although the second runs a year and a bit later
# (faketime), with another umask, time zone and locale.
# Usage: tests/web_reproducible_test.sh
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
# The builds are made from clones of the last commit; an unpacked source tarball has none.
if ! commit=$(git -C "$root" rev-parse --verify -q HEAD 2>/dev/null) ||
  [[ "$(cd "$(git -C "$root" rev-parse --show-toplevel)" && pwd -P)" != "$(cd "$root" && pwd -P)" ]]; then
  echo "web zip reproducible: skipped, $root is not a git clone"
  exit 0
fi
version=$(bash "$root/tools/version.sh")
zip="tv2bk-$version-web.zip"
source "$(dirname "$0")/release_lib.sh"
release_scratch "tv2bk-web-repro"

# build_in DIR UMASK [ENV...]: clones the commit into DIR/tv2bk and builds the page's zip in
# DIR/build with that umask and environment, the npm packages those of this tree (installed by
# make web-npm), so that neither build reaches the registry.
build_in() {
  local dir=$1 mask=$2
  shift 2
  mkdir -p "$dir"
  git clone -q --no-checkout "$root" "$dir/tv2bk" && git -C "$dir/tv2bk" checkout -q "$commit" &&
    env NODE_PATH=/usr/share/nodejs "$@" bash -c 'umask "$2" && cd "$1/tv2bk" &&
      cmake --preset web -B "$1/build" -DTV2BK_NODE_MODULES="$3" &&
      cmake --build "$1/build" --target package-web -j "${JOBS:-3}"' \
      - "$dir" "$mask" "$root/web/node_modules" >"$dir.log" 2>&1 ||
    fail "build in $dir: $(tail -n 20 "$dir.log")"
}

build_in "$scratch/one" 0022 TZ=UTC LC_ALL=C
build_in "$scratch/a-second-folder/deeper" 0002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  faketime -f +400d
first="$scratch/one/build/$zip"
second="$scratch/a-second-folder/deeper/build/$zip"
if [[ ! -f "$first" || ! -f "$second" ]]; then
  fail "a build made no $zip"
elif ! cmp -s "$first" "$second"; then
  # Where: the entries with their times and modes, then the files that differ.
  fail "$zip differs: $(diff <(zipinfo -T "$first" | tail -n +2) \
    <(zipinfo -T "$second" | tail -n +2) | head -n 6)
    $(for f in $(zipinfo -1 "$first"); do
        cmp -s "$scratch/one/build/site/$f" "$scratch/a-second-folder/deeper/build/site/$f" ||
          echo "differs: $f"
      done)"
else
  echo "identical: $zip $(sha256sum <"$first" | cut -c1-16)"
fi

release_done "web zip reproducible"
