#!/usr/bin/env bash
# Two Debian package builds of the last commit's tree, each from a clone of its own in a
# different folder, give byte-identical .deb files although they differ in clock, umask, time
# zone and locale. The commit is dated DRIFT ahead of the machine's clock (as when the clock is
# behind, or the commit was made on a machine whose clock is ahead): the first build runs with
# every file it makes older than the commit, the second, by faketime, as far after it. The
# builds skip the test suite.
# Usage: tests/reproducible_test.sh
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/release_lib.sh"
release_scratch "tv2bk-repro"
drift_days=400

# The last commit again, the same tree, with its time DRIFT ahead.
dated="$scratch/dated"
git clone -q "$root" "$dated" &&
  git -C "$dated" checkout -q "$(git -C "$root" rev-parse HEAD)" &&
  GIT_COMMITTER_DATE="@$(($(date +%s) + drift_days * 86400))" GIT_COMMITTER_NAME=tv2bk \
    GIT_COMMITTER_EMAIL=tv2bk@localhost git -C "$dated" -c commit.gpgsign=false \
    commit -q --amend --no-edit --no-verify --allow-empty ||
  { echo "FAIL cannot date the commit ahead" >&2; exit 1; }
commit=$(git -C "$dated" rev-parse HEAD)
epoch=$(git -C "$dated" log -1 --format=%ct)

# build_in DIR UMASK [ENV...]: clones the dated commit into DIR/tv2bk and builds its packages
# into DIR/debs with that umask and environment; DIR/started records the build's clock (as the
# build sees it) and umask. Every file of the clone is touched after the checkout, as a file
# saved unchanged is: git then holds stale stat data for it, with nothing changed.
build_in() {
  local dir=$1 mask=$2
  shift 2
  mkdir -p "$dir"
  git clone -q --no-checkout "$dated" "$dir/tv2bk" && git -C "$dir/tv2bk" checkout -q "$commit" &&
    sleep 1 && (cd "$dir/tv2bk" && git ls-files -z | xargs -0 touch) &&
    env DEB_BUILD_OPTIONS=nocheck "$@" bash -c 'umask "$2" && date +%s >"$1/started" &&
      umask >>"$1/started" && exec bash "$1/tv2bk/tools/package-deb.sh" "$1/debs"' \
      - "$dir" "$mask" >"$dir.log" 2>&1 ||
    fail "build in $dir: $(tail -n 20 "$dir.log")"
}

build_in "$scratch/one" 0022 TZ=UTC LC_ALL=C
build_in "$scratch/a-second-folder/deeper" 0002 TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
  faketime -f "+$((2 * drift_days))d"
first="$scratch/one/debs"
second="$scratch/a-second-folder/deeper/debs"

# The builds really saw clocks on either side of the commit, and different umasks.
started() { head -n 1 "$1/started" 2>/dev/null || echo "$epoch"; }
for build in one a-second-folder/deeper; do
  behind=$((epoch - $(started "$scratch/$build")))
  [[ $build == one ]] || behind=$((-behind))
  ((behind > 300 * 86400)) || fail "the build in $build is only $behind s on its side of the commit"
done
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
[[ "$(cd "$second" && ls ./*.deb 2>/dev/null)" == "$debs" ]] || fail "the builds made different packages"

release_done "reproducible"
