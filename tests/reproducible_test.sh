#!/usr/bin/env bash
# Two Debian package builds of the last commit, each from a clone of its own in a different
# folder, give byte-identical .deb files although the second build runs a year and a bit later
# (faketime), with another umask, time zone and locale. The builds skip the test suite.
# Usage: tests/reproducible_test.sh [REFERENCE_DIR]
#   REFERENCE_DIR holds the .deb files of an earlier `make package` of the same, committed
#   tree (as in CI); it then stands for the first build.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
reference=${1:-}
commit=$(git -C "$root" rev-parse HEAD)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv2bk-repro.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n' "$*" >&2
}

# build_in DIR UMASK [ENV...]: clones the commit into DIR/tv2bk and builds its packages into
# DIR/debs with that umask and environment; DIR/started records the build's clock and umask.
build_in() {
  local dir=$1 mask=$2
  shift 2
  mkdir -p "$dir"
  git clone -q --no-checkout "$root" "$dir/tv2bk" && git -C "$dir/tv2bk" checkout -q "$commit" &&
    env DEB_BUILD_OPTIONS=nocheck "$@" bash -c 'umask "$2" && date +%s >"$1/started" &&
      umask >>"$1/started" && exec bash "$1/tv2bk/tools/package-deb.sh" "$1/debs"' \
      - "$dir" "$mask" >"$dir.log" 2>&1 ||
    fail "build in $dir: $(tail -n 20 "$dir.log")"
}

if [[ -n "$reference" ]]; then
  first=$(cd "$reference" && pwd)
else
  build_in "$scratch/one" 0022 TZ=UTC LC_ALL=C
  first="$scratch/one/debs"
fi
build_in "$scratch/a-second-folder/deeper" 0002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  faketime -f +400d
second="$scratch/a-second-folder/deeper/debs"

# The builds really saw different clocks and umasks.
started() { head -n 1 "$1/started" 2>/dev/null || date +%s; }
skew=$(($(started "$scratch/a-second-folder/deeper") - $(started "$scratch/one")))
((skew > 300 * 86400)) || fail "the second build's clock is only $skew s ahead"
[[ "$(sed -n 2p "$scratch/a-second-folder/deeper/started")" == 0002 ]] || fail "umask not varied"

debs=$(cd "$first" && ls ./*.deb 2>/dev/null)
[[ -n "$debs" ]] || fail "no .deb in $first"
for deb in $debs; do
  if [[ ! -f "$second/$deb" ]]; then
    fail "${deb#./} is missing from the second build"
  elif ! cmp -s "$first/$deb" "$second/$deb"; then
    # Where: the member list with modes and times, then the unpacked files.
    mkdir -p "$scratch/x1" "$scratch/x2"
    dpkg-deb -R "$first/$deb" "$scratch/x1/${deb#./}"
    dpkg-deb -R "$second/$deb" "$scratch/x2/${deb#./}"
    members() { dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time; }
    fail "${deb#./} differs: $(diff <(members "$first/$deb") <(members "$second/$deb") | head -n 6
      diff -r --no-dereference "$scratch/x1/${deb#./}" "$scratch/x2/${deb#./}" 2>&1 | head -n 6)"
  else
    echo "identical: ${deb#./} $(sha256sum <"$first/$deb" | cut -c1-16)"
  fi
done
[[ "$(cd "$second" && ls ./*.deb)" == "$debs" ]] || fail "the builds made different packages"

((failures == 0)) || exit 1
echo "reproducible: ok"
