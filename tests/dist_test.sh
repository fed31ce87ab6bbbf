#!/usr/bin/env bash
# The source tarball of `make dist` stands on its own: unpacked in a scratch folder, with no
# git history, it holds the commit time in .source-date-epoch and runs `make demo` and
# `make test` to the end. The folder's name holds a blank, as a user's folder may.
# Usage: tests/dist_test.sh TARBALL
set -u
tarball=$(realpath "${1:?usage: $0 TARBALL}")
SOURCE_ROOT=$(realpath "$(dirname "$0")/..")
source "$(dirname "$0")/release_lib.sh"
release_scratch "tv2bk dist test"

name=$(basename "$tarball" .tar.gz)
tar -xzf "$tarball" -C "$scratch" || { echo "FAIL cannot unpack $tarball" >&2; exit 1; }
tree="$scratch/$name"
[[ -d "$tree" ]] || fail "$tarball does not unpack into $name/"
[[ ! -e "$tree/.git" ]] || fail "the tarball holds .git"
[[ "$name" == "tv2bk-$(bash "$SOURCE_ROOT/tools/version.sh")" ]] || fail "named $name"
if git -C "$SOURCE_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  [[ "$(cat "$tree/.source-date-epoch")" == "$(git -C "$SOURCE_ROOT" log -1 --format=%ct)" ]] ||
    fail ".source-date-epoch is not the last commit's time"
  # Everything committed is in it, and nothing else but the epoch file.
  diff <(git -C "$SOURCE_ROOT" ls-tree -r --name-only HEAD | LC_ALL=C sort) \
    <(cd "$tree" && find . -type f ! -name .source-date-epoch | sed 's|^\./||' | LC_ALL=C sort) \
    >"$scratch/files.diff" || fail "files differ from the commit: $(head -n 5 "$scratch/files.diff")"
fi

(cd "$tree" && make demo JOBS="${JOBS:-2}") >"$scratch/demo.log" 2>&1 ||
  fail "make demo: $(tail -n 20 "$scratch/demo.log")"
cmp -s "$tree/build/editor-help.hlp" "$tree/tests/fixtures/editor-help.expected" ||
  fail "make demo's output differs from the expected bytes"
(cd "$tree" && make test JOBS="${JOBS:-2}") >"$scratch/test.log" 2>&1 ||
  fail "make test: $(grep -E 'tests passed|FAIL|\*\*\*' "$scratch/test.log" | tail -n 20)"
grep -E '^[0-9]+% tests passed' "$scratch/test.log"

release_done "dist ($name.tar.gz)"
